// The debugger on a machine in memory, over programs written as assembly
// text and run from the ROM in HALT mode (no interrupt is taken there):
// its numbers, breakpoints and what they stop, watchpoints and their hits,
// the cycles that watching must not change, examine, deposit, the runs
// (t, n, g), reset, quit, the help, and the messages of wrong commands.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "debug/debugger.h"
#include "debug/debugger_words.h"
#include "debug/monitor.h"
#include "tests/machine/machine_fixture.h"
#include "tools/assembler.h"
#include "tools/symbol_file.h"

namespace korvalith {

namespace fs = std::filesystem;

namespace {

// A machine whose ROM holds `source` from 0500 on, stopped at the prompt
// before its first instruction. HALT page 2 shows physical 0 at 040000: the
// programs keep their data and stack there.
struct DebugRig {
    // The order of these steps matters: the ROM is filled before the reset, and the stop is
    // requested before the first frame, so that frame ends before the instruction at 0500 and
    // leaves PC there. Errors are reported with EXPECT because ASSERT returns from its function,
    // which a constructor does not allow.
    explicit DebugRig(const std::string& source) {
        // The origin given to the assembler and the offset used in the ROM must be the same 0500.
        // Byte 0 of the image goes to rom[0500], so a label's value is also the address where its
        // instruction runs.
        const AssemblyResult program = assemble(source, 0500);
        EXPECT_TRUE(program.ok()) << program.errorText();
        for (size_t i = 0; i < program.image.size(); ++i)
            t->memory->rom[0500 + i] = program.image[i];
        symbols = program;
        resetMachine(*t);
        attachMonitor(*t);
        // The stop has no reason text, and such a stop prints no line of its own. A request with a
        // reason does print one, as with "Ctrl-C" in GoWarnsWithNothingToStopIt.
        requestMonitorStop(*t, nullptr);
        EXPECT_EQ(runFrame(*t, {}).end, FrameEnd::monitorStop);
        // What the reset and the first stop printed is dropped here, so the first say() of a test
        // returns just the output of its own command.
        t.takeOutput();
    }

    // An unknown label gives 0 instead of a failure. A misspelt name therefore shows up later, as
    // a breakpoint at 0 or as a PC that does not match.
    uint16_t at(const char* label) const { return symbols.symbol(label).value_or(0); }

    // A debugger line at the prompt: what it printed.
    std::string say(const std::string& line, DebuggerAction expected = DebuggerAction::stay) {
        // The line only changes the monitor's state. A command that answers `resume` has run
        // nothing yet, and the caller must follow it with runToStop() or runFrame(). With the
        // default `stay`, a line that would run or quit fails the test.
        EXPECT_EQ(runDebuggerCommand(*t, line), expected) << line;
        return t.takeOutput();
    }

    // Runs until the monitor stops (at most a few frames); what was printed
    // before the stop.
    std::string runToStop() {
        // A frame that ends because its budget is spent is not a stop, so the next one is run. The
        // output is taken only at the end and holds what all the frames of this run printed.
        for (int frame = 0; frame < 4; ++frame)
            if (runFrame(*t, {}).end == FrameEnd::monitorStop)
                return t.takeOutput();
        // This is a failure that lets the test go on: the text returned below then usually fails
        // the caller's comparison too, and shows what the machine printed while it ran on.
        ADD_FAILURE() << "no stop within 4 frames";
        return t.takeOutput();
    }

