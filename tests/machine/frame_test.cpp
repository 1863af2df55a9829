// One frame of the machine: Reset, the budget and the frame interrupt, the
// step loop's own checks, the guest keys the host hands over, the clock, the
// end of the frame and the monitor's stop inside it.
#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/machine/machine_fixture.h"
#include "debug/monitor.h"

namespace korvalith {

namespace {

// Drives whole frames through runFrame on a TestMachine and checks what each one leaves behind. A
// test puts a few instruction words in ROM, resets the machine, sets the state it cares about and
// calls runFrame with the host's input; it then reads registers, interrupt requests, device state
// and console text. The frame's budget and the elapsed count live in the machine, so successive
// calls on one TestMachine build on each other, and takeOutput is called between steps to separate
// their text. Most firmware here ends in a branch to itself, which spends the rest of the budget
// without further effects.
constexpr uint16_t brSelf = 000777; // br .
constexpr uint16_t jmpAbsolute = 000137;

// A ROM whose firmware idles at 0500.
void idleRom(TestMachine& t) {
    // The ROM word has to be in place before the reset, because a reset also fills the prefetch:
    // the system reset test finds this word in prefetchWord with the PC still at 0500.
    t.setRomWord(0500, brSelf);
    resetMachine(*t);
}

// Builds one frame's input with the listed keys held down; the others keep FrameInput's default.
// The guest argument decides separately what the frame does with them, so the same keys can be
// scanned, ignored or sent along with a reset.
FrameInput keysDown(std::initializer_list<KeyIndex> keys, GuestKeys guest = GuestKeys::scanMatrix) {
    FrameInput input;
    for (KeyIndex k : keys)
        input.keys[k] = keyDown;
    input.guestKeys = guest;
    return input;
}

TEST(Frame, FrameSpendsItsBudgetAndRaisesTheFrameInterrupt) {
    TestMachine t;
    idleRom(t);
    EXPECT_EQ(runFrame(*t, {}).end, FrameEnd::budgetSpent);
    // br . costs 16 ticks: the frame ends at the first boundary past zero.
    EXPECT_LT(t.cpu().budget, 0);
    // The budget counts in 1/256 of a tick, so one 16-tick branch can overrun by at most 16 * 256
    // = 4096 units.
    EXPECT_GE(t.cpu().budget, -16 * 256);
    EXPECT_EQ(t->interrupts.PIC_IRQM, 1 << irqFrame);
    EXPECT_EQ(t->frame.elapsedUnits, 2u * 40960000u - 40960000u);
    // Read before the next call changes it. The overrun is negative and shortens the next frame's
    // budget: at -4096 that frame gets 40955904 units, and elapsedUnits grows by 81920000 -
    // 40955904 = 40964096.
    int32_t overrun = t.cpu().budget;
    runFrame(*t, {});
    EXPECT_EQ(t->frame.elapsedUnits, 40960000u + static_cast<uint32_t>(81920000 - (40960000 + overrun)));
    EXPECT_EQ(t.cpu().pc(), 0500);
    EXPECT_EQ(t.takeOutput(), "");
}

TEST(Frame, ReachingPc0210ClearsRamWord017776) {
    struct Row {
        const char* name;
        bool jumpThere;
        uint16_t expected;
    };
    // The second row is the control: the same frame without the jump keeps 0xBEEF, so the clearing
    // comes from reaching 0210 and not from running a frame.
    const Row rows[] = {{"jump to 0210 in HALT mode", true, 0}, {"never there", false, 0xBEEF}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestMachine t;
        if (r.jumpThere) {
            t.setRomWord(0500, jmpAbsolute);
            t.setRomWord(0502, 0210);
        } else {
            t.setRomWord(0500, brSelf);
        }
        t.setRomWord(0210, brSelf);
        resetMachine(*t);
        t.setRamWord(017776, 0xBEEF);
        runFrame(*t, {});
        EXPECT_EQ(t.ramWord(017776), r.expected);
    }
}

TEST(Frame, HaltAboutToBeFetchedIsReported) {
    TestMachine t;
    t.setRomWord(0500, 0);    // halt
    t.setRomWord(0170, 0600); // its vector: 0600 in HALT mode
    t.setRomWord(0172, 0400);
    t.setRomWord(0600, brSelf);
    resetMachine(*t);
    runFrame(*t, {});
    EXPECT_EQ(t.takeOutput(), "Warning HALT!\n");
    // The saved PC is that of the word after the halt, 0500 + 2, while execution goes on at the
    // vector's address.
    EXPECT_EQ(t.cpu().savedPc, 0502);
    EXPECT_EQ(t.cpu().pc(), 0600);
}

TEST(Frame, UnrealizedInstructionIsReportedOnTheConsole) {
    TestMachine t;
    t.setRomWord(0500, 007000); // unrealized, then idle
    t.setRomWord(0502, brSelf);
    resetMachine(*t);
    runFrame(*t, {});
    // The console shows both numbers in hexadecimal: 007000 is 0x0E00 and 0500 is 0x0140.
    // Comparing the whole output also shows that the report comes once and no halt warning
    // follows.
    EXPECT_EQ(t.takeOutput(), "Unrealized instruction 0x0E00 on PC = 0x0140\n");
}

TEST(Frame, SystemResetKeepsMemoryPageTablesAndDevices) {
    TestMachine t;
    idleRom(t);
    runFrame(*t, {});
    t.takeOutput();

    // State a reset must not touch.
    for (int i = 0; i < 6; ++i)
        t.cpu().r[i] = static_cast<uint16_t>(01111 * (i + 1));
    t.setMode(true);
    t.writeWord(0161224, 0123);
    t.setRamWord(0100, 0xABCD);
    t->memory->rom[020000] = 0x5A;
    t->interrupts.eventFlags = eventHaltRequest;
    t->interrupts.PICMR = 0;
    // The track does not survive, unlike the sector index set next to it: the reset takes drive 0
    // back to track 0.
    t->floppy->drives[0].track = 33;
    t->floppy->sectorIndex = 77;
    t->keyboard.kbdRow = 5;
    PagePointer userPage2 = t->map.userPages[2];
    // PC, PSW and the monitor command are moved away from their reset values, so that the checks
    // below see the reset put them back.
    t.cpu().pc() = 04000;
    t.cpu().psw = 0;
    t->command.monitorCommand = 'v';
    const uint64_t elapsed = t->frame.elapsedUnits;

    // The reset is asked for by GuestKeys::systemReset. It ends the frame early, with nothing to
    // present and no budget left over.
    const FrameResult result = runFrame(*t, keysDown({0x1D, 0x9D}, GuestKeys::systemReset));
    EXPECT_EQ(result.end, FrameEnd::systemReset);
    EXPECT_FALSE(result.present);
    EXPECT_EQ(t.takeOutput(), "System Reset...\n");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t.cpu().r[i], 01111 * (i + 1));
    EXPECT_EQ(t.cpu().sp(), 01000);
    EXPECT_EQ(t.cpu().pc(), 0500);
    EXPECT_EQ(t.cpu().psw, 0740);
    EXPECT_EQ(t.cpu().prefetchWord, brSelf);
    EXPECT_EQ(t.cpu().prefetchAddress, 0500);
    EXPECT_EQ(t.cpu().budget, 0);
    EXPECT_GT(t->frame.elapsedUnits, elapsed) << "the reset frame's budget still counts";
    EXPECT_EQ(t->registers.userMmu[2], 0123);
    EXPECT_EQ(t->map.userPages[2], userPage2);
    EXPECT_EQ(t->map.planeModes[2], 2);
    EXPECT_EQ(t.ramWord(0100), 0xABCD);
    EXPECT_EQ(t->memory->rom[020000], 0x5A);
    EXPECT_EQ(t->interrupts.eventFlags, eventHaltRequest);
    EXPECT_EQ(t->interrupts.PICMR, 0);
    // The same count that one idle frame leaves in elapsedUnits, as the first test shows.
    EXPECT_EQ(t->sound.timerStart, 40960000u);
    EXPECT_EQ(t->floppy->drives[0].track, 0);
    EXPECT_EQ(t->floppy->sectorIndex, 77u);
    EXPECT_EQ(t->keyboard.kbdRow, 5);
    EXPECT_EQ(t->command.monitorCommand, 'r');
    // Instructions start at even addresses, so a stop address of 1 is never reached and the
    // machine runs on.
    EXPECT_EQ(t->command.monitorAddress, 1u);

