// The SDL shell under SDL's dummy video driver and without a sound card:
// start-up, events, sizes, presentation and the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/sdl_host.h"

namespace korvalith {

// Runs the SDL host inside the test process. The fixture names the drivers and a temporary console
// stream, a test calls startHost, and made-up events then go straight to handleEvent without
// passing SDL's queue. What comes of them is read from the host's own fields, from SDL's window or
// from the printed text. The environment is set before the start because SDL looks up its driver
// names when it initialises. The last test does without the fixture and follows a failing start
// through runWindowed to its status.
static std::string readAll(FILE* file) {
    std::string text;
    // A stream open for both writing and reading needs a reposition between the two; this also
    // makes the text start at its first byte.
    std::rewind(file);
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

// Every test here runs on SDL's dummy video driver with an audio driver
// that does not exist, as on a server.
class SdlHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        setenv(noMessageBoxVariable, "1", 1);
        console = std::tmpfile();
        // A fatal failure here keeps the test's body from running, so no body sees a null console.
        ASSERT_NE(console, nullptr);
        host.consoleStream = console;
    }
    void TearDown() override {
        // The order matters: the host lets go of its SDL objects while SDL is still up, and the
        // console closes last because the host keeps a pointer to it.
        releaseHost(host);
        SDL_Quit();
        std::fclose(console);
    }
    void push(SDL_Event event) { handleEvent(host, event); }
    static SDL_Event key(SDL_Scancode scancode, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.scancode = scancode;
        return e;
    }
    static SDL_Event button(std::uint8_t which, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = which;
        return e;
    }
    static SDL_Event window(SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = id;
        return e;
    }
    static SDL_Event drop(const char* name) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        // SDL hands a dropped name over as heap memory that the receiver frees with SDL_free, so
        // the event carries a copy and not the caller's pointer.
        e.drop.file = SDL_strdup(name);
        return e;
    }
    FILE* console = nullptr;
    SdlHost host;
};

