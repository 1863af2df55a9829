// The monitor's console in the built program: a session at a terminal (a
// pseudo-terminal here) with Ctrl-C, line editing and history; and the
// signals on a piped console, which break in where --monitor was given and
// otherwise end the run in order with 128 + the signal's number.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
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
    size_t shown = program.waitFor("\n0010 (000020) ", at);
    ASSERT_NE(shown, std::string::npos) << program.output().substr(at);
    // Up recalls it; " 2" added, it shows two words instead of eight.
    program.waitFor("> ", shown);
    at = program.output().size();
    program.type("\x1b[A");
    program.type(" 2\r");
    shown = program.waitFor("\n0010 (000020) ", at);
    ASSERT_NE(shown, std::string::npos) << program.output().substr(at);
    const std::string line = program.output().substr(shown, program.output().find('\n', shown) - shown);
    EXPECT_TRUE(std::regex_match(line, std::regex(" [0-9A-F]{4} [0-9A-F]{4} {12} [0-7]{6} [0-7]{6} {16}\\|.{4}\\|")))
        << "'" << line << "'";

    program.type("q\r");
    EXPECT_EQ(program.waitExit(), 0) << program.output().substr(at);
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
