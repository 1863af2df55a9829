// The frame loop: Reset, the budget and the frame interrupt, the step loop's
// own checks, and the per-frame host work (keys, title, dropped files, clock,
// presentations).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/machine/machine_fixture.h"

namespace korvalith {

namespace {

// Runs whole frames of a machine through runFrame and checks both the guest's state and the host
// work done around it. Small octal programs go into ROM, resetMachine starts them at 0500, and the
// tests then read CPU, interrupt, device and console state. Host input comes from a HostState that
// a test edits between frames, while the callbacks built by loggingHost record into a HostLog or
// read from it. ROM has to be filled before the reset, and input set before the runFrame that
// should see it. Keys stay down between calls, so a second runFrame with unchanged keys tests a
// held key.
constexpr uint16_t brSelf = 000777; // br .
// Takes two words: the target address follows the opcode, so a jump placed at 0500 needs its
// target at 0502.
constexpr uint16_t jmpAbsolute = 000137;

struct HostLog {
    int presents = 0;
    std::vector<std::string> titles;
    int untraps = 0;
    bool ctrl = false;
    LocalTime time{1, 2, 3, 4, 5, 6, 2024};
};

// The callbacks capture log by reference and the host keeps a pointer to state, so both must
// outlive the machine. The tests declare them before the TestMachine, which is therefore destroyed
// first. Capturing by reference also lets a test change log.ctrl or log.time after the machine is
// built.
MachineHost loggingHost(HostLog& log, HostState& state) {
    MachineHost host;
    host.state = &state;
    host.presentFrame = [&log] { ++log.presents; };
    host.setWindowTitle = [&log](const std::string& title) { log.titles.push_back(title); };
    host.untrapMouse = [&log] { ++log.untraps; };
    host.ctrlHeld = [&log] { return log.ctrl; };
    host.localTime = [&log] { return log.time; };
    return host;
}

void press(HostState& state, std::initializer_list<KeyIndex> keys) {
    // Clearing first makes the list the complete set of held keys: press(state, {}) releases
    // everything.
    std::memset(state.keys.liveKeys, 0, sizeof state.keys.liveKeys);
    for (KeyIndex k : keys)
        state.keys.liveKeys[k] = keyIsDown;
}

// A ROM whose firmware idles at 0500.
void idleRom(TestMachine& t) {
    // The word must be in ROM before the reset, because a reset leaves the word at 0500 already in
    // the prefetch, as the system reset test checks.
    t.setRomWord(0500, brSelf);
    resetMachine(*t);
}

TEST(FrameLoop, FrameSpendsItsBudgetAndRaisesTheFrameInterrupt) {
    TestMachine t;
    idleRom(t);
    runFrame(*t);
    // br . costs 16 ticks: the frame ends at the first boundary past zero.
    EXPECT_LT(t.cpu().budget, 0);
    // The overrun is at most one br . of 16 * 256 = 4096 budget units.
    EXPECT_GE(t.cpu().budget, -16 * 256);
    // Comparing the whole mask also shows that no other request was raised.
    EXPECT_EQ(t->interrupts.PIC_IRQM, 1 << irqFrame);
    EXPECT_EQ(t->frame.elapsedUnits, 2u * 40960000u - 40960000u);
    int32_t overrun = t.cpu().budget;
    runFrame(*t);
    // A frame adds 81920000 minus its starting budget, and that budget is 40960000 plus the
    // negative remainder of the frame before. With a remainder of -4096 the second frame adds
    // 81920000 - 40955904 = 40964096, so the overrun is carried into the elapsed time instead of
    // being lost.
    EXPECT_EQ(t->frame.elapsedUnits, 40960000u + static_cast<uint32_t>(81920000 - (40960000 + overrun)));
    EXPECT_EQ(t.cpu().pc(), 0500);
    EXPECT_EQ(t.takeOutput(), "");
}

TEST(FrameLoop, ReachingPc0210ClearsRamWord017776) {
    struct Row {
        const char* name;
        bool jumpThere;
        uint16_t expected;
    };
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
        // Written after the reset, so the pattern is in RAM when the frame starts and a zero
        // afterwards comes from the frame itself.
        t.setRamWord(017776, 0xBEEF);
        runFrame(*t);
        EXPECT_EQ(t.ramWord(017776), r.expected);
    }
}

TEST(FrameLoop, HaltAboutToBeFetchedIsReported) {
    TestMachine t;
    t.setRomWord(0500, 0);    // halt
    t.setRomWord(0170, 0600); // its vector: 0600 in HALT mode
    t.setRomWord(0172, 0400);
    t.setRomWord(0600, brSelf);
    resetMachine(*t);
    runFrame(*t);
    EXPECT_EQ(t.takeOutput(), "Warning HALT!\n");
    // 0502 is the address after the halt at 0500. The handler address comes from 0170 and the new
    // status word, 0400, from 0172.
    EXPECT_EQ(t.cpu().savedPc, 0502);
    EXPECT_EQ(t.cpu().pc(), 0600);
}

TEST(FrameLoop, SystemResetKeepsMemoryPageTablesAndDevices) {
    HostLog log;
    HostState state;
    state.keys.keyboardCaptured = true;
    TestMachine t(loggingHost(log, state));
    idleRom(t);
    runFrame(*t);
    t.takeOutput();

    // State a reset must not touch.
    for (int i = 0; i < 6; ++i)
        t.cpu().r[i] = static_cast<uint16_t>(01111 * (i + 1));
    // The write to 0161224 shows up below as userMmu[2], with userPages[2] and planeModes[2]
    // following from it. The page pointer is saved after this write so that the comparison covers
    // the remapped page.
    t.setMode(true);
    t.writeWord(0161224, 0123);
    t.setRamWord(0100, 0xABCD);
    t->memory->rom[020000] = 0x5A;
    t->interrupts.eventFlags = eventHaltRequest;
    t->interrupts.PICMR = 0;
    t->floppy->drives[0].track = 33;
    t->floppy->sectorIndex = 77;
    t->keyboard.kbdRow = 5;
    t->frame.frameDelay = 0;
    PagePointer userPage2 = t->map.userPages[2];
    // The program counter, status word and monitor command get values unlike those expected after
    // the reset, so the checks cannot pass on leftovers.
    t.cpu().pc() = 04000;
    t.cpu().psw = 0;
    t->monitor.monitorCommand = 'v';

    press(state, {leftCtrlKey, rightCtrlKey});
    runFrame(*t);
    EXPECT_EQ(t.takeOutput(), "System Reset...\n");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t.cpu().r[i], 01111 * (i + 1));
    EXPECT_EQ(t.cpu().sp(), 01000);
    EXPECT_EQ(t.cpu().pc(), 0500);
    EXPECT_EQ(t.cpu().psw, 0740);
    EXPECT_EQ(t.cpu().prefetchWord, brSelf);
    EXPECT_EQ(t.cpu().prefetchAddress, 0500);
    // The budget is exactly zero, not a negative remainder like the one an ordinary frame leaves.
    EXPECT_EQ(t.cpu().budget, 0);
    EXPECT_EQ(t->registers.userMmu[2], 0123);
    EXPECT_EQ(t->map.userPages[2], userPage2);
    EXPECT_EQ(t->map.planeModes[2], 2);
    EXPECT_EQ(t.ramWord(0100), 0xABCD);
    EXPECT_EQ(t->memory->rom[020000], 0x5A);
    EXPECT_EQ(t->interrupts.eventFlags, eventHaltRequest);
    EXPECT_EQ(t->interrupts.PICMR, 0);
    // Equals the units elapsed after one ordinary frame, which is what had run before the reset.
    EXPECT_EQ(t->interrupts.timerStart, 40960000u);
    // The floppy is reset in part: the track goes from 33 back to 0 while sectorIndex keeps its
    // 77.
    EXPECT_EQ(t->floppy->drives[0].track, 0);
    EXPECT_EQ(t->floppy->sectorIndex, 77u);
    EXPECT_EQ(t->keyboard.kbdRow, 5);
    EXPECT_EQ(t->monitor.monitorCommand, 'r');
    // An odd address, where no instruction can start, so it does not match a program counter.
    EXPECT_EQ(t->monitor.monitorAddress, 1u);