    // `t->` reaches the machine itself (memory, monitor, interrupts), and `t.` the helpers of the
    // fixture (output, CPU, RAM words).
    TestMachine t;
    AssemblyResult symbols;
};

// Four hexadecimal digits with no mark, the form in which a command reads a bare number: 0504
// gives "0144". Octal digits here would be read as another address. Four digits and the closing
// zero fit in the 8 bytes.
std::string hexWord(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", unsigned(value));
    return text;
}

// A loop that writes, reads and changes the RAM word at 040100 (physical
// 0100) and its neighbours, and reads and writes an I/O register.
const char* const accessLoop = R"(
start:  mov #50000, sp
        clr r0
loop:   inc r0
wword:  mov r0, @#40100
wbyte:  movb r0, @#40103
rword:  mov @#40100, r1
rmw:    inc @#40102
iord:   mov @#161002, r2
iowr:   mov r2, @#161002
hiwr:   mov r0, @#170004
        br loop
)";

// Addresses and values as every command reads them: the spaces, the
// labels of a symbol file with their offsets, and what is refused.
TEST(DebuggerWords, AddressesValuesAndCounts) {
    // Both labels are chosen for their edges. START at 0x8000 lets an offset of 8000 run exactly
    // past FFFF, and ADD consists of hexadecimal digits only, so it can be taken for the number
    // 0xADD.
    DebugSymbols symbols;
    symbols.symbols.add("START", 0100000);
    symbols.symbols.add("ADD", 0100040);
    symbols.file = "prog.sym";
    struct Row {
        const char* word;
        std::optional<SpacedAddress> address; // none: refused
    };
    constexpr AddressSpace bare = AddressSpace::bare, user = AddressSpace::user, halt = AddressSpace::halt,
                           physical = AddressSpace::physical;
    // Offsets follow the same number rules as addresses, hexadecimal unless marked: "h:start+10"
    // is 0x8000 + 0x10 = 0x8010, which is 0100020. "start+8000" makes 0x10000 and "start-100000"
    // goes below 0, so both are refused and do not wrap. "p:400000" is one past the last physical
    // address, 3FFFFF.
    const Row rows[] = {
        {"0", SpacedAddress{bare, 0}},
        {"1f0A", SpacedAddress{bare, 0x1F0A}},
        {"0o177560", SpacedAddress{bare, 0177560}},
        {"$FFFF", SpacedAddress{bare, 0xFFFF}},
        {"100.", SpacedAddress{bare, 100}},
        {"u:200", SpacedAddress{user, 0x200}},
        {"H:0o1000", SpacedAddress{halt, 01000}},
        {"p:3FFFFF", SpacedAddress{physical, 0x3FFFFF}},
        // A label is an address of the symbols' space, unless the word names one.
        {"start", SpacedAddress{user, 0100000}},
        {"START+4", SpacedAddress{user, 0100004}},
        {"start-0o2", SpacedAddress{user, 0077776}},
        {"h:start+10", SpacedAddress{halt, 0100020}},
        {"p:start", SpacedAddress{physical, 0100000}},
        // A word that reads as a number is one; the label is ADD+0.
        {"add", SpacedAddress{bare, 0xADD}},
        {"add+0", SpacedAddress{user, 0100040}},
        {"10000", std::nullopt},
        {"p:400000", std::nullopt},
        {"start+8000", std::nullopt},
        {"start-100000", std::nullopt},
        {"start+x", std::nullopt},
        {"nowhere", std::nullopt},
        {"q:5", std::nullopt},
        {"u:", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        const Result<SpacedAddress> a = readAddress(r.word, symbols);
        // This has to be an ASSERT: the lines below read the address out of the result, which
        // holds one only when the word was accepted.
        ASSERT_EQ(a.ok(), r.address.has_value()) << a.error();
        if (r.address) {
            EXPECT_EQ(a->space, r.address->space);
            EXPECT_EQ(a->value, r.address->value);
        }
    }
    // The texts are compared whole because wrong commands print them with their usage added. A
    // name that is not found is explained in two ways, depending on whether a symbol file is
    // loaded.
    EXPECT_EQ(readAddress("10000", symbols).error(), "bus address 10000 is beyond 16 bits (up to FFFF)");
    EXPECT_EQ(readAddress("nowhere", symbols).error(), "'nowhere' is not a number (hexadecimal 1F, 0x1F or $1F; octal "
                                                       "0o17; decimal 31.), nor a label of prog.sym");
    EXPECT_EQ(readAddress("loop", DebugSymbols{}).error(),
              "'loop' is not a number (hexadecimal 1F, 0x1F or $1F; octal 0o17; decimal 31.), and no symbol file is "
              "loaded for names (y FILE)");
    // A value may have up to 32 bits, wider than a bus address, and it is the command that narrows
    // it. The deposit command, for example, refuses 10000 for a word and 100 for a byte. The first
    // value refused here is 0x100000000, one more than ffffffff.
    EXPECT_EQ(*readValue("start+2", symbols), 0100002u);
    EXPECT_EQ(*readValue("ffffffff", symbols), 0xFFFFFFFFu);
    EXPECT_FALSE(readValue("100000000", symbols).ok()) << "beyond 32 bits";
    // Counts are decimal, as people count; the marks still say the base.
    EXPECT_EQ(*readCount("10"), 10u);
    EXPECT_EQ(*readCount("0x10"), 16u);
    // The same "1f" is a good address, since addresses are hexadecimal by default. As a count it
    // would need a mark, as in 0x1f.
    EXPECT_FALSE(readCount("1f").ok());

    // Hexadecimal comes first and octal follows in brackets, both padded to the width of the thing
    // shown: 4 and 6 digits for a word, 2 and 3 for a byte, 6 and 8 for a physical address.
    EXPECT_EQ(showWord(0177560), "FF70 (177560)");
    EXPECT_EQ(showByte(0377), "FF (377)");
    EXPECT_EQ(showPhysical(017777777), "3FFFFF (17777777)");
    EXPECT_EQ(showAddress({halt, 01102}), "h:0242 (001102)");
    EXPECT_EQ(showAddress({physical, 0200000}), "p:010000 (00200000)");
    // A place gets the nearest label at or below it, with the distance in hexadecimal: 0100004 is
    // START+4, and an exact match such as ADD has no "+0". The label must belong to the same
    // space, but a bare address accepts it, as the third of these lines shows.
    EXPECT_EQ(showPlace({user, 0100004}, symbols), "u:8004 (100004) START+4");
    EXPECT_EQ(showPlace({halt, 0100004}, symbols), "h:8004 (100004)") << "USER mode's labels";
    EXPECT_EQ(showPlace({bare, 0100040}, symbols), "8020 (100040) ADD");
    EXPECT_EQ(showPlace({user, 077776}, symbols), "u:7FFE (077776)") << "below the lowest label";
    EXPECT_EQ(splitWords("  s\t-b  1 2 "), (std::vector<std::string_view>{"s", "-b", "1", "2"}));
}

// The machine does not run in this test: each line is answered at the prompt. 140 and 200 are
// hexadecimal, so they stand for the octal 0500 and 01000.
TEST(DebuggerBreakpoints, SetListAndClear) {
    DebugRig rig("br .\n");
    EXPECT_EQ(rig.say("b"), "No breakpoints\n");
    EXPECT_EQ(rig.say("b 0o1000"), "Breakpoint set at 0200 (001000)\n");
    EXPECT_EQ(rig.say("b 140"), "Breakpoint set at 0140 (000500)\n");
    // Duplicates are found by address and not by spelling: "0o1000" was set above, and "200" is
    // the same place.
    EXPECT_EQ(rig.say("b  200"), "Breakpoint at 0200 (001000) is already set\n");
    // The list is in order of address, not in the order of setting: 0200 was set first and comes
    // second.
    EXPECT_EQ(rig.say("b"), "Breakpoints (2):\n  0140 (000500)\n  0200 (001000)\n");
    EXPECT_EQ(rig.say("u 200"), "Breakpoint at 0200 (001000) cleared\n");
    // The message names both kinds because `u` clears breakpoints and watchpoints alike.
    EXPECT_EQ(rig.say("u 200"), "No breakpoint or watchpoint at 0200 (001000)\n");
    EXPECT_EQ(rig.say("b"), "Breakpoints (1):\n  0140 (000500)\n");
}

// A breakpoint stops every running command before the instruction there,
// and the monitor's own stop rule is kept beside it.
TEST(DebuggerBreakpoints, StopEveryRunningCommand) {
    // The first two instructions run once, and `loop` to `br` is the round. With the breakpoint
    // between the two increments, R0 is one ahead of R1 at each stop, which tells whether the
    // instruction at `here` has run.
    const std::string program = "start: mov #50000, sp\n clr r0\nloop: inc r0\nhere: inc r1\n br loop\n";
    struct Row {
        const char* name;
        char command;
        DebuggerRun run;
    };
    // Each row is a running command with a stop rule of its own, either a letter of the monitor or
    // a run of the debugger. Those rules are set up so that they do not end the run first, which
    // leaves the breakpoint as the only cause of a stop.
    const Row rows[] = {
        {"r to an address never reached", 'r', DebuggerRun::none},
        {"e with no RTS ahead", 'e', DebuggerRun::none},
        {"f", 'f', DebuggerRun::none},
        {"g", 0, DebuggerRun::go},
        {"t with steps to spare", 0, DebuggerRun::steps},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DebugRig rig(program);
        const std::string stop = "Breakpoint at h:" + showWord(rig.at("here")) + "\n";
        rig.say("b " + hexWord(rig.at("here")));
        // The state is written directly instead of through a command line, so one loop can cover
        // both kinds of run. Address 0177776 is outside the loop, and 1000 steps are far more than
        // the three instructions that come before `here`.
        rig.t->command.monitorCommand = r.command;
        rig.t->command.monitorAddress = 0177776;
        monitorOf(*rig.t).run = r.run;
        monitorOf(*rig.t).stepsLeft = 1000;
        EXPECT_EQ(rig.runToStop(), stop);
        EXPECT_EQ(rig.t.cpu().pc(), rig.at("here"));
        EXPECT_EQ(rig.t.cpu().r[0], 1);
        EXPECT_EQ(rig.t.cpu().r[1], 0) << "the instruction at the breakpoint has not run";
        // Going on runs it, and the loop comes back to the breakpoint.
        EXPECT_EQ(rig.say("g", DebuggerAction::resume), "");
        // The stop must not repeat at the place where the machine already stands, or `g` could not
        // leave a breakpoint. One more round brings R0 to 2 and R1 to 1.
        EXPECT_EQ(rig.runToStop(), stop);
        EXPECT_EQ(rig.t.cpu().r[0], 2);
        EXPECT_EQ(rig.t.cpu().r[1], 1);
    }
}

// The report names the instruction that made the access ("@" stands for
// its address), and the stop comes after it.
TEST(DebuggerWatchpoints, HitsAndWhatTheyShow) {
    struct Row {
        const char* name;
        const char* watch;
        const char* by; // the label of the instruction that made the access
        std::string report;
    };
    // The addresses are hexadecimal: 4040 is 040100, which is physical 0100 or 0x40. A watchpoint
    // covers its whole word, so "w 4042" sees the byte write at 4043. A write to RAM shows the old
    // and new values, but a write to an I/O register only the new one. That 00FF is what `iord`
    // read into R2 just before.
    const Row rows[] = {
        {"a word write to RAM", "w 4040", "wword",
         "Watchpoint: word write at h:4040 (040100) by the instruction at h:@: 0000 (000000) -> 0001 (000001)\n"},
        {"a byte write to the other byte of the word", "w 4042", "wbyte",
         "Watchpoint: byte write at h:4043 (040103) by the instruction at h:@: 00 (000) -> 01 (001)\n"},
        {"a read", "w 4040 r", "rword",
         "Watchpoint: word read at h:4040 (040100) by the instruction at h:@: read 0001 (000001)\n"},
        {"a physical address, reached through HALT page 2", "w -p 40", "wword",
         "Watchpoint: word write at h:4040 (040100), physical 000040 (00000100), by the instruction at h:@: 0000 "
         "(000000) -> 0001 (000001)\n"},
        {"an I/O register read", "w 0o161002 r", "iord",
         "Watchpoint: word read at h:E202 (161002) by the instruction at h:@: read 00FF (000377)\n"},
        {"an I/O register write", "w E202", "iowr",
         "Watchpoint: word write at h:E202 (161002) by the instruction at h:@: wrote 00FF (000377)\n"},
        {"the HI page, physically", "w -p 4", "hiwr",
         "*** WARNING HALT HI PAGE! ***\n"
         "Watchpoint: word write at h:F004 (170004), physical 000004 (00000004), by the instruction at h:@: 0000 "
         "(000000) -> 0001 (000001)\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DebugRig rig(accessLoop);
        rig.say(r.watch);
        EXPECT_EQ(rig.say("g", DebuggerAction::resume), "");
        // The reports are stored with "@" because the instruction's address is known only once the
        // program is assembled. Each text must hold exactly one: only the first is replaced, and
        // with none `replace` throws.
        std::string report = r.report;
        report.replace(report.find('@'), 1, showWord(rig.at(r.by)));
        EXPECT_EQ(rig.runToStop(), report);
        EXPECT_EQ(rig.t.cpu().pc(), rig.at(r.by) + 4) << "each of these instructions is two words long";
    }
}

// The watchpoint is on the word at 040102, which the loop reaches twice in a round. First `wbyte`
// writes 01 to its high byte at 040103, then `rmw` increments the word.
TEST(DebuggerWatchpoints, AReadModifyWriteIsTwoHits) {
    DebugRig rig(accessLoop);
    rig.say("w 4042 rw");
    rig.say("g", DebuggerAction::resume);
    rig.runToStop(); // the movb to 040103
    rig.say("g", DebuggerAction::resume);
    const std::string by = showWord(rig.at("rmw"));
    // The high byte written before makes the word 0100, so the increment reads 0100 and writes
    // 0101. Both hits belong to one instruction and are reported in one stop, the read first.
    EXPECT_EQ(rig.runToStop(), "Watchpoint: word read at h:4042 (040102) by the instruction at h:" + by +
                                   ": read 0100 (000400)\n"
                                   "Watchpoint: word write at h:4042 (040102) by the instruction at h:" +
                                   by + ": 0100 (000400) -> 0101 (000401)\n");
    // `inc @#40102` takes two words, so the next label is where PC stands once the whole
    // instruction is done, not between its read and its write.
    EXPECT_EQ(rig.t.cpu().pc(), rig.at("iord"));
}

TEST(DebuggerWatchpoints, WhatIsNoHit) {
    struct Row {
        const char* name;
        const char* watch;
    };
    // The loop reaches each watched word only in a way that is no hit: the
    // run stops instead at the breakpoint a round later.
    const Row rows[] = {
        {"a write does not hit a read watchpoint", "w 4046 r"},
        {"an instruction fetch is no data read", "w 0o514 r"},
        {"a read does not hit a write watchpoint", "w E202"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // `start` takes two words, so `loop` is at 0504. The two moves take 0504 to 0513 and put
        // the `nop` at 0514, the word the second row watches. An instruction added before it would
        // move the `nop` and make that row test nothing.
        DebugRig rig(R"(
start:  mov #50000, sp
loop:   mov r0, @#40106
        mov @#161002, r2
        nop
        br loop
)");
        rig.say(r.watch);
        rig.say("b " + hexWord(rig.at("loop")));
        rig.say("g", DebuggerAction::resume);
        // The first stop comes before the body of the loop has run at all. Only the second run
        // goes through a full round, and a hit there would stop it with a watchpoint report in
        // place of this line.
        EXPECT_EQ(rig.runToStop(), "Breakpoint at h:0144 (000504)\n");
        rig.say("g", DebuggerAction::resume);
        EXPECT_EQ(rig.runToStop(), "Breakpoint at h:0144 (000504)\n");
    }
}

TEST(DebuggerWatchpoints, SetListAndClear) {
    DebugRig rig("br .\n");
    EXPECT_EQ(rig.say("w"), "No watchpoints\n");
    EXPECT_EQ(rig.say("w 1000"), "Watchpoint set on writes of 1000 (010000)\n");
    // 1001 lies in the word at 1000, so no second watchpoint is made: the one there changes from
    // writes to reads and writes. This answer shows the address as typed, while the list below
    // shows the even one.
    EXPECT_EQ(rig.say("w 1001 rw"), "Watchpoint set on reads and writes of 1001 (010001)\n")
        << "the same word: the watchpoint is changed";
    EXPECT_EQ(rig.say("w 1000 rw"), "Watchpoint on reads and writes of 1000 (010000) is already set\n");
    // 3FFFFE is the last word of the 4 MB of RAM. A physical address has its own entry beside the
    // bus addresses.
    EXPECT_EQ(rig.say("w -p 3FFFFE r"), "Watchpoint set on reads of p:3FFFFE (17777776)\n");
    EXPECT_EQ(rig.say("w"), "Watchpoints (2):\n  reads and writes of 1000 (010000)\n"
                            "  reads of p:3FFFFE (17777776)\n");
    EXPECT_EQ(rig.say("u 1000"), "Watchpoint on 1000 (010000) cleared\n");
    EXPECT_EQ(rig.say("u -p 3FFFFE"), "Watchpoint on p:3FFFFE (17777776) cleared\n");
    EXPECT_EQ(rig.say("w"), "No watchpoints\n");
    // The CPU makes its accesses through pointers in `slots`. With the last watchpoint cleared,
    // the word write must again be the plain function, so that a machine with nothing to watch
    // does no extra work.
    EXPECT_EQ(rig.t.cpu().slots.writeWord, &writeWordSlot) << "the plain slots are back";
}

// A monitor that keeps its watchpoints but never checks a boundary: the
// machine runs as if no monitor watched it.
struct SilentMonitor final : Monitor {
    // An empty watch asks for nothing, and together with `false` below it lets a frame run to the
    // end of its budget. Since no boundary is handled, nobody collects the recorded hits and their
    // list fills up.
    MonitorWatch watch(const Machine&) const override { return {}; }
    bool reachedBoundary(Machine&) override { return false; }
};

// Watching makes the same accesses as not watching: two machines, one with
// watchpoints that are hit every round (with a monitor that never stops),
// run the same frames to the same state, cycle for cycle.
TEST(DebuggerWatchpoints, WatchingChangesNoCycleAndNoState) {
    TestMachine plain, watched;
    const AssemblyResult program = assemble(accessLoop, 0500);
    ASSERT_TRUE(program.ok()) << program.errorText();
    // Both machines get the same ROM and the same reset. All that differs afterwards is the
    // monitor and its watchpoints, so any difference in the final state comes from watching.
    for (TestMachine* t : {&plain, &watched}) {
        for (size_t i = 0; i < program.image.size(); ++i)
            (*t)->memory->rom[0500 + i] = program.image[i];
        resetMachine(**t);
    }
    // The monitor has to be in place before the command lines below, because it holds the
    // watchpoints they set.
    watched->monitor = std::make_unique<SilentMonitor>();
    // The lines cover RAM by its bus address and physically, the word that is both read and
    // written, an I/O register, and a ROM word that is only fetched as an instruction.
    for (const char* line : {"w 4040 rw", "w 4042 rw", "w E202 rw", "w -p 4 rw", "w 0o000506 r"})
        runDebuggerCommand(*watched, line);
    // The answers to the `w` lines are dropped because the consoles are compared below, and the
    // plain machine was given no commands.
    watched.takeOutput();
    for (int frame = 0; frame < 3; ++frame) {
        runFrame(*plain, {});
        runFrame(*watched, {});
        // The budget is what the frame has left, so equal values mean equal time spent. The ASSERT
        // stops at the first frame that differs, since later ones would only carry the difference
        // on.
        ASSERT_EQ(plain.cpu().budget, watched.cpu().budget) << "frame " << frame;
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(plain.cpu().r[i], watched.cpu().r[i]) << "R" << i;
    EXPECT_EQ(plain.cpu().psw, watched.cpu().psw);
    EXPECT_EQ(plain->frame.elapsedUnits, watched->frame.elapsedUnits);
    EXPECT_EQ(plain->interrupts.PICMR, watched->interrupts.PICMR);
    EXPECT_EQ(plain->registers.haltMmu[0], watched->registers.haltMmu[0]);
    // All of the RAM is compared, reduced to true or false so that a failure does not print
    // megabytes.
    EXPECT_TRUE(std::equal(plain->memory->ram, plain->memory->ram + ramBytes, watched->memory->ram));
    const std::string plainOutput = plain.takeOutput(), watchedOutput = watched.takeOutput();
    // The form with four iterators also handles outputs of different lengths. If one is the
    // beginning of the other, the position is at its end, where `substr` gives an empty text and
    // does not throw.
    const auto differ =
        std::mismatch(plainOutput.begin(), plainOutput.end(), watchedOutput.begin(), watchedOutput.end());
    EXPECT_TRUE(plainOutput == watchedOutput)
        << "the console differs at " << (differ.first - plainOutput.begin()) << ": \""
        << plainOutput.substr(differ.first - plainOutput.begin(), 60) << "\" against \""
        << watchedOutput.substr(differ.second - watchedOutput.begin(), 60) << "\"";
    // This shows that the comparison above was not an empty one: the watchpoints were hit so often
    // that the list reached its limit, and the hits beyond it were only counted.
    EXPECT_EQ(monitorOf(*watched).watchpoints.hits.size(), maxWatchHits);
    EXPECT_GT(monitorOf(*watched).watchpoints.hitsDropped, 0u);
}

TEST(DebuggerWatchpoints, AResetKeepsThem) {
    DebugRig rig(accessLoop);
    rig.say("w 4040");
    // `z` only answers `resume`; the stop before the first instruction comes when the next frame
    // runs. The watchpoint must not report there, and it must still work once `g` runs the loop.
    rig.say("z", DebuggerAction::resume);
    EXPECT_EQ(rig.runToStop(), "") << "the stop before the first instruction";
    EXPECT_EQ(rig.t.cpu().pc(), 0500);
    rig.say("g", DebuggerAction::resume);
    EXPECT_NE(rig.runToStop().find("Watchpoint: word write at h:4040"), std::string::npos);
}

// The same bus address in the two modes: the ROM's HALT-mode code at 0500,
// and a program in RAM at USER 0500 (physical 0500 through USER page 0,
// HALT 040500 through HALT page 2) that the ROM starts.
const char* const twoModes = R"(
start:  mov #50000, sp
        mov #5201, @#40500      ; USER 0500: inc r1
        mov #777, @#40502       ;            br .
        mov #500, r0
        wrpc
        clr r0
        wrps
        start
)";

TEST(DebuggerSpaces, BreakpointsStopOnlyInTheirSpace) {
    struct Row {
        const char* name;
        const char* breakpoint;
        std::string stop; // empty: none within the frames
    };
    // The rig already stands at HALT 0500, and `g` runs the instruction under the stop, so "b
    // h:140" gives no stop. h:4140 is 040500, the same RAM word as USER 0500, but HALT mode only
    // writes it and never runs it. The physical breakpoint compares the translated address, so it
    // stops in USER mode.
    const Row rows[] = {
        {"USER mode's 0500", "b u:140", "Breakpoint at u:0140 (000500)\n"},
        {"USER mode's 0500 in octal, the space in upper case", "b U:0o500", "Breakpoint at u:0140 (000500)\n"},
        {"HALT mode's 0500 is passed only before the program starts", "b h:140", ""},
        {"the program's physical address", "b p:140", "Breakpoint on physical 000140 (00000500) at u:0140 (000500)\n"},
        {"HALT mode's view of the same physical word", "b h:4140", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DebugRig rig(twoModes);
        rig.say(r.breakpoint);
        rig.say("g", DebuggerAction::resume);
        std::string stopped;
        // runToStop() would report a failure for the rows where no stop is expected, so this loop
        // counts its own frames. The output is taken only at a stop; without one `stopped` stays
        // empty, which is what those rows expect.
        for (int frame = 0; frame < 3 && stopped.empty(); ++frame)
            if (runFrame(*rig.t, {}).end == FrameEnd::monitorStop)
                stopped = rig.t.takeOutput();
        EXPECT_EQ(stopped, r.stop);
        // The mode is checked as well as PC, because 0500 is a good address in both modes.
        if (!r.stop.empty()) {
            EXPECT_FALSE(rig.t.cpu().inHaltMode());
            EXPECT_EQ(rig.t.cpu().pc(), 0500);
        }
    }
}

TEST(DebuggerSpaces, ListsAndClearsBySpace) {
    DebugRig rig("br .\n");
    // Four breakpoints can share the number 200, since the space is part of what a breakpoint is.
    // The bare one is set third and still heads the list: bare addresses come before u:, h: and
    // p:.
    EXPECT_EQ(rig.say("b u:200"), "Breakpoint set at u:0200 (001000)\n");
    EXPECT_EQ(rig.say("b h:200"), "Breakpoint set at h:0200 (001000)\n");
    EXPECT_EQ(rig.say("b 200"), "Breakpoint set at 0200 (001000)\n");
    EXPECT_EQ(rig.say("b -p 200"), "Breakpoint set at p:000200 (00001000)\n");
    EXPECT_EQ(rig.say("b"), "Breakpoints (4):\n  0200 (001000)\n  u:0200 (001000)\n  h:0200 (001000)\n"
                            "  p:000200 (00001000)\n");
    EXPECT_EQ(rig.say("u h:200"), "Breakpoint at h:0200 (001000) cleared\n");
    // A bare address clears those of every mode there, not the physical one.
    EXPECT_EQ(rig.say("u 200"), "Breakpoint at 0200 (001000) cleared\nBreakpoint at u:0200 (001000) cleared\n");
    EXPECT_EQ(rig.say("u p:200"), "Breakpoint at p:000200 (00001000) cleared\n");
    EXPECT_EQ(rig.say("w u:4040 rw"), "Watchpoint set on reads and writes of u:4040 (040100)\n");
    EXPECT_EQ(rig.say("w 4040"), "Watchpoint set on writes of 4040 (040100)\n");
    // As with breakpoints, the bare address clears the watchpoint of each mode there. Here they
    // come out in the order in which they were set, the u: one first.
    EXPECT_EQ(rig.say("u 4040"), "Watchpoint on u:4040 (040100) cleared\nWatchpoint on 4040 (040100) cleared\n");
    EXPECT_TRUE(monitorOf(*rig.t).breakpoints.points.empty());
    EXPECT_TRUE(monitorOf(*rig.t).watchpoints.points.empty());
}

// A watchpoint of one mode sees that mode's accesses only; a HALT-mode
// uwr writes USER space, so USER mode's watchpoint sees it.
TEST(DebuggerSpaces, WatchpointsSeeTheirSpace) {
    // `loop` is at 0504 and `uwr` at 0520, the addresses in the expected reports. R5 is loaded
    // with 4042 and the word lands at USER 4040, because `uwr` steps the address down by 2 before
    // it writes.
    const char* const program = R"(
start:  mov #50000, sp
loop:   mov r0, @#40100         ; HALT mode: physical 0100
        mov #4042, r5
        mov #1234, r0
        uwr                     ; USER 04040: physical 04040
        br loop
)";
    struct Row {
        const char* watch;
        std::string report; // empty: no hit before the breakpoint a round later
    };
    // 0820 is 04040 in hexadecimal. In the first round R0 is still 0, so the first row reports
    // 0000 -> 0000: a write that changes nothing is a hit too. The last row watches physical
    // memory and names both the USER address used and the physical one.
    const Row rows[] = {
        {"w h:4040", "Watchpoint: word write at h:4040 (040100) by the instruction at h:0144 (000504): 0000 "
                     "(000000) -> 0000 (000000)\n"},
        {"w u:4040", ""},
        {"w u:0820", "Watchpoint: word write at u:0820 (004040) by the instruction at h:0150 (000520): 0000 "
                     "(000000) -> 029C (001234)\n"},
        {"w h:0820", ""},
        {"w -p 820", "Watchpoint: word write at u:0820 (004040), physical 000820 (00004040), by the instruction at "
                     "h:0150 (000520): 0000 (000000) -> 029C (001234)\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.watch);
        DebugRig rig(program);
        rig.say(r.watch);
        rig.say("b h:" + hexWord(rig.at("loop")));
        rig.say("g", DebuggerAction::resume);
        // The breakpoint at `loop` stops the run before either write. The second run then ends in
        // the expected report or, if nothing was hit, at this breakpoint again.
        EXPECT_EQ(rig.runToStop(), "Breakpoint at h:0144 (000504)\n") << "the first time round";
        rig.say("g", DebuggerAction::resume);
        EXPECT_EQ(rig.runToStop(), r.report.empty() ? "Breakpoint at h:0144 (000504)\n" : r.report);
    }
}

// Examine and deposit through either mode's map at one stop, whichever mode
// the machine is in.
TEST(DebuggerSpaces, ExamineAndDepositEitherMode) {
    DebugRig rig("br .\n");
    TestMachine& t = rig.t;
    // One bus address gives two different words: USER 0500 is this RAM word, and HALT 0500 is the
    // ROM, which holds `br .` (000777). A wrong map would therefore show at once in the output.
    t.setRamWord(0500, 0005201); // USER 0500, HALT 040500
    EXPECT_EQ(rig.say("x u:140 1"), "u:0140 (000500)  0A81                  005201                       |..|\n");
    EXPECT_EQ(rig.say("x h:140 1"), "h:0140 (000500)  01FF                  000777                       |..|\n")
        << "the ROM's br .";
    EXPECT_EQ(rig.say("x 140 1"), rig.say("x h:140 1")) << "a bare address: the current mode's map";
    EXPECT_EQ(rig.say("s u:142 0o777"), "u:0142 (000502) = 01FF (000777), was 0000 (000000)\n");
    EXPECT_EQ(t.ramWord(0502), 0777);
    // The second line is the word just stored through the USER map. 000777 branches to itself, so
    // its target is shown as its own address, 0142.
    EXPECT_EQ(rig.say("x i u:140 2"), "   u:0140 (000500)  0A81            INC   R1\n"
                                      "   u:0142 (000502)  01FF            BR    $0142\n");
}

// The listing: the console's line after the address as the prompt reads
// it, the PC marked, labels after the instruction.
TEST(DebuggerListing, InstructionsWithThePcAndTheLabels) {
    DebugRig rig("start: mov #5, r0\nloop: dec r0\n bne loop\n halt\n");
    // The process number in the name keeps test programs running at the same time from writing
    // each other's file.
    const fs::path file = fs::temp_directory_path() / ("korvalith_listing_" + std::to_string(getpid()) + ".sym");
    // The stream is a temporary object: it is closed at the end of this statement, so the file is
    // complete before `y` reads it.
    std::ofstream(file) << symbolFileText({{"START", 0500}, {"LOOP", 0504}}, "test");
    // Without an address the listing starts at PC, and without a count it has ten instructions.
    // The ROM after the program holds zeros, which read as HALT.
    EXPECT_EQ(rig.say("x i"), "=> h:0140 (000500)  15C0 0005       MOV   #$0005,R0\n"
                              "   h:0144 (000504)  0AC0            DEC   R0\n"
                              "   h:0146 (000506)  02FE            BNE   $0144\n"
                              "   h:0148 (000510)  0000            HALT\n"
                              "   h:014A (000512)  0000            HALT\n"
                              "   h:014C (000514)  0000            HALT\n"
                              "   h:014E (000516)  0000            HALT\n"
                              "   h:0150 (000520)  0000            HALT\n"
                              "   h:0152 (000522)  0000            HALT\n"
                              "   h:0154 (000524)  0000            HALT\n");
    EXPECT_EQ(rig.say("y -h " + file.string()), "Symbols: 2 labels of HALT mode from " + file.string() + "\n");
    EXPECT_EQ(rig.say("x i start 3"), "=> h:0140 (000500)  15C0 0005       MOV   #$0005,R0                START\n"
                                      "   h:0144 (000504)  0AC0            DEC   R0                       LOOP\n"
                                      "   h:0146 (000506)  02FE            BNE   $0144                    LOOP+2\n");
    // The number is the one PC holds, but the space is physical: there is neither a PC mark nor a
    // label, and the word comes from RAM, not from the ROM.
    EXPECT_EQ(rig.say("x i p:140 1"), "   p:000140 (00000500)  0000            HALT\n") << "physical RAM";
    EXPECT_EQ(rig.say("x i FFFE 5"), "   h:FFFE (177776)  0000            HALT\n")
        << "the listing ends at the top; the last label reaches 01000 bytes";
    // LOOP is at 0x144. The line at 0x342 is 0x1FE bytes on and still gets a name; the one at
    // 0x344 is 0x200 (01000) on and gets none. Far code is not named after a label it has nothing
    // to do with.
    EXPECT_EQ(rig.say("x i 0o1502 2"), "   h:0342 (001502)  0000            HALT                           LOOP+1FE\n"
                                       "   h:0344 (001504)  0000            HALT\n");
    // The labels were loaded with -h, so the name alone sets the breakpoint in HALT mode's space,
    // and the stop shows the label again.
    EXPECT_EQ(rig.say("b loop"), "Breakpoint set at h:0144 (000504) LOOP\n");
    rig.say("g", DebuggerAction::resume);
    EXPECT_EQ(rig.runToStop(), "Breakpoint at h:0144 (000504) LOOP\n");
    EXPECT_EQ(rig.say("x loop 1"), "h:0144 (000504)  0AC0                  005300                       |..|  LOOP\n");
    fs::remove(file);
}

// y loads a symbol file in place of the one loaded; a file that cannot be
// used changes nothing.
TEST(DebuggerSymbols, LoadedReplacedAndRefused) {
    DebugRig rig("br .\n");
    const fs::path folder = fs::temp_directory_path() / ("korvalith_symbols_" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "a.sym") << symbolFileText({{"FIRST", 01000}, {"SECOND", 01010}}, "a");
    // The first line is good and the second is not. A loader that added labels as it read would
    // keep GOOD, but the whole file must be refused.
    std::ofstream(folder / "bad.sym") << "001000 GOOD\n1x NAME\n";
    EXPECT_EQ(rig.say("y"), "No symbol file is loaded (y FILE, or --symbols FILE)\n");
    EXPECT_EQ(rig.say("y " + (folder / "a.sym").string()),
              "Symbols: 2 labels of USER mode from " + (folder / "a.sym").string() + "\n");
    EXPECT_EQ(rig.say("y"), "2 labels of USER mode from " + (folder / "a.sym").string() + "\n");
    EXPECT_EQ(rig.say("b second"), "Breakpoint set at u:0208 (001010) SECOND\n");
    EXPECT_EQ(rig.say("y " + (folder / "bad.sym").string()),
              (folder / "bad.sym").string() +
                  ":2: bad address '1x' (octal digits only)\nNo labels were taken: the labels loaded before stay\n");
    EXPECT_EQ(rig.say("y " + (folder / "none.sym").string()),
              (folder / "none.sym").string() +
                  ": No such file or directory\nNo labels were taken: the labels loaded before stay\n");
    // FIRST comes from a.sym, which was loaded before the two failed attempts. That it is still
    // found shows that neither attempt emptied the table.
    EXPECT_EQ(rig.say("x first 1"),
              "u:0200 (001000)  0000                  000000                       |..|  FIRST\n");
    fs::remove_all(folder);
}

TEST(DebuggerExamine, WordsThroughTheMap) {
    DebugRig rig("br .\n");
    TestMachine& t = rig.t;
    // Physical 0 is 040000 through HALT page 2.
    const char text[] = "PK-11/16";
    // The count leaves out the closing zero. Words hold their low byte first, so "PK" (50, 4B) is
    // shown as 4B50, while the text column keeps the order of the bytes.
    for (int i = 0; i < 8; ++i)
        t->memory->ram[i] = static_cast<uint8_t>(text[i]);
    // These words mark the edges the rows look at: a word with no printable text, the last word
    // before the addresses that show dashes, the top of the HI page, and the last word of RAM.
    t.setRamWord(8, 0177777);
    t.setRamWord(017776, 01234);
    t.setRamWord(07776, 0x1357);
    t.setRamWord(ramBytes - 2, 0125252);
    struct Row {
        const char* line;
        std::string output;
    };
    // An odd address is rounded down to its word. Of the three words from DFFE, the ones at E000
    // and E002 are shown as dashes with blanks for text. The physical listing does not wrap: 8
    // words asked at 3FFFFE give one, where bus addresses go on from FFFE to 0.
    const Row rows[] = {
        {"x 4000 5", "h:4000 (040000)  4B50 312D 2F31 3631   045520 030455 027461 033061  |PK-11/16|\n"
                     "h:4008 (040010)  FFFF                  177777                       |..|\n"},
        {"x 4001 1", "h:4000 (040000)  4B50                  045520                       |PK|\n"},
        {"x 0o040000 1", "h:4000 (040000)  4B50                  045520                       |PK|\n"},
        {"x DFFE 3", "h:DFFE (157776)  029C ---- ----        001234 ------ ------         |..    |\n"},
        // The HI page is RAM 0-07777, then the address wraps to the ROM.
        {"x FFFE 2", "h:FFFE (177776)  1357 0000             011527 000000                |W...|\n"},
        {"x -p 0 1", "p:000000 (00000000)  4B50                  045520                       |PK|\n"},
        {"x -p 3FFFFE 8", "p:3FFFFE (17777776)  AAAA                  125252                       |..|\n"},
        {"x r", "R0=0000 (000000)  R1=0000 (000000)  R2=0000 (000000)  R3=0000 (000000)\n"
                "R4=0000 (000000)  R5=0000 (000000)  SP=0200 (001000)  PC=0140 (000500)\n"
                "PSW=01E0 (000740) HP65-----  PC'=0000 (000000)  PSW'=0000 (000000)\n"},
    };
    // A program's access to the HI page has side effects, such as the warning seen in the
    // watchpoint tests. Examining must have none, so the mask is kept here to be compared after
    // all the rows.
    const uint16_t picmr = t->interrupts.PICMR;
    for (const Row& r : rows)
        EXPECT_EQ(rig.say(r.line), r.output) << r.line;
    EXPECT_EQ(t->interrupts.PICMR, picmr);
    EXPECT_EQ(t->interrupts.eventFlags, 0) << "no HI-page event";
}

TEST(DebuggerDeposit, MemoryAndRegisters) {
    DebugRig rig("br .\n");
    TestMachine& t = rig.t;
    struct Row {
        const char* line;
        std::string output;
    };
    // The rows build on one another and must stay in this order. 1234 at 4000 puts 12 in the byte
    // at 4001, which the next row replaces. F002 is RAM word 2 seen through the HI page, so it
    // finds the 5A5A stored physically. SP and r6 are two names for one register.
    const Row rows[] = {
        {"s 4000 1234", "h:4000 (040000) = 1234 (011064), was 0000 (000000)\n"},
        {"s -b 4001 0o377", "h:4001 (040001) = FF (377), was 12 (022)\n"},
        {"s -p 2 5A5A", "p:000002 (00000002) = 5A5A (055132), was 0000 (000000)\n"},
        {"s F002 6", "h:F002 (170002) = 0006 (000006), was 5A5A (055132)\n"},
        // The register's own write prints the new mask.
        {"s 0o161002 0o17", "PICMR    = ----3210\nh:E202 (161002) = 000F (000017), written to its I/O register\n"},
        {"s r3 7", "R3 = 0007 (000007), was 0000 (000000)\n"},
        {"s SP 0o50000", "SP = 5000 (050000), was 0200 (001000)\n"},
        {"s r6 5002", "SP = 5002 (050002), was 5000 (050000)\n"},
        {"s pc' 1", "PC' = 0001 (000001), was 0000 (000000)\n"},
        {"s psw' 2", "PSW' = 0002 (000002), was 0000 (000000)\n"},
        {"s psw 0o740", "PSW = 01E0 (000740) HP65-----, was 01E0 (000740) HP65-----\n"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(rig.say(r.line), r.output) << r.line;
    // The low byte 34 remains from the first row, and the high byte FF is from the byte deposit at
    // 4001.
    EXPECT_EQ(t.ramWord(0), 0xFF34);
    EXPECT_EQ(t.ramWord(2), 6) << "the HI page is RAM 0-07777";
    EXPECT_EQ(t->interrupts.eventFlags, 0) << "a deposit raises no HI-page event";
    EXPECT_EQ(t->interrupts.PICMR, 017);
    EXPECT_EQ(t.cpu().r[3], 7);
    EXPECT_EQ(t.cpu().sp(), 0x5002);
    EXPECT_EQ(t.cpu().savedPc, 1);
    EXPECT_EQ(t.cpu().savedPsw, 2);
    EXPECT_EQ(t.takeOutput(), "");
}

// What is stored at PC, or a new PC or mode, is what runs next.
TEST(DebuggerDeposit, TheNextInstructionIsReadAfresh) {
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        uint16_t r0; // after one instruction
        uint16_t r1;
    };
    // At 0500 "inc r1"; at 040000 (physical 0) "inc r0", with the same
    // words in RAM at 0500 for the USER map.
    const Row rows[] = {
        {"a word stored over the next instruction", {"s 140 0A80"}, 1, 0},
        {"a byte stored over it", {"s -b 140 80"}, 1, 0},
        {"a physical store over it, seen through HALT page 2", {"s pc 4000", "s -p 0 0A81"}, 0, 1},
        {"a new PC", {"s pc 4000"}, 1, 0},
        {"a new mode: the USER map shows physical 0 at 0500", {"s psw 0"}, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DebugRig rig("inc r1\nbr .\n");
        rig.t.setRamWord(0, 0005200);    // inc r0
        rig.t.setRamWord(0500, 0005000); // clr r0, for the USER map
        for (const std::string& line : r.lines)
            rig.say(line);
        // One step is enough, and a second would blur the result. If the machine had already
        // fetched the old word before the deposit, it would run here and give the wrong counts.
        rig.say("t 1", DebuggerAction::resume);
        rig.runToStop();
        EXPECT_EQ(rig.t.cpu().r[0], r.r0);
        EXPECT_EQ(rig.t.cpu().r[1], r.r1);
    }
}

// Counts are decimal, as people count: t 10 runs ten.
TEST(DebuggerRuns, StepsCountInstructions) {
    // Each instruction adds 1 to R0, so R0 is the number of instructions run. The runs below make
    // 3 + 1 + 10 + 3 = 17, which stays within the 20 increments.
    std::string program;
    for (int i = 0; i < 20; ++i)
        program += "inc r0\n";
    DebugRig rig(program + "br .\n");
    rig.say("t 3", DebuggerAction::resume);
    EXPECT_EQ(rig.runToStop(), "");
    EXPECT_EQ(rig.t.cpu().r[0], 3);
    rig.say("t", DebuggerAction::resume);
    rig.runToStop();
    EXPECT_EQ(rig.t.cpu().r[0], 4);
    EXPECT_EQ(rig.t.cpu().pc(), 0510);
    rig.say("t 10", DebuggerAction::resume);
    rig.runToStop();
    // 4 + 10 is 14; a count read as hexadecimal would have run 16 and given 20.
    EXPECT_EQ(rig.t.cpu().r[0], 14);
    rig.say("t 0x3", DebuggerAction::resume);
    rig.runToStop();
    EXPECT_EQ(rig.t.cpu().r[0], 17);
}

// 'n' comes back to the instruction after the call with the stack where it
// was: a recursive routine whose inner calls return to the same address
// first does not stop it.
TEST(DebuggerRuns, StepOverACallAndItsRecursion) {
    DebugRig rig(R"(
start:  mov #50000, sp
        mov #3, r0
call:   jsr pc, rec
after:  inc r5
        br .
rec:    dec r0
        beq done
inner:  jsr pc, rec
back:   inc r4
done:   rts pc
)");
    rig.say("b " + hexWord(rig.at("call")));
    rig.say("g", DebuggerAction::resume);
    rig.runToStop();
    // The breakpoint is cleared so that the next stop can only be the one `n` makes for itself.
    rig.say("u " + hexWord(rig.at("call")));
    rig.say("n", DebuggerAction::resume);
    EXPECT_EQ(rig.runToStop(), "");
    EXPECT_EQ(rig.t.cpu().pc(), rig.at("after"));
    // R0 goes 3, 2, 1, 0 through three calls of `rec`. The last one skips its own inner call and
    // returns to `back`, the second does the same, and the first returns to `after`: R4 is 2.
    EXPECT_EQ(rig.t.cpu().r[4], 2) << "both inner returns ran";
    EXPECT_EQ(rig.t.cpu().sp(), 050000);

    // Inside the recursion: at the inner call with two levels to go, the
    // first return to `back` comes with the stack still below it.
    DebugRig inside(R"(
start:  mov #50000, sp
        mov #3, r0
        jsr pc, rec
        br .
rec:    dec r0
        beq done
inner:  jsr pc, rec
back:   inc r4
done:   rts pc
)");
    inside.say("b " + hexWord(inside.at("inner")));
    inside.say("g", DebuggerAction::resume);
    inside.runToStop();
    // The stack pointer here is 047776, below the outer return address. The stepped call goes one
    // level deeper, so `back` is first reached with SP at 047774, where `n` must run on, and then
    // with 047776, where it stops. R4 is 1 by then.
    const uint16_t sp = inside.t.cpu().sp();
    inside.say("u " + hexWord(inside.at("inner")));
    inside.say("n", DebuggerAction::resume);
    inside.runToStop();
    EXPECT_EQ(inside.t.cpu().pc(), inside.at("back"));
    EXPECT_EQ(inside.t.cpu().sp(), sp);
    EXPECT_EQ(inside.t.cpu().r[4], 1) << "the inner return to back ran once before the stop";
}

TEST(DebuggerRuns, StepOverAnythingElseIsOneStep) {
    DebugRig rig("inc r0\ninc r0\nbr .\n");
    // An instruction that is not a call has no return to wait for, so `n` ends after it, with PC
    // at 0502.
    rig.say("n", DebuggerAction::resume);
    rig.runToStop();
    EXPECT_EQ(rig.t.cpu().r[0], 1);
    EXPECT_EQ(rig.t.cpu().pc(), 0502);
}

TEST(DebuggerRuns, GoWarnsWithNothingToStopIt) {
    DebugRig rig("br .\n");
    // The warning does not refuse the command: the answer is still `resume`, and the machine runs.
    EXPECT_EQ(rig.say("g", DebuggerAction::resume),
              "No breakpoint or watchpoint is set: only a break-in stops the machine\n");
    EXPECT_EQ(runFrame(*rig.t, {}).end, FrameEnd::budgetSpent);
    const FrameResult frame = runFrame(*rig.t, {});
    EXPECT_EQ(frame.end, FrameEnd::budgetSpent);
    EXPECT_TRUE(frame.present) << "a debugger run presents its frames";
    requestMonitorStop(*rig.t, "Ctrl-C");
    EXPECT_EQ(rig.runToStop(), "Stopped by Ctrl-C\n");
    // A full frame has 160000 * 256 units of budget. At most 16 * 256 may be gone at the stop, so
    // the request takes effect at the start of the frame and does not wait for its end.
    EXPECT_GE(rig.t.cpu().budget, (160000 - 16) * 256) << "at the first boundary of the next frame";
}

TEST(DebuggerRuns, ResetStopsBeforeTheFirstInstruction) {
    // The branch at 0502 goes back to 0500, and 142 is that branch in hexadecimal. The run stops
    // there with R0 at 1, so PC and R0 both differ from a fresh start when `z` is given.
    DebugRig rig("inc r0\nbr .-2\n");
    rig.say("b 142");
    rig.say("g", DebuggerAction::resume);
    rig.runToStop();
    rig.t.cpu().r[1] = 5;
    EXPECT_EQ(rig.say("z", DebuggerAction::resume), "System Reset...\n");
    EXPECT_EQ(rig.runToStop(), "");
    EXPECT_EQ(rig.t.cpu().pc(), 0500);
    EXPECT_EQ(rig.t.cpu().r[0], 1) << "R0-R5 keep their values";
    EXPECT_EQ(rig.t.cpu().r[1], 5);
    EXPECT_EQ(rig.t.cpu().budget, 160000 * 256) << "a new frame, not an instruction run";
    // Like watchpoints, breakpoints belong to the monitor, and a reset of the machine leaves them
    // set.
    EXPECT_EQ(rig.say("b"), "Breakpoints (1):\n  0142 (000502)\n");
}

TEST(DebuggerCommands, QuitAndHelp) {
    DebugRig rig("br .\n");
    EXPECT_EQ(rig.say("q", DebuggerAction::quit), "");
    const std::string help = rig.say("?");
    // Most texts begin with a line break and two spaces, so they match only where a help line
    // starts. A letter in the middle of a sentence does not count.
    for (const char* line :
         {"\n  g ", "\n  t [N]", "\n  n ", "\n  b [ADDR]", "\n  w [-p] ADDR", "\n  u [-p] ADDR", "\n  x [-p] ADDR",
          "\n  x i [ADDR] [N]", "\n  x r", "\n  s [-b] [-p] ADDR VALUE", "\n  s REG VALUE", "\n  y [-h] [FILE]",
          "\n  z ", "\n  q ", "\n  ? ", "\n  r ADDR", "\n  l ADDR", "\n  e [0]", "\n  f [0]", "\n  j ADDR", "\n  v [0]",
          "\n  m [0]", "\n  d START END", "\n  Enter",
          // The reading of numbers and the spaces.
          "0x1F and $1F", "0o17", "31. decimal", "u:ADDR", "h:ADDR", "p:ADDR",
          // The words for the letters.
          "[go, cont,", "[quit, exit]", "[list]",
          // Every field of the dump, and the instruction first.
          "each runs one instruction\nbefore it acts", "HALT MMU, USER MMU", "SNDC2R", "PPIC = IH10", "PPIB = HI10",
          "PIC_IRQM, PICMR", "PC' and PSW'", "Ctr ", "Flags ", "H HALT mode (U USER), P PSW bit 7", "256 MiB",
          "next stop"})
        EXPECT_NE(help.find(line), std::string::npos) << "the help lacks \"" << line << "\"";
    // This goes from the command letters to the help: a new letter that the help does not list
    // fails here without any change to the test. The other way is not checked, because the help
    // also lists entries such as Enter. The range is printable ASCII.
    for (char c = ' '; c < 0177; ++c) {
        const bool listed = help.find(std::string("\n  ") + c + ' ') != std::string::npos ||
                            help.find(std::string("\n  ") + c + "\n") != std::string::npos;
        if (isDebuggerCommandLetter(c)) {
            EXPECT_TRUE(listed) << "the help does not list '" << c << "'";
        }
    }
    size_t longest = 0;
    // `at` is the start of the current line and `end` its line break, so the difference is the
    // length without the break. Only lines closed by a line break are measured.
    for (size_t at = 0, end; (end = help.find('\n', at)) != std::string::npos; at = end + 1)
        longest = std::max(longest, end - at);
    EXPECT_LE(longest, 92u) << "the help fits a terminal";
}

TEST(DebuggerCommands, WrongCommandsSayWhatTheyTakeAndChangeNothing) {
    struct Row {
        const char* line;
        std::string output;
    };
    const std::string zz = "'zz' is not a number (hexadecimal 1F, 0x1F or $1F; octal 0o17; decimal 31.), and no "
                           "symbol file is loaded for names (y FILE)";
    // A message states the cause, if there is one to tell, and then the usage. "r9" is no
    // register, so it is tried as an address and refused as an unknown name. A command needs a
    // space after its letter, which makes "x1" an unknown word. "g 5", "z 1" and "q now" must
    // neither run nor quit, which say() checks by expecting `stay`.
    const Row rows[] = {
        {"b zz", zz + "; usage: b [ADDR]\n"},
        {"b 10000", "bus address 10000 is beyond 16 bits (up to FFFF); usage: b [ADDR]\n"},
        {"b 1 2", "usage: b [ADDR]\n"},
        {"b -p u:200", "-p and u: name two spaces; usage: b [ADDR]\n"},
        {"w 1 x", "'x' is not r, w or rw; usage: w [-p] ADDR [r|w|rw]\n"},
        {"w -p 400000", "physical address 400000 is beyond the 4 MB of RAM (up to 3FFFFF); usage: w [-p] ADDR "
                        "[r|w|rw]\n"},
        {"w p:400000", "physical address 400000 is beyond the 4 MB of RAM (up to 3FFFFF); usage: w [-p] ADDR "
                       "[r|w|rw]\n"},
        {"w -q 1", "unknown flag '-q'; usage: w [-p] ADDR [r|w|rw]\n"},
        {"u", "usage: u [-p] ADDR\n"},
        {"x", "usage: x [-p] ADDR [N], x i [ADDR] [N], or x r\n"},
        {"x 1 0", "N is from 1 to 32768; usage: x [-p] ADDR [N], x i [ADDR] [N], or x r\n"},
        {"x 1 32769", "N is from 1 to 32768; usage: x [-p] ADDR [N], x i [ADDR] [N], or x r\n"},
        {"x 1 1F", "'1F' is not a number (decimal 31 or 31.; hexadecimal 0x1F or $1F; octal 0o17); usage: x [-p] ADDR "
                   "[N], x i [ADDR] [N], or x r\n"},
        {"x i 200 0", "N is from 1 to 10000; usage: x i [ADDR] [N], or list [ADDR] [N]\n"},
        {"x i zz", zz + "; usage: x i [ADDR] [N], or list [ADDR] [N]\n"},
        {"s 1", "usage: s [-b] [-p] ADDR VALUE, or s REG VALUE\n"},
        {"s r0 10000", "the value 10000 is beyond 16 bits; usage: s [-b] [-p] ADDR VALUE, or s REG VALUE\n"},
        {"s -b 1 100", "the value 100 is beyond a byte; usage: s [-b] [-p] ADDR VALUE, or s REG VALUE\n"},
        {"s r9 1", "'r9' is not a number (hexadecimal 1F, 0x1F or $1F; octal 0o17; decimal 31.), and no symbol file "
                   "is loaded for names (y FILE); usage: s [-b] [-p] ADDR VALUE, or s REG VALUE\n"},
        {"t 0", "N is from 1 to 4294967295; usage: t [N]\n"},
        {"t A", "'A' is not a number (decimal 31 or 31.; hexadecimal 0x1F or $1F; octal 0o17); usage: t [N]\n"},
        {"t 1 2", "usage: t [N]\n"},
        {"g 5", "usage: g\n"},
        {"n 1", "usage: n\n"},
        {"z 1", "usage: z\n"},
        {"q now", "usage: q\n"},
        {"y -q", "unknown flag '-q'; usage: y [-h] [FILE]\n"},
        {"y -h", "usage: y [-h] [FILE]\n"},
        {"bogus", "Not a debugger command: bogus (? lists the commands)\n"},
        {"x1", "Not a debugger command: x1 (? lists the commands)\n"},
    };
    // One rig serves all the rows, so anything that a refused command left behind would show in
    // the checks at the end.
    DebugRig rig("br .\n");
    const Cpu before = rig.t.cpu();
    for (const Row& r : rows)
        EXPECT_EQ(rig.say(r.line), r.output) << r.line;
    EXPECT_EQ(monitorOf(*rig.t).run, DebuggerRun::none);
    EXPECT_TRUE(monitorOf(*rig.t).breakpoints.points.empty());
    EXPECT_TRUE(monitorOf(*rig.t).watchpoints.points.empty());
    // Only the general registers are compared with the copy taken before the first row; the
    // monitor's run state and its lists are checked above.
    EXPECT_EQ(std::memcmp(before.r, rig.t.cpu().r, sizeof before.r), 0);
}

} // namespace

} // namespace korvalith
