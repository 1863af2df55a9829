// The program in a window: SDL2 start-up, the one window, its events, the
// presentation of each frame in step with the display, and the two ways
// out. `runWindowed` is the entry; the rest is there for the tests and for
// whoever wires the machine's picture in.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/calibration.h"
#include "host/client_size.h"
#include "host/desktop.h"
#include "host/display_clock.h"
#include "host/lock_keys.h"
#include "host/mouse_trap.h"
#include "host/on_screen_messages.h"
#include "host/overlay_text.h"
#include "host/window_scale.h"
#include "host/sound_clock.h"
#include "host/host_frame.h"
#include "host/host_state_file.h"
#include "host/host_input.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "video/colour_table.h"
#include "video/filter_path.h"
#include "video/presentation.h"
#include "video/screenshot.h"
#include "video/surface.h"
#include "video/video_memory.h"

namespace korvalith {

// Fast-forward's count of frames: for the title, once a second, and for the
// closing note when it ends.
struct FastForwardSpeed {
    std::uint64_t startTicks = 0, startFrames = 0;   // the whole stretch
    std::uint64_t secondTicks = 0, secondFrames = 0; // the last title's second
    std::uint64_t frames = 0;
    int percent = 0; // of real time, one frame a refresh
};

struct SdlHost {
    // Where the host prints: standard output until the machine exists, then
    // the machine's console, so that every line keeps its order.
    FILE* consoleStream = stdout;
    Console* console = nullptr;
    bool sdlVideoStarted = false;
    std::string videoDriver;

    SDL_Window* mainWindow = nullptr;
    SDL_Renderer* renderer = nullptr;
    // The presentation draws straight into this streaming texture, locked,
    // at the size `pictureSurfaceSize` gives for the mode; its pixels are
    // kept between frames (rows a mode leaves alone stay as they were), so
    // it is cleared when it is made and when the mode changes.
    SDL_Texture* picture = nullptr;
    int pictureWidth = 0, pictureHeight = 0;
    bool pictureNeedsClear = true;
    // The software GL that the software renderer stands in for, for the
    // console's line; empty when the first choice was kept.
    std::string replacedGlRenderer;
    SDL_Texture* timingBarTexture = nullptr;

    // Screenshots are drawn into it when they are taken; the window's
    // picture never passes through it.
    BackBuffer backBuffer;
    Presentation presentation;
    ColourTable colourTable;
    FilterPath filterPath = FilterPath::pure;
    ScreenshotState screenshots;
    // Where the machine's memory lies, for the video generator; empty until
    // the machine exists (the picture stays black until then).
    VideoMemory videoMemory;

    HostState state; // keys, mouse, dropped file: shared with the machine
    MouseTrap trap;
    LockKeys locks;
    SoundClock sound;

    RefreshCalibration calibration;
    DisplayClock displayClock;
    bool vsyncReal = false;

    ClientSizeState clientSize;
    bool fullScreen = false;
    // The window's place when full screen went on, to come back to.
    int windowedLeft = 0, windowedTop = 0;
    ScaleRule scaleRule = ScaleRule::wholeMultiples;

    // What the host draws over the picture at each paint, never into the
    // picture's texture or the back buffer: the messages at the top left
    // and the help in the middle. Their textures are made again only when
    // their lines or the client's width change.
    FontFile font;
    OnScreenMessages messages;
    bool helpShown = false;
    bool mouseTrapTold = false; // the trap state the messages last told
    bool repaintWanted = false; // while paused: what is drawn over the picture changed
    struct TextOverlay {
        SDL_Texture* texture = nullptr;
        int width = 0, height = 0;
        std::uint64_t revision = UINT64_MAX;
        int clientWidth = 0;
    };
    TextOverlay messageOverlay, helpOverlay;
    bool timingBarShown = false;
    std::uint32_t emulationLines = 0, presentLines = 0, lastPresentEndLine = 0, blankEndLine = 0;
    HostPixel timingBarFrameColour = 0;
    std::vector<HostPixel> timingBarPixels;