    // The held Ctrl keys, scanned, reach the keyboard matrix: left Ctrl is
    // row 2 0200, right Ctrl row 3 0200.
    runFrame(*t, keysDown({0x1D, 0x9D}));
    // No second reset: the same keys are down, but this frame's input only asks for a scan.
    EXPECT_EQ(t.takeOutput(), "");
    EXPECT_EQ(t->keyboard.keyMatrix[2], 0200);
    EXPECT_EQ(t->keyboard.keyMatrix[3], 0200);
}

TEST(Frame, KeyboardMatrixScanAndItsInterrupt) {
    struct Row {
        const char* name;
        std::initializer_list<KeyIndex> keys;
        GuestKeys guest;
        uint16_t row3;
        bool keyboardRequest;
    };
    const Row rows[] = {
        {"A scanned", {0x1E}, GuestKeys::scanMatrix, 03, true},
        {"A with the matrix held", {0x1E}, GuestKeys::holdMatrix, 0, false},
        {"nothing scanned", {}, GuestKeys::scanMatrix, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestMachine t;
        idleRom(t);
        runFrame(*t, keysDown(r.keys, r.guest));
        EXPECT_EQ(t->keyboard.keyMatrix[3], r.row3);
        // The frame interrupt is requested in the same register, so only the keyboard's bit is
        // compared.
        EXPECT_EQ((t->interrupts.PIC_IRQM >> irqKeyboard) & 1, r.keyboardRequest ? 1 : 0);
    }
}

TEST(Frame, ClockFollowsTheHostEveryFrame) {
    TestMachine t;
    idleRom(t);
    FrameInput input;
    input.localTime = LocalTime{58, 59, 23, 0, 31, 12, 1999};
    runFrame(*t, input);
    t.cpu().prefetchAddress = 1;
    // The year register holds the year less 2000 in one byte: 1999 gives -1, read as 255, and 2024
    // gives 24.
    EXPECT_EQ(t.readByte(RTCYEAR), 255);
    EXPECT_EQ(t.readByte(RTCDOW), 1);
    EXPECT_EQ(t.readByte(RTCSEC), 58);
    // Only the host's year changes and no reset comes between, so the new value can only arrive
    // with the frame.
    input.localTime.year = 2024;
    runFrame(*t, input);
    EXPECT_EQ(t.readByte(RTCYEAR), 24);
}

TEST(Frame, EndOfFramePresentsOnlyUnderTheRunCommand) {
    struct Row {
        char command;
        bool present;
        const char* output;
        char commandAfter;
    };
    // All three commands spend the whole budget; they differ in what follows. Only r presents the
    // picture, and f alone prints a line and is used up, leaving the command at 0.
    const Row rows[] = {
        {'r', true, "", 'r'},
        {'e', false, "", 'e'},
        {'f', false, "One frame done...\n", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.command);
        TestMachine t;
        idleRom(t);
        attachMonitor(*t);
        t->command.monitorCommand = r.command;
        const FrameResult result = runFrame(*t, {});
        EXPECT_EQ(result.end, FrameEnd::budgetSpent);
        EXPECT_EQ(result.present, r.present);
        EXPECT_EQ(t.takeOutput(), r.output);
        EXPECT_EQ(t->command.monitorCommand, r.commandAfter);
    }
}

TEST(Frame, AMonitorStopEndsTheCallAndTheNextCallGoesOnInsideTheFrame) {
    TestMachine t;
    t.setRomWord(0500, 0005200); // inc r0
    t.setRomWord(0502, 0005200); // inc r0
    t.setRomWord(0504, brSelf);
    resetMachine(*t);
    attachMonitor(*t);
    // The stop comes before the instruction at 0502 runs: only the first inc has been done, so r0
    // is 1.
    t->command.monitorAddress = 0502;

    FrameResult result = runFrame(*t, {});
    EXPECT_EQ(result.end, FrameEnd::monitorStop);
    EXPECT_EQ(t.cpu().pc(), 0502);
    EXPECT_EQ(t.cpu().r[0], 1);
    const int32_t budget = t.cpu().budget;
    EXPECT_GT(budget, 0);
    const uint32_t requests = t->interrupts.PIC_IRQM;

    // The prompt's reply: one instruction, then stop again.
    t->command.monitorCommand = '\n';
    // This call starts on the stop address and must get past it: it runs the second inc, which
    // makes r0 2, and stops at 0504.
    result = runFrame(*t, {});
    EXPECT_EQ(result.end, FrameEnd::monitorStop);
    EXPECT_EQ(t.cpu().pc(), 0504);
    EXPECT_EQ(t.cpu().r[0], 2);
    EXPECT_LT(t.cpu().budget, budget) << "the same frame's budget goes on";
    EXPECT_EQ(t->interrupts.PIC_IRQM, requests) << "no new frame interrupt";

    // Running on: the frame ends; the next call is a new frame.
    t->command.monitorCommand = 'r';
    t->command.monitorAddress = 1;
    result = runFrame(*t, {});
    EXPECT_EQ(result.end, FrameEnd::budgetSpent);
    EXPECT_TRUE(result.present);
    // With inFrame cleared, the next call begins a new frame instead of going on with this one.
    EXPECT_FALSE(t->frame.inFrame);
}

} // namespace

} // namespace korvalith