TEST_F(SdlHostTest, StartUpWithoutASoundCardGoesOnAndReports) {
    ASSERT_TRUE(startHost(host));
    // SDL never gives out 0 as an opened device, so 0 means no sound, and startHost still returned
    // true.
    EXPECT_EQ(host.sound.device, 0u);
    EXPECT_FALSE(host.calibration.audioClockUsable);
    EXPECT_FALSE(host.vsyncReal);
    EXPECT_GE(host.backBuffer.backBufferWidth, 1280u);
    EXPECT_GE(host.backBuffer.backBufferHeight, 960u);
    EXPECT_GE(host.calibration.totalScanLines, host.calibration.visibleScanLines);
    EXPECT_TRUE(SDL_GetWindowFlags(host.mainWindow) & SDL_WINDOW_HIDDEN);
    EXPECT_STREQ(SDL_GetWindowTitle(host.mainWindow), "Korvalith v" KORVALITH_VERSION_TEXT);
    const std::string printed = readAll(console);
    // A backward search from position 0 can match only there, so this asks whether the text starts
    // with the prefix.
    EXPECT_EQ(printed.rfind("Screen size: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("Sound: no device ("), std::string::npos) << printed;
    EXPECT_EQ(printed.find("FPS Deviation"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Monitor frequency - "), std::string::npos) << printed;
    EXPECT_NE(printed.find("Visible/Total scanlines - "), std::string::npos) << printed;
    const std::string tail = "Timer Period Min - 1ms\nCPU Mode: Pure\n";
    // The subtraction below is unsigned and would wrap if the output were shorter than the tail.
    ASSERT_GE(printed.size(), tail.size());
    EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail) << printed;
}

TEST_F(SdlHostTest, KeysAreRecordedOnlyWhileTheWindowHasTheFocus) {
    ASSERT_TRUE(startHost(host));
    // Sent before any focus event, so the press must leave no mark. Left Shift is entry 0x2A,
    // Right Ctrl 0x9D, and 0x80 means down.
    push(key(SDL_SCANCODE_LSHIFT, true));
    EXPECT_EQ(host.state.keys.liveKeys[0x2A], 0);
    push(window(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_TRUE(host.state.keys.keyboardCaptured);
    push(key(SDL_SCANCODE_LSHIFT, true));
    push(key(SDL_SCANCODE_RCTRL, true));
    EXPECT_EQ(host.state.keys.liveKeys[0x2A], 0x80);
    EXPECT_EQ(host.state.keys.liveKeys[0x9D], 0x80);
    push(key(SDL_SCANCODE_LSHIFT, false));
    EXPECT_EQ(host.state.keys.liveKeys[0x2A], 0);
    push(window(SDL_WINDOWEVENT_FOCUS_LOST));
    EXPECT_FALSE(host.state.keys.keyboardCaptured);
}

TEST_F(SdlHostTest, TheCloseBoxEndsTheProgramUnlessTheMouseIsTrapped) {
    ASSERT_TRUE(startHost(host));
    // No machine runs here to arm the trap, so the test does; the focus and a full left click then
    // set it.
    host.state.mouse.mouseTrapArmed = true;
    push(window(SDL_WINDOWEVENT_FOCUS_GAINED));
    push(button(SDL_BUTTON_LEFT, true));
    push(button(SDL_BUTTON_LEFT, false));
    EXPECT_TRUE(host.state.mouse.mouseTrapped);
    EXPECT_TRUE(host.trap.cursorHeld);
    EXPECT_EQ(host.state.mouse.mouseButtons, 0);
    push(window(SDL_WINDOWEVENT_CLOSE));
    EXPECT_FALSE(host.quitRequested);
    // The machine gives the mouse back (middle button, Left Windows + M).
    host.state.mouse.mouseTrapped = false;
    // The machine's flag and the host's hold on the cursor are separate: the test clears the first
    // itself, and releaseMouse ends the second.
    WindowFrontEnd frontEnd(host);
    frontEnd.releaseMouse();
    EXPECT_FALSE(host.trap.cursorHeld);
    push(window(SDL_WINDOWEVENT_CLOSE));
    EXPECT_TRUE(host.quitRequested);
    EXPECT_TRUE(frontEnd.quitRequested());
}

TEST_F(SdlHostTest, OnlyTheFirstDropWaits) {
    ASSERT_TRUE(startHost(host));
    std::rewind(console);
    push(drop("/disks/first.dsk"));
    push(drop("/disks/second.dsk"));
    EXPECT_TRUE(host.state.dropped.droppedFilePending);
    EXPECT_EQ(host.state.dropped.droppedFileName, "/disks/first.dsk");
    const std::string longName(1200, 'x');
    // Stands in for the machine taking the first name, which makes room for another drop. Of its
    // 1200 characters 999 are kept.
    host.state.dropped.droppedFilePending = false;
    push(drop(longName.c_str()));
    EXPECT_EQ(host.state.dropped.droppedFileName.size(), 999u);
}

TEST_F(SdlHostTest, ClientSizesAndTheFullScreenSwitch) {
    ASSERT_TRUE(startHost(host));
    int w = 0, h = 0;
    setClientSize(host, 832, 600);
    SDL_GetWindowSize(host.mainWindow, &w, &h);
    EXPECT_EQ(w, 832);
    // The window is one row taller than the size asked for: 600 gives 601, and 900 gives 901
    // below.
    EXPECT_EQ(h, 601);
    setClientSize(host, 1248, 900);
    SDL_GetWindowSize(host.mainWindow, &w, &h);
    EXPECT_EQ(w, 1248);
    EXPECT_EQ(h, 901);
    WindowFrontEnd frontEnd(host);
    frontEnd.hostHotKey(HostHotKeyAction::toggleFullScreen);
    EXPECT_TRUE(host.fullScreen);
    EXPECT_TRUE(host.clientSize.windowIsFullScreen);
    // Leaving full screen must bring back the last size set, 1248 x 901, not the earlier 832 x
    // 601.
    frontEnd.hostHotKey(HostHotKeyAction::toggleFullScreen);
    SDL_GetWindowSize(host.mainWindow, &w, &h);
    EXPECT_EQ(w, 1248);
    EXPECT_EQ(h, 901);
}

TEST_F(SdlHostTest, EachPresentPacesAtTheRefreshAndBrightensTheBarFrame) {
    ASSERT_TRUE(startHost(host));
    // startHost leaves the window hidden, so it is shown before the presents are timed.
    SDL_ShowWindow(host.mainWindow);
    const std::uint64_t start = SDL_GetPerformanceCounter();
    for (int i = 0; i < 3; ++i)
        presentFrame(host);
    const double seconds = double(SDL_GetPerformanceCounter() - start) / double(SDL_GetPerformanceFrequency());
    // Three presents end at 12 in each colour channel, which is 4 a present counted from black.
    EXPECT_EQ(host.timingBarFrameColour, 0x0C0C0Cu);
    // Three presents on a 60 Hz grid wait for at least two whole periods.
    EXPECT_GE(seconds, 2.0 / 60.0);
}

TEST_F(SdlHostTest, CpuModeHotKeyPrintsTheNextMode) {
    ASSERT_TRUE(startHost(host));
    Console machineConsole;
    host.console = &machineConsole;
    WindowFrontEnd frontEnd(host);
    for (int i = 0; i < 3; ++i)
        frontEnd.hostHotKey(HostHotKeyAction::nextCpuMode);
    // Start-up printed Pure, so the first press gives MMX, the second SSE2, and the third wraps
    // round to Pure.
    EXPECT_EQ(machineConsole.take(), "CPU Mode: MMX\nCPU Mode: SSE2\nCPU Mode: Pure\n");
    // The console is a local that dies before TearDown releases the host, so the pointer is
    // cleared first.
    host.console = nullptr;
}

TEST(SdlHostRun, AMissingRomEndsWithStatusOne) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    setenv(noMessageBoxVariable, "1", 1);
    FILE* console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    MachineFiles files;
    files.romName = "/nonexistent-dir/PK11.rom";
    ::testing::internal::CaptureStderr();
    const int status = runWindowed(files, {}, console);
    // Ends the capture before the checks, so that standard error is back in place whatever they
    // find.
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, "System Error!\nFile /nonexistent-dir/PK11.rom not found!\n");
    std::fclose(console);
}

} // namespace korvalith
