// The host's side of a frame on a real machine: the frame delay and its
// presentations, the title and the mouse trap, a dropped disk image, the
// hot-keys and what the guest keys leave to the machine, the monitor's
// prompts inside a frame.
#include "host/host_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "host/emulated_clock.h"
#include "host/host_state_file.h"
#include "debug/monitor.h"
#include "host/mouse_trap.h"
#include "tests/support/recording_front_end.h"

namespace korvalith {

namespace {

constexpr uint16_t brSelf = 000777; // br .

// A machine whose firmware idles at 0500, and a host loop around it with a
// recording front end, the keyboard focus and a fixed local time.
struct HostRig {
    // `console`: where the console's text goes; null keeps it for output().
    explicit HostRig(FILE* console = nullptr) {
        machine = createMachine(console);
        machine->memory->rom[0500] = brSelf & 0377;
        machine->memory->rom[0501] = brSelf >> 8;
        resetMachine(*machine);
        input.keys.keyboardCaptured = true;
        loop = std::make_unique<HostLoop>(HostLoop{*machine, input, frontEnd, monitor});
        loop->localTime = [] { return LocalTime{1, 2, 3, 4, 5, 6, 2024}; };
    }
    // The host's keys become these, pressed in this order.
    void hold(std::initializer_list<KeyIndex> keys) {
        recordKeysHeld(input.keys, std::span<const KeyIndex>(keys.begin(), keys.size()));
    }
    HostFrameEnd frame() { return runHostFrame(*loop); }
    // Frames until the snapshots show the keys as held (one press a frame).
    HostFrameEnd framesUntilSettled() {
        HostFrameEnd end = frame();
        while (end == HostFrameEnd::frameDone && !keyChangesSettled(input.keys))
            end = frame();
        return end;
    }
    std::string output() { return machine->console.take(); }