    // Keeping both keys held resets no more.
    runFrame(*t);
    EXPECT_EQ(t.takeOutput(), "");
    // The held Ctrl keys reach the keyboard matrix: left Ctrl is row 2 0200,
    // right Ctrl row 3 0200.
    EXPECT_EQ(t->keyboard.keyMatrix[2], 0200);
    EXPECT_EQ(t->keyboard.keyMatrix[3], 0200);
}

// Covers the step of one in both directions, the floor at 0, where the unsigned count must not
// wrap, and the console line printed even when the value stays put. Code 0x49 is the one keypad 9
// shares with Page Up apart from the extended prefix, so the last row shows that the two are told
// apart.
TEST(FrameLoop, FrameDelayKeys) {
    struct Row {
        const char* name;
        uint32_t delayBefore;
        KeyIndex key;
        uint32_t delayAfter;
        const char* output;
    };
    const Row rows[] = {
        {"Page Up", 0, pageUpKey, 1, "Frame Delay = 1\n"},
        {"Page Up again", 4, pageUpKey, 5, "Frame Delay = 5\n"},
        {"Page Down", 2, pageDownKey, 1, "Frame Delay = 1\n"},
        {"Page Down at 0 stays and still prints", 0, pageDownKey, 0, "Frame Delay = 0\n"},
        {"keypad 9 is not Page Up", 0, 0x49, 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HostLog log;
        HostState state;
        state.keys.keyboardCaptured = true;
        TestMachine t(loggingHost(log, state));
        idleRom(t);
        t->frame.frameDelay = r.delayBefore;
        press(state, {r.key});
        runFrame(*t);
        EXPECT_EQ(t->frame.frameDelay, r.delayAfter);
        EXPECT_EQ(t.takeOutput(), r.output);
        // Held, the key does nothing more.
        runFrame(*t);
        EXPECT_EQ(t->frame.frameDelay, r.delayAfter);
        EXPECT_EQ(t.takeOutput(), "");
    }
}

TEST(FrameLoop, FrameDelayRepeatsThePresentation) {
    HostLog log;
    HostState state;
    TestMachine t(loggingHost(log, state));
    idleRom(t);
    t->frame.frameDelay = 2;
    runFrame(*t);
    EXPECT_EQ(log.presents, 1) << "nothing owed before the first frame";
    runFrame(*t);
    // With frameDelay 2 a frame after the first adds three presentations, its own and two repeats,
    // giving 1, 4 and 7.
    EXPECT_EQ(log.presents, 4);
    runFrame(*t);
    EXPECT_EQ(log.presents, 7);
}

TEST(FrameLoop, MonitorFrameCommandSkipsThePresentation) {
    HostLog log;
    HostState state;
    TestMachine t(loggingHost(log, state));
    idleRom(t);
    t->monitor.monitorCommand = 'f';
    runFrame(*t);
    EXPECT_EQ(t.takeOutput(), "One frame done...\n");
    // The command is used up by the frame it asked for. The zero it leaves behind is what keeps
    // the next frame from presenting.
    EXPECT_EQ(t->monitor.monitorCommand, 0);
    EXPECT_EQ(log.presents, 0);
    runFrame(*t);
    EXPECT_EQ(log.presents, 0) << "a stopped monitor presents nothing";
}

TEST(FrameLoop, KeyboardMatrixScanAndItsInterrupt) {
    struct Row {
        const char* name;
        // An initializer_list does not own its elements. They live as long as rows because the
        // table is brace-initialised in place; a copied Row would not extend their life.
        std::initializer_list<KeyIndex> keys;
        uint16_t row3;
        bool keyboardRequest;
    };
    const Row rows[] = {
        {"A alone", {0x1E}, 03, true},
        {"A with Left Windows + M held", {0x1E, leftWindowsKey, mKey}, 0, false},
        {"A with Left Windows + F held", {0x1E, leftWindowsKey, fKey}, 0, false},
        {"A with Left Shift + Print Screen", {0x1E, leftShiftKey, printScreenKey}, 0, false},
        {"A with Left Windows alone", {0x1E, leftWindowsKey}, 03, true},
        {"nothing", {}, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HostLog log;
        HostState state;
        state.keys.keyboardCaptured = true;
        TestMachine t(loggingHost(log, state));
        idleRom(t);
        press(state, r.keys);
        runFrame(*t);
        EXPECT_EQ(t->keyboard.keyMatrix[3], r.row3);
        // The keyboard bit is picked out by shifting, since the frame interrupt sets its own bit
        // in the same mask.
        EXPECT_EQ((t->interrupts.PIC_IRQM >> irqKeyboard) & 1, r.keyboardRequest ? 1 : 0);
    }
}

// With the focus these two keys would give row 3 the value 03 and raise the delay to 1.
TEST(FrameLoop, KeysReadAsUpWithoutTheFocus) {
    HostLog log;
    HostState state;
    state.keys.keyboardCaptured = false;
    TestMachine t(loggingHost(log, state));
    idleRom(t);
    press(state, {0x1E, pageUpKey});
    runFrame(*t);
    EXPECT_EQ(t->keyboard.keyMatrix[3], 0);
    EXPECT_EQ(t->frame.frameDelay, 0u);
}

TEST(FrameLoop, MouseReleaseAndTitle) {
    HostLog log;
    HostState state;
    state.keys.keyboardCaptured = true;
    TestMachine t(loggingHost(log, state));
    idleRom(t);
    state.mouse.mouseTrapped = true;
    runFrame(*t);
    ASSERT_EQ(log.titles.size(), 1u);
    EXPECT_EQ(log.titles[0], "Korvalith v0.15d - \"Союз-Неон ПК-11/16\" - [MMB or LWin+M to untrap mouse]");
    runFrame(*t);
    EXPECT_EQ(log.titles.size(), 1u) << "the title changes only with the trap";

    press(state, {leftWindowsKey, mKey});
    runFrame(*t);
    EXPECT_FALSE(state.mouse.mouseTrapped);
    EXPECT_EQ(log.untraps, 1);
    runFrame(*t);
    // Checked after a further frame, so the title may follow the release by one frame.
    ASSERT_EQ(log.titles.size(), 2u);
    EXPECT_EQ(log.titles[1], "Korvalith v0.15d - \"Союз-Неон ПК-11/16\"");

    // The middle button releases a trapped mouse.
    press(state, {});
    // The key chord cleared the trap, so it is set again here. The keys were let go first, leaving
    // the middle button as the cause of this release.
    state.mouse.mouseTrapped = true;
    state.mouse.lastRawButtonFlags = rawMiddleButtonDown;
    runFrame(*t);
    EXPECT_FALSE(state.mouse.mouseTrapped);
    EXPECT_EQ(log.untraps, 2);
}

TEST(FrameLoop, DroppedFileGoesToTheDriveCtrlChooses) {
    std::filesystem::path file = std::filesystem::temp_directory_path() / "korvalith_drop_test.dsk";
    {
        // The inner block closes the stream, so the seven bytes are on disk before a machine opens
        // the file.
        std::ofstream out(file, std::ios::binary);
        out << "DROPPED";
    }
    struct Row {
        bool ctrl;
        int drive;
    };
    for (const Row r : {Row{true, 1}, Row{false, 0}}) {
        SCOPED_TRACE(r.ctrl);
        HostLog log;
        HostState state;
        TestMachine t(loggingHost(log, state));
        idleRom(t);
        log.ctrl = r.ctrl;
        state.dropped.droppedFilePending = true;
        state.dropped.droppedFileName = file.string();
        runFrame(*t);
        EXPECT_FALSE(state.dropped.droppedFilePending);
        EXPECT_EQ(t.takeOutput(),
                  "Open Disk Image: " + file.string() + "\nDisk Image " + file.string() + " is 7 bytes, not 819200\n");
        EXPECT_EQ(t->floppy->diskImages[r.drive][0], 'D');
        // Index 7 is the first byte past the file's data, and it reads 0377 rather than zero. The
        // other drive's image still starts with 0, which shows that the file went to one drive.
        EXPECT_EQ(t->floppy->diskImages[r.drive][7], 0377);
        EXPECT_EQ(t->floppy->diskImages[1 - r.drive][0], 0);
    }
    std::filesystem::remove(file);
}

TEST(FrameLoop, ClockFollowsTheHostEveryFrame) {
    HostLog log;
    HostState state;
    TestMachine t(loggingHost(log, state));
    idleRom(t);
    log.time = LocalTime{58, 59, 23, 0, 31, 12, 1999};
    runFrame(*t);
    t.cpu().prefetchAddress = 1;
    // The year is kept as a byte counted from 2000: 1999 gives -1, which reads as 255, and 2024
    // gives 24. The 0 between hour and day in LocalTime reads back as 1 in RTCDOW.
    EXPECT_EQ(t.readByte(RTCYEAR), 255);
    EXPECT_EQ(t.readByte(RTCDOW), 1);
    EXPECT_EQ(t.readByte(RTCSEC), 58);
    log.time.year = 2024;
    runFrame(*t);
    EXPECT_EQ(t.readByte(RTCYEAR), 24);
}

} // namespace

} // namespace korvalith
