// The monitor's console in the built program: a session at a terminal (a
// pseudo-terminal here) with Ctrl-C, line editing and history; and the
// signals on a piped console, which break in where --monitor was given and
// otherwise end the run in order with 128 + the signal's number.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/live_program.h"
#include "tests/support/program_run.h"

namespace korvalith {

namespace fs = std::filesystem;

namespace {

using Console = LiveProgram::Console;

// The demo firmware and disks the build puts beside the program.
std::vector<std::string> demoArguments(std::vector<std::string> arguments) {
    const fs::path bin = fs::path(KORVALITH_BINARY).parent_path();
    for (const char* file : {"System.dsk", "Work.dsk"})
        arguments.push_back((bin / file).string());
    arguments.insert(arguments.begin(), {"--rom", (bin / "PK11.rom").string()});
    return arguments;
}

// The budget the dump shows, in ticks.
int counterOfStop(const std::string& output, size_t from) {
    std::smatch match;
    const std::string rest = output.substr(from);
    if (!std::regex_search(rest, match, std::regex("Ctr=([0-9]+)")))
        return -1;
    return std::stoi(match[1]);
}

class Console_ : public ::testing::Test {
protected:
    ProgramDirectory scratch{"korvalith_console_", KORVALITH_BINARY};
};

using MonitorConsole = Console_;

TEST_F(MonitorConsole, ATerminalSession) {
    LiveProgram program(scratch.program, scratch.directory, demoArguments({"--headless"}), Console::terminal);
    ASSERT_TRUE(program.started());
    ASSERT_NE(program.waitFor("(--writable keeps them in the file)\n\n"), std::string::npos) << program.output();

    // Ctrl-C while the demo runs: the prompt, at the first boundary of the
    // next frame (a frame's budget less at most one instruction's overrun).
    program.type("\x03");
    size_t at = program.waitFor("Stopped by Ctrl-C\n");
    ASSERT_NE(at, std::string::npos) << program.output();
    ASSERT_NE(program.waitFor("\n> ", at), std::string::npos) << program.output();
    EXPECT_GT(counterOfStop(program.output(), at), 160000 - 200) << program.output().substr(at);

    // A line typed with a mistake and mended: "x 1O", Backspace, "0".
    at = program.output().size();
    program.type("x 1O");
    program.type("\x7f");
    program.type("0\r");
    size_t shown = program.waitFor("\nh:0010 (000020) ", at);
    ASSERT_NE(shown, std::string::npos) << program.output().substr(at);
    // Up recalls it; " 2" added, it shows two words instead of eight.
    program.waitFor("> ", shown);
    at = program.output().size();
    program.type("\x1b[A");
    program.type(" 2\r");
    shown = program.waitFor("\nh:0010 (000020) ", at);
    ASSERT_NE(shown, std::string::npos) << program.output().substr(at);
    const std::string line = program.output().substr(shown, program.output().find('\n', shown) - shown);
    EXPECT_TRUE(std::regex_match(line, std::regex(" [0-9A-F]{4} [0-9A-F]{4} {12} [0-7]{6} [0-7]{6} {16}\\|.{4}\\|")))
        << "'" << line << "'";

    program.type("q\r");
    EXPECT_EQ(program.waitExit(), 0) << program.output().substr(at);
}

// The surprises a new user met at the prompt, typed at a terminal: each
// line that is not a command is refused with a line that says why, and the
// machine is as it was (the registers the same, no instruction run, no
// dump printed, no file written); the words of other debuggers do what
// they say; numbers marked octal are octal in the one-letter commands too;
// upper case reads as lower case; a breakpoint in USER space stops the
// program, not the firmware's code at the same address, and x reads either
// mode's memory at one stop.
TEST_F(MonitorConsole, TheSurprisesOfAFirstSession) {
    const fs::path bin = fs::path(KORVALITH_BINARY).parent_path();
    // The firmware's HALT-mode entry (the ROM's vector at 0170) runs at every
    // frame interrupt; the program's loop lies at the same address in USER
    // space, after a wait of some frames.
    const std::vector<uint8_t> rom = readFileBytes(bin / "PK11.rom");
    ASSERT_EQ(rom.size(), 16384u);
    const unsigned entry = rom[0170] | rom[0171] << 8;
    ASSERT_GE(entry, 01010u);
    ASSERT_EQ(entry % 2, 0u);
    char source[512];
    std::snprintf(source, sizeof source,
                  "        .org    %o\n"
                  "start:  clr     r1\n"
                  "        clr     r3\n"
                  "wait:   sob     r1, wait\n"
                  "        inc     r2\n"
                  "loop:   inc     r3\n"
                  "        br      loop\n",
                  entry - 8);
    std::ofstream(scratch.directory / "prog.s") << source;
    ASSERT_EQ(
        std::system(("cd " + shellQuoted(scratch.directory.string()) + " && " PDP11ASM_BINARY " prog.s --disk prog.dsk")
                        .c_str()),
        0);
    LiveProgram program(scratch.program, scratch.directory,
                        {"--headless", "--monitor", "--rom", (bin / "PK11.rom").string(), "--symbols", "prog.sym",
                         "prog.dsk", (bin / "Work.dsk").string()},
                        Console::terminal);
    ASSERT_TRUE(program.started());
    ASSERT_NE(program.waitFor("\n> "), std::string::npos) << program.output();

    // A line typed at the prompt and answered: what it printed after its
    // echo, up to the next prompt.
    auto say = [&](const std::string& line) {
        const size_t from = program.output().size();
        program.type(line + "\r");
        const size_t echoed = program.waitFor(line + "\n", from);
        EXPECT_NE(echoed, std::string::npos) << "no echo of " << line << ": " << program.output().substr(from);
        const size_t next = program.waitFor("\n> ", echoed);
        EXPECT_NE(next, std::string::npos) << "no prompt after " << line << ": " << program.output().substr(from);
        if (echoed == std::string::npos || next == std::string::npos)
            return std::string();
        return program.output().substr(echoed, next - 2 - echoed);
    };
    const std::string registers = say("x r");
    ASSERT_EQ(registers.rfind("R0=", 0), 0u) << registers;
    EXPECT_NE(registers.find("PC=0140 (000500)"), std::string::npos) << registers;

    // Refused, and nothing changed.
    struct Refusal {
        const char* line;
        const char* answer;
    };
    const Refusal refusals[] = {
        {"hello", "unknown command 'hello' (? lists the commands)\n"},
        {"examin 200", "unknown command 'examin' (? lists the commands)\n"},
        {"dump 200", "unknown command 'dump' (? lists the commands)\n"},
        {"r", "r needs an address: r ADDR\n"},
        {"j g", "j: 'g' is not a number (hexadecimal 1F, 0x1F or $1F; octal 0o17; decimal 31.), nor a label of "
                "prog.sym\n"},
        {"J 0o", "j: '0o' is not a number (hexadecimal 1F, 0x1F or $1F; octal 0o17; decimal 31.)\n"},
        {"d 200", "d needs a start and an end address on its line: d START END\n"},
        {"r 200 300", "r takes one address: r ADDR\n"},
        {"y7", "unknown command 'y7' (? lists the commands)\n"},
        {"t 1f", "'1f' is not a number (decimal 31 or 31.; hexadecimal 0x1F or $1F; octal 0o17); usage: t [N]\n"},
        {"b nowhere", "'nowhere' is not a number (hexadecimal 1F, 0x1F or $1F; octal 0o17; decimal 31.), nor a label "
                      "of prog.sym; usage: b [ADDR]\n"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(say(r.line), r.answer);
        EXPECT_EQ(say("x r"), registers) << "the machine changed";
    }
    // The words of other debuggers, and upper case: the ones that only look
    // leave the machine as it was.
    EXPECT_NE(say("help").find("Monitor commands, one letter and its number on one line"), std::string::npos);
    EXPECT_NE(say("examine u:0 2").rfind("u:0000 (000000)  ", 0), std::string::npos);
    EXPECT_EQ(say("list 0o500 1").rfind("=> h:0140 (000500)  ", 0), 0u);
    EXPECT_EQ(say("B"), "No breakpoints\n");
    EXPECT_EQ(say("X R"), registers);
    EXPECT_EQ(say("x r"), registers);
    EXPECT_FALSE(fs::exists(scratch.directory / "PK11DisDump.txt"));

    // 0o in a one-letter command is octal: r runs to the firmware's second
    // instruction, at 0504.
    EXPECT_NE(say("r 0o504").find(" R3=0000  PC=0144  "), std::string::npos);

    // A breakpoint on the firmware's entry's address, in either mode, stops
    // in HALT mode, where the firmware serves the first frame interrupt;
    // the one on the program's label stops the program in USER mode.
    char bare[32];
    std::snprintf(bare, sizeof bare, "b 0o%o", entry);
    EXPECT_EQ(say(bare).rfind("Breakpoint set at ", 0), 0u);
    std::string stop = say("G");
    EXPECT_NE(stop.find("Breakpoint at h:"), std::string::npos) << stop;
    EXPECT_NE(stop.find(" Flags = H"), std::string::npos) << stop;
    say(std::string("u ") + (bare + 2));
    EXPECT_EQ(say("break loop").rfind("Breakpoint set at u:", 0), 0u);
    stop = say("cont");
    char shown[64];
    std::snprintf(shown, sizeof shown, "Breakpoint at u:%04X (%06o) LOOP\n", entry, entry);
    EXPECT_EQ(stop.rfind(shown, 0), 0u) << stop;
    EXPECT_NE(stop.find(" Flags = U"), std::string::npos) << stop;
    EXPECT_NE(stop.find(" R2=0001  "), std::string::npos) << "the wait is over: " << stop;
    // At one stop, both modes' memory at the same address: the program's
    // inc r3 and br loop in USER space, the firmware's ROM in HALT space.
    std::snprintf(shown, sizeof shown, "u:%04X (%06o)  0A83 01FE ", entry, entry);
    EXPECT_EQ(say("x u:loop 2").rfind(shown, 0), 0u);
    char romWords[64];
    std::snprintf(romWords, sizeof romWords, "h:%04X (%06o)  %04X %04X ", entry, entry,
                  unsigned(rom[entry] | rom[entry + 1] << 8), unsigned(rom[entry + 2] | rom[entry + 3] << 8));
    EXPECT_EQ(say("x h:loop 2").rfind(romWords, 0), 0u);
    const std::string step = say("T");
    EXPECT_NE(step.find(" R3=0001  "), std::string::npos) << "one step of the program: " << step;

    program.type("exit\r");
    EXPECT_EQ(program.waitExit(), 0) << program.output().substr(program.output().size() - 500);
}

// Monitor input is read in linear time, whatever comes: many lines, a line
// of a megabyte at a terminal and through a pipe, a megabyte of zero bytes.
// Each line is answered once, a line too long is refused once, and `r`
// without its number takes no line after it. The bounds are hang guards,
// far above what a run takes (a reading that went back over its input at
// every piece took minutes here).
TEST_F(MonitorConsole, LongInputsUnderATimeGuard) {
    using Clock = std::chrono::steady_clock;
    const auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
            ++n;
        return n;
    };
    const std::string tooLong = "a line longer than 4096 characters is not taken\n";
    {
        SCOPED_TRACE("160,000 lines through a pipe");
        std::string input;
        for (int i = 0; i < 80000; ++i)
            input += "r\nb\n";
        const auto start = Clock::now();
        const ProgramRun run = scratch.run(demoArguments({"--headless", "--monitor"}), input + "q\n", 120);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(count(run.out, "\nr needs an address: r ADDR\n"), 80000u);
        EXPECT_EQ(count(run.out, "\nNo breakpoints\n"), 80000u);
        EXPECT_EQ(count(run.out, "HALT MMU: "), 1u) << "nothing ran";
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    }
    {
        SCOPED_TRACE("a line of a megabyte through a pipe, and a megabyte of zero bytes");
        const auto start = Clock::now();
        ProgramRun run = scratch.run(demoArguments({"--headless", "--monitor"}),
                                     std::string(1 << 20, 'x') + "\nx r\n" + std::string(1 << 20, '\0'), 120);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(count(run.out, tooLong), 2u);
        EXPECT_EQ(count(run.out, "PSW=01E0 (000740) HP65-----"), 1u);
        EXPECT_LT(run.out.size(), 20000u) << "the long lines are not echoed whole";
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    }
    {
        SCOPED_TRACE("a line of a megabyte at a terminal");
        LiveProgram program(scratch.program, scratch.directory, demoArguments({"--headless", "--monitor"}),
                            Console::terminal);
        ASSERT_NE(program.waitFor("\n> "), std::string::npos) << program.output();
        const auto start = Clock::now();
        program.type(std::string(1 << 20, 'x') + "\r");
        const size_t refused = program.waitFor(tooLong, 0, std::chrono::seconds(60));
        ASSERT_NE(refused, std::string::npos) << program.output().substr(program.output().size() - 300);
        program.type("x r\r");
        EXPECT_NE(program.waitFor("PSW=01E0 (000740) HP65-----", refused, std::chrono::seconds(60)), std::string::npos);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
        program.type("q\r");
        EXPECT_EQ(program.waitExit(), 0);
        EXPECT_EQ(count(program.output(), tooLong), 1u);
    }
}

TEST_F(MonitorConsole, CtrlCAtThePromptDropsTheLineBeingTyped) {
    LiveProgram program(scratch.program, scratch.directory, demoArguments({"--headless", "--monitor"}),
                        Console::terminal);
    ASSERT_NE(program.waitFor("\n> "), std::string::npos) << program.output();
    program.type("b 1");
    const size_t typed = program.waitFor("> b 1");
    program.signal(SIGINT); // as the terminal's Ctrl-C
    // The line goes, and a fresh prompt shows on the next line.
    const size_t at = program.waitFor("\n> ", typed);
    ASSERT_NE(at, std::string::npos) << program.output();
    program.type("b\r");
    ASSERT_NE(program.waitFor("No breakpoints\n", at, std::chrono::seconds(3)), std::string::npos) << program.output();
    program.type("q\r");
    EXPECT_EQ(program.waitExit(), 0);
}

TEST_F(MonitorConsole, SignalsOnAPipedConsole) {
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        int signal;
        int status;
    };
    const Row rows[] = {
        {"SIGTERM ends the run", {"--headless"}, SIGTERM, 143},
        {"without --monitor SIGINT ends the run", {"--headless"}, SIGINT, 130},
        {"SIGTERM ends a run under --monitor too", {"--headless", "--monitor"}, SIGTERM, 143},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LiveProgram program(scratch.program, scratch.directory, demoArguments(r.arguments), Console::pipe);
        ASSERT_NE(program.waitFor("(--writable keeps them in the file)\n\n"), std::string::npos) << program.output();
        program.type("g\n");
        program.signal(r.signal);
        EXPECT_EQ(program.waitExit(), r.status) << program.output();
    }
}

TEST_F(MonitorConsole, SigintOnAPipedConsoleUnderMonitorBreaksIn) {
    LiveProgram program(scratch.program, scratch.directory, demoArguments({"--headless", "--monitor"}), Console::pipe);
    program.type("g\n");
    ASSERT_NE(program.waitFor("> g\n"), std::string::npos) << program.output();
    program.signal(SIGINT);
    const size_t at = program.waitFor("Stopped by Ctrl-C\nHALT MMU: ");
    ASSERT_NE(at, std::string::npos) << program.output();
    program.type("q\n");
    EXPECT_EQ(program.waitExit(), 0);
    EXPECT_NE(program.output().find("> q\n", at), std::string::npos);
}

// Every signal whose default ends a process ends the run in order, as
// SIGTERM does: the state saved, the trace put in place, the journals of
// the writable disks closed and removed, no temporary file left; the status
// is 128 + the signal's number.
TEST_F(MonitorConsole, EverySignalThatEndsAProcessEndsTheRunInOrder) {
    const fs::path bin = fs::path(KORVALITH_BINARY).parent_path();
    for (const int signal : {SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const fs::path run = scratch.directory / ("run" + std::to_string(signal));
        fs::create_directory(run);
        for (const char* file : {"System.dsk", "Work.dsk"})
            fs::copy_file(bin / file, run / file);
        LiveProgram program(scratch.program, run,
                            {"--headless", "--monitor", "--writable", "--save-state", "end.state", "--rom",
                             (bin / "PK11.rom").string(), "System.dsk", "Work.dsk"},
                            Console::pipe);
        ASSERT_NE(program.waitFor("Drive 1 (Work) is writable"), std::string::npos) << program.output();
        EXPECT_TRUE(fs::exists(run / "System.dsk.journal"));
        program.type("l 1\n"); // a trace of the demo's run, to an address it never reaches
        ASSERT_NE(program.waitFor("> l 1\n"), std::string::npos) << program.output();
        // The trace's hidden temporary file is there once the reply has been
        // taken.
        auto tracing = [&] {
            for (const fs::directory_entry& entry : fs::directory_iterator(run))
                if (entry.path().filename().string().front() == '.')
                    return true;
            return false;
        };
        for (int wait = 0; wait < 2000 && !tracing(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(tracing()) << program.output();
        program.signal(signal);
        EXPECT_EQ(program.waitExit(), 128 + signal) << program.output();
        EXPECT_NE(program.output().find("VORIDebugDump.txt written ("), std::string::npos) << program.output();
        EXPECT_NE(program.output().find("State saved to " + (run / "end.state").string()), std::string::npos)
            << program.output();
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(run))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"System.dsk", "VORIDebugDump.txt", "Work.dsk", "end.state"}));
        const ProgramRun loaded = scratch.runFrom(
            run, {"--headless", "--frames", "1", "--load-state", "end.state", "--rom", (bin / "PK11.rom").string()});
        EXPECT_EQ(loaded.status, 0) << loaded.err;
    }
}

// A trace that a signal cuts short is still put in place, and told.
TEST_F(MonitorConsole, ATraceEndedByASignalIsKept) {
    LiveProgram program(scratch.program, scratch.directory, demoArguments({"--headless", "--monitor"}), Console::pipe);
    program.type("l 1\n"); // an address the demo never reaches
    ASSERT_NE(program.waitFor("> l 1\n"), std::string::npos) << program.output();
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(), 143);
    EXPECT_NE(program.output().find("VORIDebugDump.txt written ("), std::string::npos) << program.output();
    const fs::path trace = scratch.directory / "VORIDebugDump.txt";
    ASSERT_TRUE(fs::exists(trace));
    EXPECT_EQ(readWholeFile(trace).substr(0, 7), "\n0140  ") << "the trace begins at the stop's PC";
}

} // namespace

} // namespace korvalith