    std::unique_ptr<Machine> machine;
    HostState input;
    RecordingFrontEnd frontEnd;
    MonitorConsole monitor;
    std::unique_ptr<HostLoop> loop;
};

TEST(HostFrame, FrameDelayKeys) {
    struct Row {
        const char* name;
        uint32_t delayBefore;
        KeyIndex key;
        uint32_t delayAfter;
        const char* output;
        std::vector<std::string> messages; // on the screen
    };
    const Row rows[] = {
        {"Page Up", 0, pageUpKey, 1, "Frame Delay = 1\n", {"Frame delay 1"}},
        {"Page Up again", 4, pageUpKey, 5, "Frame Delay = 5\n", {"Frame delay 5"}},
        {"Page Down", 2, pageDownKey, 1, "Frame Delay = 1\n", {"Frame delay 1"}},
        {"Page Down at 0 stays and still prints",
         0,
         pageDownKey,
         0,
         "Frame Delay = 0\n",
         {"Frame delay 0 (every frame shown once)"}},
        {"keypad 9 is not Page Up", 0, 0x49, 0, "", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HostRig rig;
        rig.loop->frame.frameDelay = r.delayBefore;
        rig.hold({r.key});
        rig.frame();
        EXPECT_EQ(rig.loop->frame.frameDelay, r.delayAfter);
        EXPECT_EQ(rig.output(), r.output);
        EXPECT_EQ(rig.frontEnd.messages, r.messages);
        // Held, the key does nothing more.
        rig.frame();
        EXPECT_EQ(rig.loop->frame.frameDelay, r.delayAfter);
        EXPECT_EQ(rig.output(), "");
        EXPECT_EQ(rig.frontEnd.messages, r.messages);
    }
}

TEST(HostFrame, FrameDelayRepeatsThePresentation) {
    HostRig rig;
    rig.loop->frame.frameDelay = 2;
    rig.frame();
    EXPECT_EQ(rig.frontEnd.presents, 1) << "nothing owed before the first frame";
    rig.frame();
    EXPECT_EQ(rig.frontEnd.presents, 4);
    rig.frame();
    EXPECT_EQ(rig.frontEnd.presents, 7);
}

TEST(HostFrame, KeysReadAsUpWithoutTheFocus) {
    HostRig rig;
    rig.input.keys.keyboardCaptured = false;
    rig.hold({0x1E, pageUpKey});
    rig.frame();
    EXPECT_EQ(rig.machine->keyboard.keyMatrix[3], 0);
    EXPECT_EQ(rig.loop->frame.frameDelay, 0u);
}

// A key pressed while a host chord is held does not reach the matrix; the
// chord's own keys came through before it, one a frame.
TEST(HostFrame, HostChordsHoldTheKeyboardMatrix) {
    struct Row {
        const char* name;
        std::initializer_list<KeyIndex> chord;
        uint16_t row3;
        bool keyboardRequest;
    };
    const Row rows[] = {
        {"A alone", {}, 03, true},
        {"A with Left Windows + M held", {leftWindowsKey, mKey}, 0, false},
        {"A with Left Windows + F held", {leftWindowsKey, fKey}, 0, false},
        {"A with Left Shift + Print Screen", {leftShiftKey, printScreenKey}, 0, false},
        {"A with Left Windows alone", {leftWindowsKey}, 03, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HostRig rig;
        rig.hold(r.chord);
        rig.framesUntilSettled();
        rig.machine->interrupts.PIC_IRQM = 0;
        std::vector<KeyIndex> keys(r.chord);
        keys.push_back(0x1E);
        recordKeysHeld(rig.input.keys, keys);
        rig.frame();
        EXPECT_TRUE(keyChangesSettled(rig.input.keys));
        EXPECT_EQ(rig.machine->keyboard.keyMatrix[3], r.row3);
        EXPECT_EQ((rig.machine->interrupts.PIC_IRQM >> irqKeyboard) & 1, r.keyboardRequest ? 1 : 0);
    }
}

TEST(HostFrame, HotKeysReachTheFrontEndOnce) {
    HostRig rig;
    rig.hold({leftShiftKey, printScreenKey});
    rig.framesUntilSettled();
    rig.frame();
    EXPECT_EQ(rig.frontEnd.hotKeys, std::vector<HostHotKeyAction>{HostHotKeyAction::takeScreenshot});
    rig.hold({deleteKey});
    rig.framesUntilSettled();
    rig.frame();
    EXPECT_EQ(rig.frontEnd.modeCycles, 1);
}

// Both Ctrl keys pressed together come through one a frame: the second
// resets. A press made in the same frame is not lost to the reset: it comes
// in the frame after it.
TEST(HostFrame, BothCtrlKeysResetOnceAndSkipTheRestOfTheFrame) {
    HostRig rig;
    rig.frame();
    rig.output();
    const int presents = rig.frontEnd.presents;
    rig.hold({leftCtrlKey, rightCtrlKey, pageUpKey});
    EXPECT_EQ(rig.frame(), HostFrameEnd::frameDone);
    EXPECT_EQ(rig.output(), "");
    EXPECT_EQ(rig.frontEnd.presents, presents + 1);
    EXPECT_EQ(rig.frame(), HostFrameEnd::frameDone);
    EXPECT_EQ(rig.output(), "System Reset...\n");
    EXPECT_EQ(rig.frontEnd.presents, presents + 1) << "a reset frame is not presented";
    EXPECT_EQ(rig.loop->frame.framesRun, 3u);
    EXPECT_EQ(rig.frame(), HostFrameEnd::frameDone);
    EXPECT_EQ(rig.output(), "Frame Delay = 1\n");
    // Held, the keys reach the matrix and reset no more.
    rig.frame();
    EXPECT_EQ(rig.output(), "");
    EXPECT_EQ(rig.machine->keyboard.keyMatrix[2], 0200);
    EXPECT_EQ(rig.machine->keyboard.keyMatrix[3], 0200);
}

TEST(HostFrame, MouseReleaseAndTitle) {
    HostRig rig;
    rig.input.mouse.mouseTrapped = true;
    rig.frame();
    ASSERT_EQ(rig.frontEnd.titles.size(), 1u);
    EXPECT_EQ(rig.frontEnd.titles[0],
              "Korvalith v" KORVALITH_VERSION_TEXT " - \"Союз-Неон ПК-11/16\" - [MMB or LWin+M to untrap mouse]");
    rig.frame();
    EXPECT_EQ(rig.frontEnd.titles.size(), 1u) << "the title changes only with the trap";

    rig.hold({leftWindowsKey, mKey});
    rig.framesUntilSettled();
    EXPECT_FALSE(rig.input.mouse.mouseTrapped);
    EXPECT_EQ(rig.frontEnd.mouseReleases, 1);
    rig.frame();
    ASSERT_EQ(rig.frontEnd.titles.size(), 2u);
    EXPECT_EQ(rig.frontEnd.titles[1], "Korvalith v" KORVALITH_VERSION_TEXT " - \"Союз-Неон ПК-11/16\"");

    // The middle button releases a trapped mouse.
    rig.hold({});
    rig.input.mouse.mouseTrapped = true;
    rig.input.mouse.lastRawButtonFlags = mouseMiddleDown;
    rig.frame();
    EXPECT_FALSE(rig.input.mouse.mouseTrapped);
    EXPECT_EQ(rig.frontEnd.mouseReleases, 2);
}

TEST(HostFrame, TheMachineSeesTheMouseOfTheFrame) {
    HostRig rig;
    rig.input.mouse.mouseTrapped = true;
    rig.input.mouse.mouseButtons = mouseLeftButton;
    rig.input.mouse.mouseSumX = 1000;
    rig.frame();
    EXPECT_TRUE(rig.machine->ppi.mouse.trapped);
    EXPECT_EQ(rig.machine->ppi.mouse.buttons, mouseLeftButton);
    EXPECT_EQ(rig.machine->ppi.mouse.sumX, 1000);
}

TEST(HostFrame, DroppedFileGoesToTheDriveCtrlChooses) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("korvalith_drop_" + std::to_string(::getpid()) + ".dsk");
    std::ofstream(file, std::ios::binary) << "DROPPED";
    struct Row {
        bool ctrl;
        int drive;
        const char* label;
    };
    for (const Row r : {Row{true, 1, "Drive 1 (Work)"}, Row{false, 0, "Drive 0 (System)"}}) {
        SCOPED_TRACE(r.ctrl);
        HostRig rig;
        rig.frontEnd.ctrl = r.ctrl;
        rig.input.dropped.droppedFilePending = true;
        rig.input.dropped.droppedFileName = file.string();
        rig.frame();
        EXPECT_FALSE(rig.input.dropped.droppedFilePending);
        EXPECT_EQ(rig.output().rfind("Open Disk Image: " + file.string() + "\n", 0), 0u);
        EXPECT_EQ(rig.machine->floppy->diskImages[r.drive][0], 'D');
        EXPECT_EQ(rig.machine->floppy->diskImages[r.drive][7], 0377);
        EXPECT_EQ(rig.machine->floppy->diskImages[1 - r.drive][0], 0);
        EXPECT_EQ(rig.frontEnd.messages, std::vector<std::string>{"Disk image " + file.string() + " in " + r.label});
    }
    // A name that reads as nothing is said so on the screen too.
    HostRig rig;
    const std::string missing = file.string() + ".missing";
    rig.input.dropped.droppedFilePending = true;
    rig.input.dropped.droppedFileName = missing;
    rig.frame();
    EXPECT_EQ(rig.frontEnd.messages,
              std::vector<std::string>{"Can't read the disk image " + missing + " for Drive 0 (System)"});
    std::filesystem::remove(file);
}

TEST(HostFrame, MonitorPromptsAreServedInsideTheFrame) {
    HostRig rig;
    attachMonitor(*rig.machine);
    rig.machine->command.monitorCommand = 'v';
    // Two single steps, then run to the end of the frame.
    const std::string replies = "\n\nf 0\n";
    rig.monitor = textConsole(replies);
    EXPECT_EQ(rig.frame(), HostFrameEnd::frameDone);
    const std::string out = rig.output();
    size_t prompts = 0;
    for (size_t at = out.find("HALT MMU: "); at != std::string::npos; at = out.find("HALT MMU: ", at + 1))
        ++prompts;
    EXPECT_EQ(prompts, 3u);
    EXPECT_EQ(out.substr(out.size() - 18), "One frame done...\n");
    EXPECT_EQ(rig.frontEnd.presents, 3) << "each prompt shows the picture; the 'f' frame is not presented";
    EXPECT_EQ(rig.loop->frame.framesRun, 1u);
    // The next frame stops at its first boundary, and the input has ended.
    EXPECT_EQ(rig.frame(), HostFrameEnd::monitorInputEnded);
}

// A console whose lines come through a pipe, as from a user's shell.
struct PipedConsole {
    PipedConsole() {
        EXPECT_EQ(pipe(ends), 0);
        console.descriptor = ends[0];
        console.input.more = true;
        console.echo = true;
        console.breakInAllowed = true;
    }
    ~PipedConsole() {
        close(ends[0]);
        if (ends[1] >= 0)
            close(ends[1]);
    }
    void type(const std::string& text) { EXPECT_EQ(write(ends[1], text.data(), text.size()), ssize_t(text.size())); }
    void hangUp() {
        close(ends[1]);
        ends[1] = -1;
    }
    int ends[2] = {-1, -1};
    MonitorConsole console;
};

// A host loop whose machine stops at the prompt before its first
// instruction, on a piped console.
struct PromptRig : HostRig {
    PromptRig() {
        monitor = std::move(piped.console);
        attachMonitor(*machine);
        requestMonitorStop(*machine, nullptr);
    }
    PipedConsole piped;
};

// While the prompt waits the front end keeps its window alive, refresh by
// refresh, and a line typed in the meantime is answered as it comes.
TEST(HostFrame, ThePromptKeepsTheWindowAliveWhileItWaits) {
    PromptRig rig;
    rig.frontEnd.onIdle = [&](int idle) {
        if (idle == 3)
            rig.piped.type("x r\n");
        if (idle == 6)
            rig.piped.type("q\n");
    };
    EXPECT_EQ(rig.frame(), HostFrameEnd::quit);
    EXPECT_GE(rig.frontEnd.idles, 6);
    const std::string out = rig.output();
    EXPECT_NE(out.find("Monitor: ? lists the commands, q ends the session\n> x r\nR0=0000 (000000)"), std::string::npos)
        << out;
    EXPECT_EQ(out.substr(out.size() - 4), "> q\n");
    EXPECT_EQ(rig.frontEnd.presents, 1) << "the prompt shows the picture once; the waits keep it shown";
}

TEST(HostFrame, ThePromptFreesATrappedMouse) {
    PromptRig rig;
    rig.input.mouse.mouseTrapped = true;
    rig.loop->frame.titleShowsTrap = true;
    rig.piped.type("q\n");
    EXPECT_EQ(rig.frame(), HostFrameEnd::quit);
    EXPECT_FALSE(rig.input.mouse.mouseTrapped);
    EXPECT_EQ(rig.frontEnd.mouseReleases, 1);
    ASSERT_FALSE(rig.frontEnd.titles.empty());
    EXPECT_EQ(rig.frontEnd.titles.back(), windowTitle(false));
}

TEST(HostFrame, ACloseRequestAtThePromptEndsTheRun) {
    PromptRig rig;
    rig.frontEnd.onIdle = [&](int idle) { rig.frontEnd.quit = idle == 2; };
    EXPECT_EQ(rig.frame(), HostFrameEnd::quit);
    EXPECT_EQ(rig.frontEnd.idles, 2);
}

TEST(HostFrame, TheEndOfAPipedConsoleEndsTheRun) {
    PromptRig rig;
    rig.piped.type("t 2\nx 1");
    rig.piped.hangUp();
    EXPECT_EQ(rig.frame(), HostFrameEnd::monitorInputEnded);
    const std::string out = rig.output();
    EXPECT_NE(out.find("> t 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("> x 1\nh:0000 (000000)"), std::string::npos) << "a last line without its line feed: " << out;
    EXPECT_EQ(rig.machine->cpu.pc(), 0500) << "br . twice";
}

// The break-in hot-key stops the machine at the first boundary of the frame
// it is seen in, where the console can take replies; elsewhere it says why
// it cannot.
TEST(HostFrame, TheBreakInHotKey) {
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        HostRig rig;
        attachMonitor(*rig.machine);
        rig.monitor = textConsole("");
        rig.monitor.breakInAllowed = allowed;
        rig.frame();
        rig.output();
        rig.hold({leftWindowsKey, dKey});
        const HostFrameEnd end = rig.framesUntilSettled();
        const std::string out = rig.output();
        if (allowed) {
            EXPECT_EQ(end, HostFrameEnd::monitorInputEnded);
            EXPECT_EQ(out.rfind("Stopped by Left Windows + D\nHALT MMU: ", 0), 0u) << out;
            // br . costs 16 ticks: at most that much of the last frame's
            // overrun is taken from the new budget.
            EXPECT_GE(rig.machine->cpu.budget, (160000 - 16) * 256) << "at the frame's first boundary";
        } else {
            EXPECT_EQ(end, HostFrameEnd::frameDone);
            EXPECT_EQ(out,
                      "Break-in needs the monitor's console: start korvalith from a terminal, or with --monitor\n");
        }
        EXPECT_TRUE(rig.frontEnd.hotKeys.empty()) << "the front end does not see it";
    }
}

// A console whose stream takes no more ends the run where the host flushes
// it: at the end of a frame, or before a prompt is read (nobody would see
// the prompt). A frame that prints nothing writes nothing and goes on.
TEST(HostFrame, AConsoleThatTakesNoMoreEndsTheRun) {
    struct Row {
        const char* name;
        std::initializer_list<KeyIndex> keys;
        bool monitor;
    };
    const Row rows[] = {
        {"a frame that prints (System Reset)", {leftCtrlKey, rightCtrlKey}, false},
        {"a prompt", {}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FILE* full = std::fopen("/dev/full", "w");
        ASSERT_NE(full, nullptr);
        {
            HostRig rig(full);
            EXPECT_EQ(rig.frame(), HostFrameEnd::frameDone) << "a quiet frame";
            if (r.monitor)
                attachMonitor(*rig.machine);
            else
                rig.machine->monitor.reset();
            rig.machine->command.monitorCommand = 'v';
            const std::string replies = "\n\n";
            rig.monitor = textConsole(replies);
            rig.hold(r.keys);
            EXPECT_EQ(rig.framesUntilSettled(), HostFrameEnd::consoleFailed);
            EXPECT_EQ(rig.machine->console.writeFailure(), "No space left on device");
            EXPECT_EQ(rig.monitor.input.position, 0u) << "no reply is read for a prompt nobody saw";
        }
        std::fclose(full);
    }
}

TEST(HostFrame, ACloseRequestEndsTheRunAfterThePresentation) {
    HostRig rig;
    rig.frontEnd.quit = true;
    EXPECT_EQ(rig.frame(), HostFrameEnd::quit);
}

} // namespace

} // namespace korvalith

namespace korvalith {

namespace {

// The emulated clock moves on by one frame a frame, 50 to the second, and
// not when a frame goes on after a prompt.
TEST(HostFrame, TheEmulatedClockRunsWithTheFrames) {
    HostRig rig;
    std::string error;
    rig.loop->frame.clockFrame = parseClockStart("2024-12-31 23:59:59", error);
    rig.loop->localTime = [] {
        ADD_FAILURE() << "the host's clock was asked for";
        return LocalTime{};
    };
    const ClockRegisters& clock = rig.machine->registers.clock;
    for (int f = 0; f < 50; ++f)
        rig.frame();
    EXPECT_EQ(clock.seconds, 59) << "the 50th frame is still in the first second";
    EXPECT_EQ(clock.year, 24);
    rig.frame();
    EXPECT_EQ(clock.seconds, 0);
    EXPECT_EQ(clock.minutes, 0);
    EXPECT_EQ(clock.hours, 0);
    EXPECT_EQ(clock.dayOfMonth, 1);
    EXPECT_EQ(clock.month, 1);
    EXPECT_EQ(clock.year, 25);
    EXPECT_EQ(clock.dayOfWeek, 4) << "2025-01-01 is a Wednesday: 3 + 1";
    EXPECT_EQ(*rig.loop->frame.clockFrame, *parseClockStart("2025-01-01 00:00:00", error) + 1);

    // A frame that stops at the prompt twice takes one frame of the clock.
    attachMonitor(*rig.machine);
    rig.machine->command.monitorCommand = 'v';
    rig.monitor.input.text = "\n\nr 10000\n";
    const uint64_t before = *rig.loop->frame.clockFrame;
    rig.frame();
    EXPECT_EQ(*rig.loop->frame.clockFrame, before + 1);
}

// Left Windows + S and L save and load the quick slot, at the frame's
// boundary; without a slot they do nothing; a slot that cannot be read says
// so and the machine runs on as it was.
TEST(HostFrame, TheQuickSlotKeys) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("quick_" + std::to_string(::getpid()));
    const std::string slot = (folder / "korvalith" / "quick.state").string();
    HostRig rig;
    rig.hold({leftWindowsKey, sKey});
    rig.framesUntilSettled();
    EXPECT_EQ(rig.output(), "") << "no slot: nothing happens";
    EXPECT_TRUE(rig.frontEnd.hotKeys.empty()) << "the quick slot is never the front end's";

    rig.loop->quickSlot = slot;
    rig.hold({leftWindowsKey, lKey});
    rig.framesUntilSettled();
    EXPECT_EQ(rig.output(), "Can't load the state " + slot + ": No such file or directory\n");
    EXPECT_EQ(rig.frontEnd.messages,
              std::vector<std::string>{"Can't load the state " + slot + ": No such file or directory"});

    rig.hold({});
    rig.framesUntilSettled();
    rig.machine->cpu.r[3] = 01234;
    rig.hold({leftWindowsKey, sKey});
    rig.framesUntilSettled();
    EXPECT_EQ(rig.output(), "State saved to " + slot + "\n") << "the folder is made";
    rig.machine->cpu.r[3] = 0;
    rig.hold({});
    rig.framesUntilSettled();
    rig.hold({leftWindowsKey, lKey});
    rig.framesUntilSettled();
    EXPECT_EQ(rig.output(), "State loaded from " + slot + "\n");
    EXPECT_EQ(rig.machine->cpu.r[3], 01234);
    const std::vector<std::string> messages = {"Can't load the state " + slot + ": No such file or directory",
                                               "State saved to " + slot, "State loaded from " + slot};
    EXPECT_EQ(rig.frontEnd.messages, messages);
    EXPECT_TRUE(rig.input.keys.liveKeys[lKey]) << "the host's keys stay the user's";
    std::filesystem::remove_all(folder);
}

// Left Windows + Backspace held: each frame of the host goes back one frame
// of the machine instead of running one, and says how much history is
// left; at its end it says so; let go, the frames run on from there. The
// emulated clock goes back with the frames.
TEST(HostFrame, TheRewindGoesBackAFrameEachFrameWhileHeld) {
    HostRig rig;
    History history;
    rig.loop->history = &history;
    rig.loop->frame.clockFrame = 1000;
    startHistory(history, *rig.machine);
    std::vector<uint64_t> ended; // the machine's time base at each frame's end
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(rig.frame(), HostFrameEnd::frameDone);
        ended.push_back(rig.machine->frame.elapsedUnits);
    }
    rig.hold({leftWindowsKey});
    ASSERT_EQ(rig.framesUntilSettled(), HostFrameEnd::frameDone); // Left Windows alone: a frame runs
    ended.push_back(rig.machine->frame.elapsedUnits);
    rig.hold({leftWindowsKey, backspaceKey});
    const uint64_t framesRun = rig.loop->frame.framesRun;
    rig.frontEnd.messages.clear();
    for (size_t back = 1; back < ended.size(); ++back) {
        SCOPED_TRACE("back " + std::to_string(back));
        ASSERT_EQ(rig.frame(), HostFrameEnd::frameDone);
        EXPECT_EQ(rig.machine->frame.elapsedUnits, ended[ended.size() - 1 - back]);
        EXPECT_EQ(rig.loop->frame.framesRun, framesRun + back);
        EXPECT_EQ(*rig.loop->frame.clockFrame, 1000 + ended.size() - back);
        ASSERT_FALSE(rig.frontEnd.messages.empty());
        EXPECT_EQ(rig.frontEnd.messages.back().rfind("Rewind: ", 0), 0u) << rig.frontEnd.messages.back();
    }
    // Back to the start, where the history began; there it ends.
    ASSERT_EQ(rig.frame(), HostFrameEnd::frameDone);
    EXPECT_EQ(rig.machine->frame.elapsedUnits, 0u);
    EXPECT_EQ(rig.frontEnd.messages.back(), "Rewind: 0.0 s of history left");
    ASSERT_EQ(rig.frame(), HostFrameEnd::frameDone);
    EXPECT_EQ(rig.frontEnd.messages.back(), "Rewind: the history ends here");
    EXPECT_EQ(rig.machine->frame.elapsedUnits, 0u);
    rig.hold({});
    rig.framesUntilSettled();
    EXPECT_GT(rig.machine->frame.elapsedUnits, 0u);
}

// The quick slot is an output like any other: a FIFO (or any other thing
// but a regular file) at its name is refused, on the console and the
// screen, and stays.
TEST(HostFrame, TheQuickSlotNeverReplacesWhatIsNotAFile) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("quick_fifo_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string slot = (folder / "quick.state").string();
    ASSERT_EQ(::mkfifo(slot.c_str(), 0644), 0);
    HostRig rig;
    rig.loop->quickSlot = slot;
    rig.hold({leftWindowsKey, sKey});
    rig.framesUntilSettled();
    const std::string refusal = "Can't save the state " + slot + ": the name is a FIFO, not a regular file";
    EXPECT_EQ(rig.output(), refusal + "\n");
    EXPECT_EQ(rig.frontEnd.messages, std::vector<std::string>{refusal});
    EXPECT_TRUE(std::filesystem::is_fifo(slot));
    std::filesystem::remove_all(folder);
}

// A writable drive whose file takes no more writes says so once on the
// console and once on the screen, after the frame whose write it refused;
// the write is one of the run's lost ones.
TEST(HostFrame, AWriteTheFileRefusesIsShownOnce) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("drive_gone_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string image = (folder / "a.dsk").string();
    std::ofstream(image, std::ios::binary) << std::string(diskImageSize, 'a');
    HostRig rig;
    DiskDrives drives;
    rig.loop->drives = &drives;
    rig.machine->floppy->keepsWrites[0] = true;
    loadDrive(drives, *rig.machine, 0, image);
    rig.output();
    std::filesystem::remove(image);
    const std::string line = "Disk Image " + image + " can't be written: it has vanished: No such file or directory";
    for (int frame = 0; frame < 2; ++frame) {
        rig.machine->floppy->unsavedSectors[0].set(size_t(frame)); // as a WRITE DATA marks them
        rig.frame();
    }
    EXPECT_EQ(rig.output(), line + "\nDrive 0 (System) keeps its writes in memory until the program ends\n");
    EXPECT_EQ(rig.frontEnd.messages, std::vector<std::string>{line});
    EXPECT_EQ(drives.lostWrites, std::vector<std::string>{"Drive 0 (System): writes were not kept in " + image +
                                                          ": it has vanished: No such file or directory"});
    std::filesystem::remove_all(folder);
}

} // namespace

} // namespace korvalith
