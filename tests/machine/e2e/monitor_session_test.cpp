// Whole console monitor sessions: the built program, headless, on the ROM
// of monitor_rom.s, with its commands piped into standard input. Each
// session checks the program's whole standard output (where each line the
// prompt takes is shown after it), its exit status and the files the
// monitor wrote.
//
// The ROM runs in HALT mode from 0500: mov #50000,sp (24 ticks) and
// jmp @#1 (32 ticks), so the first stop shows PC 0001 with 56 ticks of the
// first frame spent. Its routines at 01000 (0x200):
//   0200 mov #5,r1   0204 inc r0   0206 sob r1,0204   0208 jsr pc,020E
//   020C br 0200     020E inc r2   0210 inc r3        0212 rts pc
//   0214 inc r4      0216 br 0214
// and at 02000 (0x400), for the debugger:
//   0400 clr r0      0402 inc r0   0404 mov r0,@#40100 (RAM at physical 0100)
//   0408 jsr pc,020E 040C mov @#161002,r1 (the PICMR register)
//   0410 inc r4      0412 br 0402
#include <gtest/gtest.h>

#include "tests/support/program_run.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace korvalith {

namespace fs = std::filesystem;

namespace {

// The lines before the first prompt: the default disks, looked for beside
// the program, are not there.
std::string programStartIn(const fs::path& directory) {
    return "Korvalith " KORVALITH_VERSION_TEXT " (PK-11/16)\n"
           "Open ROM: " MONITOR_ROM " (16384 bytes)\n"
           "Can't open Disk Image: " +
           (directory / "System.dsk").string() +
           "\n"
           "Drive 0 (System) is read-only: its writes are not kept (--writable keeps them in the file)\n"
           "Can't open Disk Image: " +
           (directory / "Work.dsk").string() +
           "\n"
           "Drive 1 (Work) is read-only: its writes are not kept (--writable keeps them in the file)\n"
           "\n";
}

constexpr int frameTicks = 160000;

// The console listing lines of the ROM's instructions. From PC 1 on the
// listing reads the bytes at (address + k) XOR 1: the low byte 0240 of a
// NOP and the high byte 0 of the next one make the word 0120000.
const std::map<unsigned, std::string> listing = {
    {0x0140, "0140  15C6 5000       MOV   #$5000,SP"}, {0x0144, "0144  005F 0001       JMP   (#$0001)"},
    {0x0148, "0148  0000            HALT  "},          {0x014A, "014A  0000            HALT  "},
    {0x014C, "014C  0000            HALT  "},          {0x0001, "0001  A000            CMPB  R0,R0"},
    {0x0003, "0003  A000            CMPB  R0,R0"},     {0x0005, "0005  A000            CMPB  R0,R0"},
    {0x0007, "0007  A000            CMPB  R0,R0"},     {0x0009, "0009  A000            CMPB  R0,R0"},
    {0x000B, "000B  A000            CMPB  R0,R0"},     {0x000D, "000D  A000            CMPB  R0,R0"},
    {0x0200, "0200  15C1 0005       MOV   #$0005,R1"}, {0x0204, "0204  0A80            INC   R0"},
    {0x0206, "0206  7E42            SOB   R1,$0204"},  {0x0208, "0208  09F7 0002       JSR   $020E"},
    {0x020C, "020C  01F9            BR    $0200"},     {0x020E, "020E  0A82            INC   R2"},
    {0x0210, "0210  0A83            INC   R3"},        {0x0212, "0212  0087            RTS   "},
    {0x0214, "0214  0A84            INC   R4"},        {0x0216, "0216  01FE            BR    $0214"},
    {0x0218, "0218  0000            HALT  "},          {0x021A, "021A  0000            HALT  "},
    {0x021C, "021C  0000            HALT  "},          {0x021E, "021E  0000            HALT  "},
    {0x0220, "0220  0000            HALT  "},          {0x0400, "0400  0A00            CLR   R0"},
    {0x0402, "0402  0A80            INC   R0"},        {0x0404, "0404  101F 4040       MOV   R0,(#$4040)"},
    {0x0408, "0408  09F7 FE02       JSR   $020E"},     {0x040C, "040C  17C1 E202       MOV   (#$E202),R1"},
    {0x0410, "0410  0A84            INC   R4"},        {0x0412, "0412  01F7            BR    $0402"},
    {0x0414, "0414  0000            HALT  "},          {0x0416, "0416  0000            HALT  "},
    {0x0418, "0418  0000            HALT  "},          {0x041A, "041A  0000            HALT  "},
};

const std::string& listingLine(unsigned address) {
    auto line = listing.find(address);
    if (line == listing.end())
        ADD_FAILURE() << "no listing line for " << std::hex << address;
    static const std::string none = "?";
    return line == listing.end() ? none : line->second;
}

// The length in bytes of a listed instruction: two per word in the
// 16-character word column.
unsigned lengthOf(const std::string& line) {
    std::istringstream words(line.substr(6, 16));
    unsigned count = 0;
    for (std::string word; words >> word;)
        ++count;
    return 2 * count;
}

// The dump file's form of a line: the operand text padded to 32 characters.
std::string fileLine(unsigned address) {
    std::string line = listingLine(address);
    line.resize(6 + 16 + 6 + 32, ' ');
    return line;
}

struct Stop {
    unsigned pc;
    int ctr;
    unsigned r0 = 0, r1 = 0, r2 = 0, r3 = 0, r4 = 0, sp = 0x5000;
    int sndc2r = -1; // -1: within the first frame, a count per 4 ticks spent
    unsigned psw = 0x01E0;
    const char* flags = "HP65-----";
};

std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

std::string sixDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06d", value);
    return text;
}