    // Pause and fast-forward (Left Windows + P, Left Windows + Tab or the
    // key left of 1 held).
    bool paused = false;
    bool fastForwardOn = false;  // the toggle
    bool fastForwarding = false; // this frame runs fast: the toggle or the key
    FastForwardSpeed speed;
    std::uint64_t nextFastPresent = 0;
    std::string baseTitle; // the frame's title, before the pause or the speed is added
    bool atPrompt = false; // the machine waits at the monitor's prompt

    bool quitRequested = false;
    // --record: the paste hot-key's text goes into the script.
    SessionRecorder* recorder = nullptr;
};

// The facts of this run for `messageBoxAllowed` (environment, driver,
// window manager).
MessageBoxFacts messageBoxFacts(const SdlHost& host);

// Start-up up to the machine: SDL, the hidden window, the renderer and the
// back buffer, the lock keys, the sound clock, the calibration and its
// report, the CPU mode, the mute. False after a fatal error was reported
// (the caller ends the program with status 1).
bool startHost(SdlHost& host);

// The frame's view of the window.
class WindowFrontEnd final : public FrontEnd {
public:
    explicit WindowFrontEnd(SdlHost& host) : host_(host) {}
    void present() override;
    void setTitle(const std::string& title) override;
    void releaseMouse() override;
    void hostHotKey(HostHotKeyAction action) override;
    void cyclePresentationMode() override;
    bool ctrlHeld() override;
    bool quitRequested() override { return host_.quitRequested; }
    bool idleAtPrompt() override;
    void showMessage(const MessageText& message) override;
    void stoppedAtPrompt(bool stopped) override;

private:
    SdlHost& host_;
};

// A host line: on the machine's console once it exists, else straight out.
void hostPrint(SdlHost& host, const std::string& text);

// A message over the picture, from now for its time.
void showHostMessage(SdlHost& host, const MessageText& message);

// Draws, waits for the display's refresh, paints, pumps the events. While
// fast-forwarding it waits for nothing and draws only once a refresh.
void presentFrame(SdlHost& host);

// After each frame: fast-forward starts or ends with its key or toggle;
// while it lasts the title shows the speed, once a second.
void noteFrame(SdlHost& host);

// While paused: the events, waited for with a timeout so that the process
// sleeps; the picture painted again when the window needs it; the host's
// hot-keys, one of which resumes.
void waitWhilePaused(SdlHost& host, HostLoop& loop);

// The title: the frame's, with " - [Paused]" or the speed added.
void applyTitle(SdlHost& host);

// All waiting SDL events to their handlers; a close request sets
// `quitRequested`.
void pumpEvents(SdlHost& host);
void handleEvent(SdlHost& host, const SDL_Event& event);

// A close of the window (its close box, the window manager's close) waits
// in SDL's queue and would be taken: the console's writes give up at it, as
// at a signal, so that a standard output nobody reads does not hold the
// window open. Looks at the queue only; the frame takes the event.
bool windowCloseWaiting();

// 0 in either argument means the last requested value.
void setClientSize(SdlHost& host, std::uint32_t width, std::uint32_t height);

void captureKeyboard(SdlHost& host);
void releaseKeyboard(SdlHost& host);

// "System Error!" and the text on standard error, and the text in a box
// where `messageBoxAllowed` says so.
void reportFatalError(SdlHost& host, const std::string& text);

// Gives the lock keys back and ends their guard, then releases sound,
// drawing objects and window in that order. Every way out of the windowed
// program comes through here. Safe to call on a partly started host, and
// twice.
void releaseHost(SdlHost& host);

struct WindowedRun {
    bool monitor = false;                  // --monitor: the prompt before the first instruction
    std::optional<uint64_t> frames;        // --frames: the run ends after this many frames
    std::optional<std::string> screenshot; // --screenshot: the last picture shown, saved at the end
};

// The whole windowed program: start-up, the machine, shutdown. Returns the
// exit status: 0 after a normal end, 1 after a fatal error or when standard
// output took no more (said on standard error once the window is gone), 128
// + the signal's number after a termination signal.
int runWindowed(const MachineFiles& files, const RunStates& states, FILE* console = stdout,
                const WindowedRun& run = {});

} // namespace korvalith