// The whole dump of one stop: all page registers 0, HALT mode with
// priority 7 (PSW 0740 = 0x01E0, unless the stop says otherwise), the frame
// interrupt requested and masked.
std::string prompt(const Stop& s) {
    const int sndc2r = s.sndc2r >= 0 ? s.sndc2r : (frameTicks - s.ctr) / 4;
    std::string text = "HALT MMU: 000, 000, 000, 000, 000, 000, 000, 000\n"
                       "USER MMU: 000, 000, 000, 000, 000, 000, 000, 000\n"
                       "SNDC2R = " +
                       std::to_string(sndc2r) +
                       "\n"
                       "PPIC = I---\n"
                       "PPIB = H-10\n"
                       "PIC_IRQM = --5-----\n"
                       "PICMR    = 76543210\n"
                       "\n";
    unsigned address = s.pc;
    auto next = [&address] {
        const std::string& line = listingLine(address);
        address += lengthOf(line);
        return line + "\n";
    };
    text += " R0=" + hex4(s.r0) + "  R4=" + hex4(s.r4) + "  PSW =" + hex4(s.psw) + "     " + next();
    text += " R1=" + hex4(s.r1) + "  R5=0000  PSW'=0000     " + next();
    text += " R2=" + hex4(s.r2) + "  SP=" + hex4(s.sp) + "  PC' =0000     " + next();
    text += " R3=" + hex4(s.r3) + "  PC=" + hex4(s.pc) + "  Ctr=" + sixDigits(s.ctr) + "    " + next();
    text += " Flags = " + std::string(s.flags) + "  CPU (Main)   " + next();
    return text + "\n\n";
}

// Costs in ticks, from the start of the first frame.
constexpr int firstStopCtr = frameTicks - 56;
constexpr int nopTicks = 8;
// mov #5,r1, then five times inc r0 and sob r1 (taken four times).
constexpr int countLoopTicks = 24 + 5 * 8 + 4 * 16 + 8;
constexpr int jsrTicks = 44;
constexpr int incTicks = 8;
constexpr int rtsTicks = 28;
constexpr int branchTicks = 16;

const Stop firstStop{0x0001, firstStopCtr};

// The line after the first dump of a session, and a line the prompt took
// from a pipe, shown after the prompt as a terminal would show it typed.
const std::string hint = "Monitor: ? lists the commands, q ends the session\n";
std::string echo(const std::string& line) { return "> " + line + "\n"; }
// After the hint, where the session keeps a history (--monitor does): how
// far back it reaches at the first stop.
const std::string historyAtStart =
    "The history reaches back 0 frames (0.0 s), 0 instructions; it holds 5.6 MiB of its 256 MiB\n";

using Session = ProgramRun;

class MonitorSession : public ::testing::Test {
protected:
    // Runs the program on the monitor ROM with `input` on its standard input.
    Session run(const std::string& input, const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> words = {"--headless", "--rom", MONITOR_ROM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return scratch.run(words, input);
    }

    // The monitor writes its files into the directory the program was
    // started from; the sessions start it beside its copy, which keeps them
    // out of the build folder.
    ProgramDirectory scratch{"korvalith_monitor_", KORVALITH_BINARY};
    const fs::path& directory = scratch.directory;
    const std::string programStart = programStartIn(directory);
};

// The stops of a session, each followed by the line its prompt took (the
// first also by the hint); past the last line, a stop's prompt found the
// input's end.
std::string prompts(const std::vector<Stop>& stops, const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < stops.size(); ++i) {
        text += prompt(stops[i]);
        if (i == 0)
            text += hint;
        if (i < lines.size())
            text += echo(lines[i]);
    }
    return text;
}

TEST_F(MonitorSession, ConsoleSessions) {
    struct Row {
        const char* name;
        const char* input;
        std::vector<std::string> arguments;
        std::string output; // after the start-up lines
    };
    const int atCount = firstStopCtr - nopTicks; // 'j 200' lands after the NOP at PC 1
    const Row rows[] = {
        {"the input ends at the first stop", "", {}, prompt(firstStop) + hint},
        {"Enter runs one instruction, j sets PC after one more",
         "\nj 200\n",
         {},
         prompts({firstStop, {0x0003, firstStopCtr - nopTicks}, {0x0200, firstStopCtr - 2 * nopTicks}}, {"", "j 200"})},
        {"j with a number above 0xFFFF takes its low 16 bits",
         "j 10200\n",
         {},
         prompts({firstStop, {0x0200, atCount}}, {"j 10200"})},
        {"r stops before the instruction at its address, and with the current PC runs once round",
         "j 200\nr 208\nj 214\nr 214\n",
         {},
         prompts({firstStop,
                  {0x0200, atCount},
                  {0x0208, atCount - countLoopTicks, 5},
                  {0x0214, atCount - countLoopTicks - jsrTicks, 5, 0, 0, 0, 0, 0x4FFE},
                  {0x0214, atCount - countLoopTicks - jsrTicks - incTicks - branchTicks, 5, 0, 0, 0, 1, 0x4FFE}},
                 {"j 200", "r 208", "j 214", "r 214"})},
        {"e stops before an RTS; with an RTS at PC it runs it and stops at the next",
         "j 208\ne 0\ne 0\n",
         {},
         prompts(
             {firstStop,
              {0x0208, atCount},
              {0x0212, atCount - jsrTicks - 2 * incTicks, 0, 0, 1, 1, 0, 0x4FFE},
              {0x0212,
               atCount - jsrTicks - 2 * incTicks - rtsTicks - branchTicks - countLoopTicks - jsrTicks - 2 * incTicks, 5,
               0, 2, 2, 0, 0x4FFE}},
             {"j 208", "e 0", "e 0"})},
        // A line that is not a whole command is refused and runs nothing:
        // the Enter after it runs the mov at 0200.
        {"a number that cannot be read, and a command without its number, are refused",
         "j 200\nj g\nd 212\n216\n\n",
         {},
         prompts({firstStop, {0x0200, atCount}}, {"j 200", "j g"}) +
             "j: 'g' is not a number (hexadecimal 1F, 0x1F or $1F; octal 0o17; decimal 31.), and no symbol file "
             "is loaded for names (y FILE)\n" +
             echo("d 212") + "d needs a start and an end address on its line: d START END\n" + echo("216") +
             "unknown command '216' (? lists the commands)\n" + echo("") + prompt({0x0204, atCount - 24, 0, 5})},
        {"r with a number above 0xFFFF never stops",
         "j 214\nr 10214\n",
         {"--frames", "3"},
         prompts({firstStop, {0x0214, atCount}}, {"j 214", "r 10214"})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Session s = run(row.input, row.arguments);
        EXPECT_EQ(s.status, 0);
        EXPECT_EQ(s.err, "");
        EXPECT_EQ(s.out, programStart + row.output);
    }
}

TEST_F(MonitorSession, FrameCommandStopsAtTheNextFrame) {
    // From 0214 the loop spends 24 ticks a round: 159,936 ticks are 6,664
    // rounds, after which the budget is exactly 0, so one more inc r4 ends
    // the frame 8 ticks over. The next frame stops at its first boundary.
    Session s = run("j 214\nf 0\n");
    EXPECT_EQ(s.status, 0);
    // The sound counter: the time base gains a frame at each frame start
    // plus the 8 ticks over, and counts from the first frame's start.
    const int sndc2r = (frameTicks + 16) / 4;
    const Stop nextFrame{0x0216, frameTicks - 8, 0, 0, 0, 0, 6665, 0x5000, sndc2r};
    EXPECT_EQ(s.out, programStart + prompts({firstStop, {0x0214, firstStopCtr - nopTicks}}, {"j 214", "f 0"}) +
                         "One frame done...\n" + prompt(nextFrame));
}

TEST_F(MonitorSession, MemoryDump) {
    Session s = run("j 208\nm 0\n");
    EXPECT_EQ(s.status, 0);
    const int atJsr = firstStopCtr - nopTicks;
    // The dump is written after the jsr, whose push is in RAM.
    EXPECT_EQ(s.out, programStart + prompts({firstStop, {0x0208, atJsr}}, {"j 208", "m 0"}) +
                         "PK11Memory.bin written (4194304 bytes)\n" +
                         prompt({0x020E, atJsr - jsrTicks, 0, 0, 0, 0, 0, 0x4FFE}));
    std::string ram = readWholeFile(directory / "PK11Memory.bin");
    ASSERT_EQ(ram.size(), 4194304u);
    std::string expected(4194304, '\0');
    // The return address 0x020C at SP 047776, physical 07776.
    expected[07776] = 0x0C;
    expected[07777] = 0x02;
    EXPECT_TRUE(ram == expected) << "first differing byte at "
                                 << std::mismatch(ram.begin(), ram.end(), expected.begin()).first - ram.begin();
}

// Started from another folder, the three files land there, not beside the
// program.
TEST_F(MonitorSession, FilesLandWhereTheProgramWasStarted) {
    const fs::path start = directory / "start";
    fs::create_directory(start);
    struct Row {
        const char* input;
        std::vector<const char*> files;
    };
    const Row rows[] = {
        {"j 208\nm 0\n", {"PK11Memory.bin"}},
        {"j 200\nl 206\nd 200 200\n\n", {"PK11DisDump.txt", "VORIDebugDump.txt"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        Session s = scratch.runFrom(start, {"--headless", "--rom", MONITOR_ROM}, row.input);
        EXPECT_EQ(s.status, 0);
        for (const char* file : row.files) {
            EXPECT_TRUE(fs::is_regular_file(start / file)) << file;
            EXPECT_FALSE(fs::exists(directory / file)) << file;
        }
    }
}

TEST_F(MonitorSession, DisassemblyListings) {
    struct Row {
        const char* name;
        std::vector<std::string> command; // its lines
        std::vector<unsigned> lines;
    };
    const Row rows[] = {
        {"from 200 to the instruction at or before 20C", {"d 200 20C"}, {0x200, 0x204, 0x206, 0x208, 0x20C}},
        {"an end inside an instruction", {"d 200 209"}, {0x200, 0x204, 0x206, 0x208}},
        {"an end below the start lists one line", {"d 20C 200"}, {0x20C}},
        {"marked numbers", {"d 0o1022 0x216"}, {0x212, 0x214, 0x216}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int atCount = firstStopCtr - nopTicks;
        std::string input = "j 200\n", echoed;
        for (const std::string& line : row.command) {
            input += line + "\n";
            echoed += echo(line);
        }
        Session s = run(input);
        EXPECT_EQ(s.status, 0);
        std::string expected;
        for (unsigned address : row.lines)
            expected += fileLine(address) + "\n";
        // The listing is written after the mov at 0200 has run.
        EXPECT_EQ(s.out, programStart + prompts({firstStop, {0x0200, atCount}}, {"j 200"}) + echoed +
                             "PK11DisDump.txt written (" + std::to_string(expected.size()) + " bytes)\n" +
                             prompt({0x0204, atCount - 24, 0, 5}));
        EXPECT_EQ(readWholeFile(directory / "PK11DisDump.txt"), expected);
    }
}

TEST_F(MonitorSession, ListingToTheTopOfTheAddressSpaceEnds) {
    // Page 7 of the HALT map shows physical 016000-017777 there, all zeros.
    struct Row {
        const char* command;
        unsigned first;
    };
    for (const Row row : {Row{"d FFF0 FFFF\n", 0xFFF0}, Row{"d FFF8 FFFE\n", 0xFFF8}, Row{"d 1FFFC 2FFFF\n", 0xFFFC}}) {
        SCOPED_TRACE(row.command);
        Session s = run(std::string("j 200\n") + row.command);
        EXPECT_EQ(s.status, 0);
        std::string expected;
        for (unsigned address = row.first; address <= 0xFFFE; address += 2)
            expected += hex4(address) + "  0000            HALT  " + std::string(32, ' ') + "\n";
        EXPECT_EQ(readWholeFile(directory / "PK11DisDump.txt"), expected);
    }
}

TEST_F(MonitorSession, TraceBeginsWithAnEmptyLineAndEndsWithoutALineFeed) {
    Session s = run("j 200\nl 206\n");
    EXPECT_EQ(s.status, 0);
    const int atCount = firstStopCtr - nopTicks;
    const std::string trace = "\n" + fileLine(0x200) + "\n" + fileLine(0x204);
    EXPECT_EQ(s.out, programStart + prompts({firstStop, {0x0200, atCount}}, {"j 200", "l 206"}) +
                         "VORIDebugDump.txt written (" + std::to_string(trace.size()) + " bytes)\n" +
                         prompt({0x0206, atCount - 24 - 8, 1, 5}));
    EXPECT_EQ(readWholeFile(directory / "VORIDebugDump.txt"), trace);
}

TEST_F(MonitorSession, TheTraceEndsAtTheNextStop) {
    // Traced: mov and inc, up to the stop at 0206; the listing and the step
    // after it are not.
    Session s = run("j 200\nl 206\nd 200 200\n\n");
    EXPECT_EQ(s.status, 0);
    const int atCount = firstStopCtr - nopTicks;
    const std::string trace = "\n" + fileLine(0x200) + "\n" + fileLine(0x204);
    EXPECT_EQ(s.out, programStart + prompts({firstStop, {0x0200, atCount}}, {"j 200", "l 206"}) +
                         "VORIDebugDump.txt written (" + std::to_string(trace.size()) + " bytes)\n" +
                         prompt({0x0206, atCount - 32, 1, 5}) + echo("d 200 200") +
                         "PK11DisDump.txt written (61 bytes)\n" + prompt({0x0204, atCount - 32 - branchTicks, 1, 4}) +
                         echo("") + prompt({0x0206, atCount - 32 - branchTicks - incTicks, 2, 4}));
    EXPECT_EQ(readWholeFile(directory / "PK11DisDump.txt"), fileLine(0x200) + "\n");
    EXPECT_EQ(readWholeFile(directory / "VORIDebugDump.txt"), trace);
}

TEST_F(MonitorSession, FilesThatCannotBeCreatedLeaveTheSessionRunning) {
    // A directory in the way of each file. After the message the prompt
    // comes back and the session goes on with the machine as it was.
    struct Row {
        const char* file;
        const char* command;
    };
    const Row rows[] = {
        {"PK11Memory.bin", "m 0"},
        {"PK11DisDump.txt", "d 200 20C"},
        {"VORIDebugDump.txt", "l 206"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        fs::create_directory(directory / row.file);
        Session s = run(std::string("j 200\n") + row.command + "\n\n");
        EXPECT_EQ(s.status, 0);
        const int atCount = firstStopCtr - nopTicks;
        // The dumps are refused at the check after the mov, the trace at the
        // prompt itself, whose next check stops after the mov: the same text.
        const std::string message =
            std::string("Can't create ") + row.file + " file!\n" + row.file + ": the name is a folder\n";
        EXPECT_EQ(s.out, programStart + prompts({firstStop, {0x0200, atCount}}, {"j 200", row.command}) + message +
                             prompt({0x0204, atCount - 24, 0, 5}) + echo("") + prompt({0x0206, atCount - 32, 1, 5}));
        fs::remove_all(directory / row.file);
    }
}

// The debugger over the loop at 0400, from the prompt before the first
// instruction (--monitor): two breakpoints, one given in octal; a run to
// the first; memory and registers examined; a word and a register stored
// and their effect seen; a step over the jsr; a read watchpoint on the
// PICMR register and a write watchpoint on the RAM word the loop stores;
// steps; the quit. The commands that only look or change print their
// answer at the prompt without running an instruction.
TEST_F(MonitorSession, DebuggerSession) {
    const std::vector<std::string> commands = {
        "j 400",       "b 402",      "b 0o2022",  "b",   "g",        "x 400 9", "x r",
        "s 4040 1234", "x 4040 1",   "s r0 0o77", "t 2", "x 4040 1", "n",       "w 0o161002 r",
        "w 4040",      "w",          "g",         "g",   "g",        "u 402",   "g",
        "u 4040",      "u 0o161002", "t 4",       "q"};
    std::string input;
    for (const std::string& c : commands)
        input += c + "\n";
    Session s = run(input, {"--monitor"});
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.err, "");

    // Ticks: mov #n,Rn 24, clr and inc 8, mov to or from an absolute
    // address 36, jsr 44, rts 28, br 16.
    constexpr int clrTicks = 8, absoluteTicks = 36, branch = 16;
    const int call = jsrTicks + 2 * incTicks + rtsTicks;
    const Stop start{0x0140, frameTicks, 0, 0, 0, 0, 0, 0x0200};
    const Stop atLoop{0x0400, frameTicks - 24};
    Stop atFirstBreakpoint{0x0402, atLoop.ctr - clrTicks};
    atFirstBreakpoint.psw = 0x01E4;
    atFirstBreakpoint.flags = "HP65--Z--";
    const Stop afterSteps{0x0408, atFirstBreakpoint.ctr - incTicks - absoluteTicks, 0x40};
    const Stop afterCall{0x040C, afterSteps.ctr - call, 0x40, 0, 1, 1};
    const Stop afterRead{0x0410, afterCall.ctr - absoluteTicks, 0x40, 0xFF, 1, 1};
    const Stop atSecondBreakpoint{0x0412, afterRead.ctr - incTicks, 0x40, 0xFF, 1, 1, 1};
    const Stop backAtFirst{0x0402, atSecondBreakpoint.ctr - branch, 0x40, 0xFF, 1, 1, 1};
    const Stop afterWrite{0x0408, backAtFirst.ctr - incTicks - absoluteTicks, 0x41, 0xFF, 1, 1, 1};
    const Stop afterFourSteps{0x040C, afterWrite.ctr - call, 0x41, 0xFF, 2, 2, 1};

    const std::string expected =
        programStart + prompt(start) + hint + historyAtStart + echo("j 400") + prompt(atLoop) + echo("b 402") +
        "Breakpoint set at 0402 (002002)\n" + echo("b 0o2022") + "Breakpoint set at 0412 (002022)\n" + echo("b") +
        "Breakpoints (2):\n"
        "  0402 (002002)\n"
        "  0412 (002022)\n" +
        echo("g") + "Breakpoint at h:0402 (002002)\n" + prompt(atFirstBreakpoint) + echo("x 400 9") +
        "h:0400 (002000)  0A00 0A80 101F 4040   005000 005200 010037 040100  |......@@|\n"
        "h:0408 (002010)  09F7 FE02 17C1 E202   004767 177002 013701 161002  |........|\n"
        "h:0410 (002020)  0A84                  005204                       |..|\n" +
        echo("x r") +
        "R0=0000 (000000)  R1=0000 (000000)  R2=0000 (000000)  R3=0000 (000000)\n"
        "R4=0000 (000000)  R5=0000 (000000)  SP=5000 (050000)  PC=0402 (002002)\n"
        "PSW=01E4 (000744) HP65--Z--  PC'=0000 (000000)  PSW'=0000 (000000)\n" +
        echo("s 4040 1234") + "h:4040 (040100) = 1234 (011064), was 0000 (000000)\n" + echo("x 4040 1") +
        "h:4040 (040100)  1234                  011064                       |4.|\n" + echo("s r0 0o77") +
        "R0 = 003F (000077), was 0000 (000000)\n" + echo("t 2") + prompt(afterSteps) + echo("x 4040 1") +
        "h:4040 (040100)  0040                  000100                       |@.|\n" + echo("n") + prompt(afterCall) +
        echo("w 0o161002 r") + "Watchpoint set on reads of E202 (161002)\n" + echo("w 4040") +
        "Watchpoint set on writes of 4040 (040100)\n" + echo("w") +
        "Watchpoints (2):\n"
        "  reads of E202 (161002)\n"
        "  writes of 4040 (040100)\n" +
        echo("g") +
        "Watchpoint: word read at h:E202 (161002) by the instruction at h:040C (002014): read 00FF (000377)\n" +
        prompt(afterRead) + echo("g") + "Breakpoint at h:0412 (002022)\n" + prompt(atSecondBreakpoint) + echo("g") +
        "Breakpoint at h:0402 (002002)\n" + prompt(backAtFirst) + echo("u 402") +
        "Breakpoint at 0402 (002002) cleared\n" + echo("g") +
        "Watchpoint: word write at h:4040 (040100) by the instruction at h:0404 (002004): 0040 (000100) -> 0041 "
        "(000101)\n" +
        prompt(afterWrite) + echo("u 4040") + "Watchpoint on 4040 (040100) cleared\n" + echo("u 0o161002") +
        "Watchpoint on E202 (161002) cleared\n" + echo("t 4") + prompt(afterFourSteps) + echo("q");
    EXPECT_EQ(s.out, expected);
}

} // namespace

} // namespace korvalith
