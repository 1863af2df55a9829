/*
 * Runs the emulated machine in an SDL window: it opens the display, the renderer and the sound
 * clock, turns SDL events into key, mouse and window state, and paints the picture at the
 * display's pace. runWindowed leads through it all: startHost, the machine, a loop over
 * runHostFrame with WindowFrontEnd as the machine's way to the window, and releaseHost, which also
 * tidies up after a failed start. The functions share one SdlHost, and its display clock is what
 * waiting, fast-forward and the timing shares measure by.
 */
#include "host/sdl_host.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include "host/code_memory.h"
#include "host/host_clock.h"
#include "host/help_overlay.h"
#include "host/key_map.h"
#include "host/quiet_stderr.h"
#include "host/renderer_choice.h"
#include "host/screenshot_file.h"
#include "host/standard_streams.h"
#include "host/signals.h"
#include "host/timing_bar.h"
#include "host/version.h"
#include "debug/monitor.h"
#include "host/window_manager.h"
#include "host/window_scale.h"

namespace korvalith {

static constexpr const char* textScreenSize = "Screen size: %dx%d\n";
static constexpr const char* textTimerPeriod = "Timer Period Min - %dms\n";
static constexpr const char* textDragAndDrop = "Drag & Drop file\n";
static constexpr const char* textPacing = "Display pacing: %s at %d Hz, %s renderer\n";
static constexpr const char* textNoVideo = "Can't start SDL video!";
static constexpr const char* textNoDisplay = "Can't open a display! (set DISPLAY, or WAYLAND_DISPLAY)";
static constexpr const char* textNoWindow = "Can't create the window!";
static constexpr const char* textNoDisplayMode = "Can't get Display Parameters!";
static constexpr const char* textNoRenderer = "Can't create the renderer!";
static constexpr const char* textNoBackBuffer = "Can't create Back-Buffer Surface!";
static constexpr const char* screenshotNotSavedText = "korvalith: can't save the screenshot %s: %s\n";

// The window is created at the outer size of the original (648 x 584) less
// a usual frame; the client size is set to the machine's before it shows.
static constexpr int initialClientWidth = 632;
static constexpr int initialClientHeight = 546;
static constexpr int machineClientWidth = 832;
static constexpr int machineClientHeight = 600;
// Presents timed to decide whether vsync is real.
static constexpr int vsyncProbeFrames = 8;
// A dropped path is at most this long.
static constexpr std::size_t droppedNameLimit = 999;
// SDL waits in whole milliseconds.
static constexpr int timerPeriodMs = 1;

MessageBoxFacts messageBoxFacts(const SdlHost& host) {
    MessageBoxFacts facts;
    facts.noBoxVariableSet = std::getenv(noMessageBoxVariable) != nullptr;
    facts.ciVariableSet = std::getenv("CI") != nullptr;
    facts.videoDriver = host.sdlVideoStarted ? host.videoDriver : "";
    // The window manager is looked for only on X11 and only when neither variable is set; in the
    // other cases the fact keeps its default.
    if (facts.videoDriver == "x11" && !facts.noBoxVariableSet && !facts.ciVariableSet)
        facts.windowManagerRunning = x11WindowManagerRunning();
    return facts;
}

void reportFatalError(SdlHost& host, const std::string& text) {
    // Printed before the box is tried: the box waits for the user to close it, and the text should
    // be out by then. The window may still be null, which SDL takes as a box without a parent.
    printFatalError(text);
    if (messageBoxAllowed(messageBoxFacts(host)))
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, fatalErrorCaption, text.c_str(), host.mainWindow);
}

// Returns false in every case, so that startHost can report and leave in one statement. SDL's last
// error is added in brackets when there is one, so a caller whose failure isn't SDL's must clear
// the error first.
static bool fatal(SdlHost& host, const char* text) {
    std::string full = text;
    if (*SDL_GetError())
        full += std::string(" (") + SDL_GetError() + ")";
    reportFatalError(host, full);
    return false;
}

static std::uint64_t nowTicks() { return SDL_GetPerformanceCounter(); }

static std::uint32_t scanLine(const SdlHost& host) { return scanLineAt(host.displayClock, nowTicks()); }

void hostPrint(SdlHost& host, const std::string& text) {
    // Once the machine exists, the host's lines go through its console, in one stream with the
    // machine's own. Before that and after it they go straight to the stream, flushed at once.
    // runWindowed sets and clears this pointer.
    if (host.console) {
        host.console->write(text);
        return;
    }
    std::fputs(text.c_str(), host.consoleStream);
    std::fflush(host.consoleStream);
}

void showHostMessage(SdlHost& host, const MessageText& message) {
    // The end time is reckoned on SDL_GetTicks64, which is also the clock the expiry calls here
    // use; another clock would end messages at the wrong moment.
    showMessage(host.messages, message, SDL_GetTicks64());
    // A running machine paints anyway; the flag is for the pause, when waitWhilePaused paints only
    // for a reason.
    host.repaintWanted = true;
}

// ---- keyboard and mouse

void captureKeyboard(SdlHost& host) {
    // A second focus event without a loss in between must not take the locks again; the flag pairs
    // each capture with one release.
    if (host.state.keys.keyboardCaptured)
        return;
    captureLocks(host.locks);
    host.state.keys.keyboardCaptured = true;
    // Best effort: on X11 it keeps the Windows key and the window manager's
    // shortcuts from the desktop; Wayland may refuse.
    if (host.mainWindow)
        SDL_SetWindowKeyboardGrab(host.mainWindow, SDL_TRUE);
}

void releaseKeyboard(SdlHost& host) {
    // releaseHost calls this too, whether or not the focus is already gone, so a release without a
    // capture has to do nothing.
    if (!host.state.keys.keyboardCaptured)
        return;
    releaseLocks(host.locks);
    host.state.keys.keyboardCaptured = false;
    if (host.mainWindow)
        SDL_SetWindowKeyboardGrab(host.mainWindow, SDL_FALSE);
}

// Carries the trap's state over to SDL's mouse mode and tells the user of a change. handleEvent
// runs it after each event; code that changes the trap outside an event, as the pause does, must
// call it itself.
static void syncMouse(SdlHost& host) {
    if (syncCursorHold(host.trap, host.state.mouse, host.state.keys.keyboardCaptured))
        SDL_SetRelativeMouseMode(host.trap.cursorHeld ? SDL_TRUE : SDL_FALSE);
    // Compares the trap flag, not the held cursor: a focus loss lets the cursor go but keeps the
    // trap, and should not be announced as a free mouse. `mouseTrapTold` keeps the message to one
    // per change.
    if (host.state.mouse.mouseTrapped != host.mouseTrapTold) {
        host.mouseTrapTold = host.state.mouse.mouseTrapped;
        showHostMessage(host, host.mouseTrapTold ? mouseTrappedMessage() : mouseFreedMessage());
    }
}

// The close box and the window manager's close: refused while the mouse is
// trapped, and the window says why.
static void closeRequested(SdlHost& host) {
    if (closeAllowed(host.state.mouse))
        host.quitRequested = true;
    else
        showHostMessage(host, closeRefusedMessage());
}

static std::uint8_t buttonFlags(std::uint8_t button, bool down) {
    std::uint8_t flag = 0;
    if (button == SDL_BUTTON_LEFT)
        flag = mouseLeftDown;
    else if (button == SDL_BUTTON_RIGHT)
        flag = mouseRightDown;
    else if (button == SDL_BUTTON_MIDDLE)
        flag = mouseMiddleDown;
    // Each up flag is its down flag moved one bit left: middle down is 0x10, middle up 0x20. A
    // button without a flag gives 0 either way.
    return down ? flag : static_cast<std::uint8_t>(flag << 1);
}

static void takeDroppedFile(SdlHost& host, const char* name) {
    DroppedFile& dropped = host.state.dropped;
    // One file at a time: until the pending one is taken, further drops are ignored, so its name
    // can't change under the reader.
    if (dropped.droppedFilePending)
        return;
    dropped.droppedFileName.assign(name, std::min(std::strlen(name), droppedNameLimit));
    dropped.droppedFilePending = true;
    hostPrint(host, textDragAndDrop);
}

bool windowCloseWaiting() {
    // Only a window that would take the close: none while the mouse is
    // trapped, when the close is refused.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetRelativeMouseMode())
        return false;
    // Fetches what the window system has waiting; without it the peeks below would see only events
    // that SDL had already queued.
    SDL_PumpEvents();
    // Peeking leaves the events in the queue, so handleEvent still gets the close later. Both
    // kinds are looked for because startHost tells SDL not to make a quit event of the last
    // window's close.
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0)
        return true;
    SDL_Event events[64];
    // Looks at 64 window events at most; a close behind those is found by a later call, once the
    // queue has been worked off.
    const int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i)
        if (events[i].window.event == SDL_WINDOWEVENT_CLOSE)
            return true;
    return false;
}

void handleEvent(SdlHost& host, const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Without the focus no key reaches the machine, neither press nor release.
        if (!host.state.keys.keyboardCaptured)
            break;
        recordKeyEvent(host.state.keys, event.key.keysym.scancode, event.type == SDL_KEYDOWN);
        if (isLockKey(event.key.keysym.scancode))
            switchLocksOff(host.locks);
        break;
    case SDL_MOUSEMOTION:
        takeMousePacket(host.state.mouse, event.motion.xrel, event.motion.yrel, 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        // The packet goes in before the trap functions run: mouseLeftReleased may trap the mouse,
        // and it relies on the release having been taken already.
        takeMousePacket(host.state.mouse, 0, 0, buttonFlags(event.button.button, down));
        if (event.button.button == SDL_BUTTON_LEFT) {
            if (down)
                mouseLeftPressed(host.trap);
            else
                mouseLeftReleased(host.trap, host.state.mouse);
        }
        break;
    }
    case SDL_WINDOWEVENT:
        // Focus changes set `keyboardCaptured`, which the syncMouse at the end of this function
        // reads to suspend the trap or to take it up again.
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            captureKeyboard(host);
        else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            releaseKeyboard(host);
        else if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            closeRequested(host);
        break;
    case SDL_DROPFILE:
        // SDL allocates the name and leaves it to the receiver to free. takeDroppedFile copies it,
        // so it can go at once, even when the drop was ignored.
        if (event.drop.file) {
            takeDroppedFile(host, event.drop.file);
            SDL_free(event.drop.file);
        }
        break;
    case SDL_QUIT:
        closeRequested(host);
        break;
    default:
        break;
    }
    // Runs after all kinds of event, since a click may have set the trap and a focus change may
    // have altered who has the keyboard.
    syncMouse(host);
}

void pumpEvents(SdlHost& host) {
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handleEvent(host, event);
}

// ---- window size

void setClientSize(SdlHost& host, std::uint32_t width, std::uint32_t height) {
    if (!host.mainWindow)
        return;
    int currentW = 0, currentH = 0;
    // Asked of the window itself, because the user may have resized it since the last call.
    SDL_GetWindowSize(host.mainWindow, &currentW, &currentH);
    const bool maximised = SDL_GetWindowFlags(host.mainWindow) & SDL_WINDOW_MAXIMIZED;
    const ClientSizeDecision decision =
        setClientSizeDecision(host.clientSize, width, height, host.fullScreen, maximised, currentW, currentH);
    switch (decision.action) {
    case ClientSizeAction::Resize:
        SDL_SetWindowSize(host.mainWindow, decision.width, decision.height);
        break;
    case ClientSizeAction::EnterFullScreen:
        // The place is noted before the switch, while the window still has it; LeaveFullScreen
        // puts the window back there.
        SDL_GetWindowPosition(host.mainWindow, &host.windowedLeft, &host.windowedTop);
        SDL_SetWindowFullscreen(host.mainWindow, SDL_WINDOW_FULLSCREEN_DESKTOP);
        break;
    case ClientSizeAction::LeaveFullScreen:
        // Full screen is left first, so that the size and the position below apply to the ordinary
        // window.
        SDL_SetWindowFullscreen(host.mainWindow, 0);
        SDL_SetWindowSize(host.mainWindow, decision.width, decision.height);
        SDL_SetWindowPosition(host.mainWindow, host.windowedLeft, host.windowedTop);
        break;
    case ClientSizeAction::None:
        break;
    }
}

// ---- painting

static bool ensurePictureTexture(SdlHost& host, int width, int height) {
    // The texture lasts as long as its size; a change of size, or a creation that failed before,
    // leads to a new one.
    if (host.picture && host.pictureWidth == width && host.pictureHeight == height)
        return true;
    if (host.picture)
        SDL_DestroyTexture(host.picture);
    host.picture = SDL_CreateTexture(host.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
    host.pictureWidth = host.picture ? width : 0;
    host.pictureHeight = host.picture ? height : 0;
    // A new streaming texture's contents are undefined, so the next drawPicture has to blacken it
    // before it draws.
    host.pictureNeedsClear = true;
    if (host.picture)
        SDL_SetTextureScaleMode(host.picture, SDL_ScaleModeNearest); // sharp at any scale; the scanlines stay lines
    return host.picture != nullptr;
}

// The picture's size and centre in its texture, for the layout.
static PictureGeometry pictureGeometry(const SdlHost& host) {
    const PresentationMode mode = host.presentation.presentationMode;
    const PictureRectangle r =
        pictureRectangle(mode, std::uint32_t(host.pictureWidth), std::uint32_t(host.pictureHeight));
    PictureGeometry g;
    g.width = int(r.width);
    g.height = int(r.height);
    // The shift is the distance from the texture's centre to the rectangle's. A 640-wide rectangle
    // at the left edge of an 832-wide texture has its centre at 320, the texture at 416: the shift
    // is -96.
    g.shiftX = int(r.left + r.width / 2) - host.pictureWidth / 2;
    g.shiftY = int(r.top + r.height / 2) - host.pictureHeight / 2;
    return g;
}

static void drawTimingBarOverlay(SdlHost& host, int clientWidth) {
    // Done before the visibility test, so the frame colour moves on with each paint even while the
    // bar is hidden.
    host.timingBarFrameColour = brightenFrameColour(host.timingBarFrameColour);
    int windowWidth = clientWidth;
    if (!timingBarVisible(host.timingBarShown, host.fullScreen, windowWidth))
        return;
    // The paint falls in the middle of presentFrame, so the emulation lines are those of this
    // frame and the present lines those of the one before.
    const TimingShares shares =
        timingBarShares(host.emulationLines, host.presentLines, host.calibration.totalScanLines);
    drawTimingBar(host.timingBarPixels, timingBarHeight, shares, host.timingBarFrameColour);
    // Made when the bar is first visible and kept until releaseHost; a failed creation is tried
    // again at the next paint.
    if (!host.timingBarTexture)
        host.timingBarTexture = SDL_CreateTexture(host.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                                  timingBarWidth, timingBarHeight);
    if (!host.timingBarTexture)
        return;
    SDL_UpdateTexture(host.timingBarTexture, nullptr, host.timingBarPixels.data(), timingBarWidth * 4);
    const SDL_Rect where{timingBarX(clientWidth), timingBarY(), timingBarWidth, timingBarHeight};
    SDL_RenderCopy(host.renderer, host.timingBarTexture, nullptr, &where);
}

// A box of text as a blended texture, made again only when its lines or the
// client's width changed.
static bool prepareOverlay(SdlHost& host, SdlHost::TextOverlay& overlay, std::uint64_t revision, int clientWidth,
                           const std::vector<std::string>& lines) {
    // A failed or empty box leaves no texture and so never matches here: it is tried again at the
    // next call, even with the same revision and width.
    if (overlay.texture && overlay.revision == revision && overlay.clientWidth == clientWidth)
        return true;
    if (overlay.texture)
        SDL_DestroyTexture(overlay.texture);
    // Set to null at once, because the returns below would otherwise leave a pointer to the
    // destroyed texture.
    overlay.texture = nullptr;
    overlay.revision = revision;
    overlay.clientWidth = clientWidth;
    // The box may be as wide as the client less a margin on both sides: 832 - 2 * 8 = 816 pixels.
    // Longer lines go on over the next ones.
    const int scale = textScale(clientWidth);
    const TextPicture box =
        drawTextBox(host.font, wrapLines(lines, columnsFitting(clientWidth - 2 * textBoxPadding, scale)), scale);
    if (box.pixels.empty())
        return false;
    overlay.texture =
        SDL_CreateTexture(host.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, box.width, box.height);
    if (!overlay.texture)
        return false;
    SDL_SetTextureBlendMode(overlay.texture, SDL_BLENDMODE_BLEND);
    // Four bytes a pixel and no gap between the rows, as drawTextBox packs them.
    SDL_UpdateTexture(overlay.texture, nullptr, box.pixels.data(), box.width * 4);
    overlay.width = box.width;
    overlay.height = box.height;
    return true;
}

// The help in the middle, the messages at the top left over it (a key
// pressed while the help is up still shows what it did): over the picture,
// in the window only.
static void drawOverlays(SdlHost& host, int clientW, int clientH) {
    // Comes before the font test, so that messages run out, and the list stays short, even when
    // the font can't be used.
    expireMessages(host.messages, SDL_GetTicks64());
    if (!host.font.ok())
        return;
    // The help always passes revision 0, so only another client width has its texture made again.
    // Help lines that changed while the program runs would need a revision of their own.
    if (host.helpShown && prepareOverlay(host, host.helpOverlay, 0, clientW, helpLines())) {
        // A box larger than the client starts at the edge instead of outside it: (300 - 400) / 2 =
        // -50 becomes 0, and its first lines can still be read.
        const SDL_Rect where{std::max((clientW - host.helpOverlay.width) / 2, 0),
                             std::max((clientH - host.helpOverlay.height) / 2, 0), host.helpOverlay.width,
                             host.helpOverlay.height};
        SDL_RenderCopy(host.renderer, host.helpOverlay.texture, nullptr, &where);
    }
    if (!host.messages.shown.empty() &&
        prepareOverlay(host, host.messageOverlay, host.messages.revision, clientW, messageLines(host.messages))) {
        const SDL_Rect where{textBoxPadding, textBoxPadding, host.messageOverlay.width, host.messageOverlay.height};
        SDL_RenderCopy(host.renderer, host.messageOverlay.texture, nullptr, &where);
    }
}

// The paint: the picture's rectangle of its texture where the layout puts
// it, black around it unless it covers the client, then the timing bar over
// the top right corner.
static void paint(SdlHost& host) {
    int clientW = 0, clientH = 0;
    // A window with no area or no readable size is not painted; `repaintWanted` then stays set for
    // a later try.
    if (SDL_GetRendererOutputSize(host.renderer, &clientW, &clientH) != 0 || clientW <= 0 || clientH <= 0)
        return;
    PictureLayout layout;
    SDL_Rect source{};
    if (host.picture) {
        const PictureGeometry g = pictureGeometry(host);
        layout = layoutPicture(host.scaleRule, clientW, clientH, g);
        // Undoes pictureGeometry's sum and gives the rectangle's own left and top: 416 - 96 - 320
        // = 0 in the 832-wide case. Both sides halve the same whole numbers, so odd sizes lose no
        // pixel.
        source = {host.pictureWidth / 2 + g.shiftX - g.width / 2, host.pictureHeight / 2 + g.shiftY - g.height / 2,
                  g.width, g.height};
    }
    // SDL promises nothing about the buffer's contents after a present, so whatever the picture
    // doesn't cover has to be cleared again for each paint.
    if (!layout.coversClient) {
        SDL_SetRenderDrawColor(host.renderer, 0, 0, 0, 255);
        SDL_RenderClear(host.renderer);
    }
    if (host.picture) {
        const SDL_Rect where{layout.left, layout.top, layout.width, layout.height};
        SDL_RenderCopy(host.renderer, host.picture, &source, &where);
    }
    drawTimingBarOverlay(host, clientW);
    drawOverlays(host, clientW, clientH);
    // Cleared once all of the overlays are drawn: whatever asked for this paint is now in it.
    host.repaintWanted = false;
    SDL_RenderPresent(host.renderer);
}

// Without a real vsync the refresh is a grid of periods on the performance
// counter: sleep until the next boundary in one go. The system's sleep is
// good to a fraction of a millisecond; waking every millisecond to look, or
// spinning on the clock, would only cost processor time.
static void waitForRefresh(SdlHost& host) {
    // The boundary is fixed once, before the loop; asked for again after a late wake, it would be
    // the next one, and a refresh would be lost.
    const std::uint64_t boundary = nextRefreshAfter(host.displayClock, nowTicks());
    const std::uint64_t ticksPerSecond = host.displayClock.ticksPerSecond;
    // The loop goes back to sleep after a wake that came short of the boundary. With a counter of
    // 1,000,000,000 ticks a second, 5,000,000 ticks left make 5 ms; the product fits 64 bits for
    // waits of up to about 18 s at that rate, far beyond a refresh.
    for (std::uint64_t now = nowTicks(); now < boundary; now = nowTicks())
        std::this_thread::sleep_for(std::chrono::nanoseconds((boundary - now) * 1000000000 / ticksPerSecond));
}

// The machine's picture straight into the locked texture; the black until
// the machine exists.
static void drawPicture(SdlHost& host) {
    const ClientSize size = pictureSurfaceSize(host.presentation.presentationMode);
    if (!ensurePictureTexture(host, int(size.width), int(size.height)))
        return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(host.picture, nullptr, &pixels, &pitch) != 0)
        return;
    // The surface is a view of the texture's locked memory, valid until the unlock. The pitch is
    // SDL's and may be more than four bytes times the width, so rows must be stepped by it.
    const Surface surface{static_cast<std::uint8_t*>(pixels), std::uint32_t(pitch), size.width, size.height};
    // Asked for by a new texture or a new presentation mode; other frames skip the cost of the
    // clear.
    if (host.pictureNeedsClear) {
        clearSurface(surface);
        host.pictureNeedsClear = false;
    }
    // Null until runWindowed has made the machine and pointed this at its memory.
    if (host.videoMemory.bytes) {
        const DrawOutcome drawn =
            drawPresentation(host.presentation, host.videoMemory, host.colourTable, surface, host.filterPath);
        if (drawn.message)
            hostPrint(host, drawn.message);
    }
    // The new pixels reach the renderer with the unlock, so it has to come before paint copies the
    // texture.
    SDL_UnlockTexture(host.picture);
}

// Fast-forward: frames back to back; the picture and the events once a
// refresh, without waiting for it. The keys still reach each frame as the
// last events left them.
static void presentFast(SdlHost& host) {
    const std::uint64_t now = nowTicks();
    // Most calls end here when the machine runs far ahead of the display. Events are taken only
    // beyond this point, so a key or a close may wait up to one refresh period.
    if (now < host.nextFastPresent)
        return;
    // Counted from now and not from the last due time: after a long frame the missed presents are
    // dropped instead of made up for in a burst.
    host.nextFastPresent = now + host.displayClock.periodTicks;
    drawPicture(host);
    paint(host);
    pumpEvents(host);
}

// One paced frame: draw, wait for the refresh, paint, take the events. The scan line is read
// between the steps to give the timing bar its two counts.
void presentFrame(SdlHost& host) {
    if (host.fastForwarding) {
        presentFast(host);
        return;
    }
    drawPicture(host);
    // Reaches from the end of the previous call to here, so it holds the machine's frame and the
    // drawing of its picture. It is read before the wait, so idle time doesn't count.
    host.emulationLines = scanLine(host) - host.lastPresentEndLine;
    if (!host.vsyncReal)
        waitForRefresh(host);
    paint(host);
    // A vsync'd present returns as the refresh begins.
    if (host.vsyncReal)
        anchorAtVsync(host.displayClock, nowTicks());
    // Read after the clock was anchored, so both ends of the count below lie on the same grid.
    // That count covers the event handling; the wait and the paint are in neither count.
    host.blankEndLine = scanLine(host);
    pumpEvents(host);
    const std::uint32_t end = scanLine(host);
    host.presentLines = end - host.blankEndLine;
    host.lastPresentEndLine = end;
}

// ---- pause and fast-forward

static constexpr const char* textPausedTitle = " - [Paused: LWin+P resumes]";
static constexpr const char* textPromptTitle = " - [Stopped at the monitor: see the terminal]";
static constexpr const char* textFastTitle = " - [Fast forward %d%%]";
static constexpr const char* textFastNote =
    "Fast forward: %llu frames in %.1f s, %.0f frames a second (%d%% of real time)\n";
// Paused, the process wakes this often at the most, to look at the keys.
static constexpr int pauseWaitMs = 100;

void applyTitle(SdlHost& host) {
    // Built from the base title each time, so suffixes don't pile up. One suffix at most is added,
    // the prompt before the pause and the pause before fast-forward. Whoever changes one of these
    // states calls this afterwards.
    std::string title = host.baseTitle;
    if (host.atPrompt) {
        title += textPromptTitle;
    } else if (host.paused) {
        title += textPausedTitle;
    } else if (host.fastForwarding) {
        char speed[64];
        std::snprintf(speed, sizeof speed, textFastTitle, host.speed.percent);
        title += speed;
    }
    if (host.mainWindow)
        SDL_SetWindowTitle(host.mainWindow, title.c_str());
}

// Real time is one frame a refresh of the display the window paces at.
static int percentOfRealTime(const SdlHost& host, std::uint64_t frames, std::uint64_t ticks) {
    // No time passed would mean a division by zero; it counts as 0%.
    if (ticks == 0)
        return 0;
    // 300 frames in one second on a 60 Hz display give 300 * 100 / 60 = 500%; the 0.5 below rounds
    // to the nearest whole percent.
    const double perSecond = double(frames) * double(host.displayClock.ticksPerSecond) / double(ticks);
    return int(perSecond * 100.0 / double(pacingRefreshHz(int(host.calibration.monitorFrequency))) + 0.5);
}

static void endFastForward(SdlHost& host) {
    const FastForwardSpeed& s = host.speed;
    // Averages over the whole run since fast-forward began, unlike the title's figure, which
    // covers about the last second.
    const std::uint64_t ticks = nowTicks() - s.startTicks, frames = s.frames - s.startFrames;
    const double seconds = double(ticks) / double(host.displayClock.ticksPerSecond);
    char note[200];
    const double perSecond = seconds > 0 ? double(frames) / seconds : 0.0;
    const int percent = percentOfRealTime(host, frames, ticks);
    std::snprintf(note, sizeof note, textFastNote, static_cast<unsigned long long>(frames), seconds, perSecond,
                  percent);
    hostPrint(host, note);
    showHostMessage(host, fastForwardEndMessage(perSecond, percent));
    // The title is left to the caller, which has to call applyTitle if the window stays.
    host.fastForwarding = false;
    // noteFrame switched vsync off for the run. Without a real vsync it was off already, and
    // waitForRefresh does the pacing.
    if (host.vsyncReal)
        SDL_RenderSetVSync(host.renderer, 1);
}

// To be called once after each frame the machine ran: it counts the frame and is the one place
// that starts fast-forward. Hot-keys and the held key only state the wish, which takes effect
// here, between two frames.
void noteFrame(SdlHost& host) {
    FastForwardSpeed& s = host.speed;
    ++s.frames;
    const bool fast = !host.paused && (host.fastForwardOn || fastForwardHeld(host.state.keys));
    // Normal speed before and after: no clock reading and no title change on the usual frame.
    if (fast == host.fastForwarding && !fast)
        return;
    const std::uint64_t now = nowTicks();
    if (fast && !host.fastForwarding) {
        host.fastForwarding = true;
        s.startTicks = s.secondTicks = now;
        // The frame just counted ran at the old speed, so both counts start after it.
        s.startFrames = s.secondFrames = s.frames;
        s.percent = 0;
        if (host.vsyncReal)
            SDL_RenderSetVSync(host.renderer, 0); // a present would wait for the refresh
        showHostMessage(host, fastForwardMessage(-1));
        applyTitle(host);
    } else if (!fast) {
        endFastForward(host);
        applyTitle(host);
    } else if (now - s.secondTicks >= host.displayClock.ticksPerSecond) {
        // At least a second has gone by, perhaps more after a long frame, so the real time is used
        // and the next second starts from now. The message shares the running line's topic and
        // replaces it.
        s.percent = percentOfRealTime(host, s.frames - s.secondFrames, now - s.secondTicks);
        s.secondTicks = now;
        s.secondFrames = s.frames;
        showHostMessage(host, fastForwardMessage(s.percent));
        applyTitle(host);
    }
}

void waitWhilePaused(SdlHost& host, HostLoop& loop) {
    SDL_Event event;
    // Sleeps until an event comes or 100 ms are over. The limit lets runWindowed's loop look at
    // the termination signal even when no event arrives.
    const bool woken = SDL_WaitEventTimeout(&event, pauseWaitMs) != 0;
    if (woken) {
        // The wait has already taken this event off the queue, so it is handled by hand;
        // pumpEvents takes those behind it.
        handleEvent(host, event);
        pumpEvents(host);
    }
    // No frame runs during the pause, so the hot-keys have to be served here; otherwise the key
    // that ends the pause would never act.
    serveHostHotKeys(loop);
    // Nothing is painted on the way out: the machine's next frame does that.
    if (!host.paused) {
        applyTitle(host);
        return;
    }
    // The picture stays: painted again after any event (an exposure, a new
    // size), when a message comes or goes or the help is toggled, drawn
    // again in case a state was loaded. A pause without any of these draws
    // nothing.
    const bool expired = expireMessages(host.messages, SDL_GetTicks64());
    if (woken || expired || host.repaintWanted) {
        drawPicture(host);
        paint(host);
    }
}

// ---- start-up

static void printLine(SdlHost& host, const char* format, int a, int b = 0) {
    // A format with one number leaves `b` unused.
    char line[120];
    std::snprintf(line, sizeof line, format, a, b);
    hostPrint(host, line);
}

// Presents a few black frames with vsync on and keeps the gaps, so the
// clock can tell a real vsync from SDL's fixed-delay stand-in.
static std::vector<std::uint64_t> probePresents(SdlHost& host) {
    std::vector<std::uint64_t> gaps;
    std::uint64_t last = nowTicks();
    for (int i = 0; i < vsyncProbeFrames; ++i) {
        SDL_SetRenderDrawColor(host.renderer, 0, 0, 0, 255);
        SDL_RenderClear(host.renderer);
        SDL_RenderPresent(host.renderer);
        const std::uint64_t now = nowTicks();
        // The first present's gap is left out, since it also holds whatever had to be set up for
        // it: eight presents give seven gaps.
        if (i > 0)
            gaps.push_back(now - last);
        last = now;
    }
    return gaps;
}

static CalibrationClocks sdlCalibrationClocks(SdlHost& host) {
    // The functions hold `host` by reference and must not outlive it; startHost hands them to
    // calibrateRefresh and drops them. The scan line they read comes from the display clock, which
    // has to be made first.
    CalibrationClocks clocks;
    clocks.readDisplayMode = [&host](std::uint32_t& height) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
            return false;
        height = static_cast<std::uint32_t>(mode.h);
        return true;
    };
    clocks.readScanLine = [&host] { return scanLine(host); };
    clocks.readPlayPosition = [&host] { return soundPlayPosition(host.sound); };
    clocks.sleepMillisecond = [] { SDL_Delay(1); };
    clocks.nowMicroseconds = [] { return SDL_GetPerformanceCounter() * 1000000 / SDL_GetPerformanceFrequency(); };
    return clocks;
}

// The GL_RENDERER string of the context a GL renderer has just made
// current; empty for any other renderer.
static std::string glRendererString(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || !rendererUsesGl(info.name) ||
        !SDL_GL_GetCurrentContext())
        return "";
    constexpr unsigned int glRendererName = 0x1F01; // GL_RENDERER
    using GetString = const unsigned char* (*)(unsigned int);
    // Looked up at run time through SDL, so the program need not be linked to a GL library; where
    // the function isn't found, the name stays empty.
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString ? getString(glRendererName) : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "";
}

// SDL's first choice unless it presents through a software GL; then, as
// where no GL renderer can be made, the software renderer, drawing into the
// window's own framebuffer: SDL would otherwise put that framebuffer into a
// GL texture again. The hint must be set before the window's surface is
// first made, which no GL renderer does: the window stays as it is.
static SDL_Renderer* createRenderer(SdlHost& host, Uint32 flags) {
    if (SDL_Renderer* renderer = SDL_CreateRenderer(host.mainWindow, -1, flags)) {
        // Read while the renderer lives, since the string belongs to its context. It is copied and
        // later kept in `replacedGlRenderer`, so that the pacing line can say what was passed
        // over.
        const std::string gl = glRendererString(renderer);
        if (!glRendererIsSoftware(gl))
            return renderer;
        SDL_DestroyRenderer(renderer);
        host.replacedGlRenderer = gl;
    }
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Keeps the caller's vsync flag. A null from here goes up to startHost, which reports it.
    return SDL_CreateRenderer(host.mainWindow, -1, flags | SDL_RENDERER_SOFTWARE);
}

// Opens everything the window needs, each step building on the ones before. On failure it reports,
// returns false and leaves what it has already opened in `host`, so the caller must run
// releaseHost in either case.
bool startHost(SdlHost& host) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");        // Ctrl+C in the console ends the program as usual
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0"); // the close box is ours to judge
    SDL_SetHint(SDL_HINT_MOUSE_RELATIVE_SCALING, "0");    // device units, as the machine's mouse counts
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    {
        const QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return fatal(host, textNoVideo);
    }
    // Set only after SDL's start: releaseHost shuts down the video part only if this is set, and
    // messageBoxFacts names no driver before it.
    host.sdlVideoStarted = true;
    host.videoDriver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!displayDriverUsable(host.videoDriver, std::getenv("SDL_VIDEODRIVER"))) {
        // The driver did start, so an error SDL still remembers would not explain this failure;
        // cleared, it isn't added to the message.
        SDL_ClearError();
        return fatal(host, textNoDisplay);
    }
    // SDL has text input on from the start on desktop systems. The machine is fed scancodes, so
    // text events and input methods would only be in the way.
    SDL_StopTextInput();

    // Hidden until runWindowed has started the machine, so neither a wrong size nor a failed start
    // shows an empty window.
    host.mainWindow =
        SDL_CreateWindow(programTitle, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, initialClientWidth,
                         initialClientHeight, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!host.mainWindow)
        return fatal(host, textNoWindow);

    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return fatal(host, textNoDisplayMode);
    printLine(host, textScreenSize, mode.w, mode.h);
    // As large as the desktop. Screenshots are drawn into this buffer; the window's own picture
    // goes through a texture.
    host.backBuffer = makeBackBuffer(static_cast<std::uint32_t>(mode.w), static_cast<std::uint32_t>(mode.h));
    if (host.backBuffer.pixels.empty())
        return fatal(host, textNoBackBuffer);
    buildColourTable(host.colourTable);
    host.font = overlayFont();
    // Not fatal: drawOverlays tests the font as well and leaves the text out.
    if (!host.font.ok())
        hostPrint(host, "The built-in character set is damaged (" + host.font.errors.front() +
                            "): no messages over the picture\n");

    // Ask for vsync only where the display reports a rate: elsewhere SDL
    // stands in a fixed 16 ms delay, and the pacing below does better.
    const bool tryVsync = mode.refresh_rate > 0 && host.videoDriver != "dummy" && host.videoDriver != "offscreen";
    host.renderer = createRenderer(host, tryVsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (!host.renderer)
        return fatal(host, textNoRenderer);
    // A first renderer that failed may have left its error behind although the second one worked.
    SDL_ClearError();

    const std::string lockNote = initLockKeys(host.locks, host.mainWindow);
    if (!lockNote.empty())
        hostPrint(host, lockNote);
    guardLocksOnXErrors(host.locks);

    hostPrint(host, openSoundClock(host.sound));
    // SDL gives device number 0 when none could be opened; the calibration is then told that it
    // has no play position to go by.
    host.calibration.audioClockUsable = host.sound.device != 0;

    // The process's priority: raised where the system allows it, else as is.
    setpriority(PRIO_PROCESS, 0, -10);

    // A display that reports no rate (Xvfb, dummy drivers) is paced at the
    // default rate, and that is the frequency the machine runs at.
    host.calibration.monitorFrequency = static_cast<std::uint32_t>(pacingRefreshHz(mode.refresh_rate));
    const std::uint64_t ticksPerSecond = SDL_GetPerformanceFrequency();
    // Made before the probe and the calibration, both of which lead to code that reads or anchors
    // this clock.
    host.displayClock =
        makeDisplayClock(ticksPerSecond, mode.refresh_rate, static_cast<std::uint32_t>(mode.h), nowTicks());
    if (tryVsync) {
        const std::vector<std::uint64_t> gaps = probePresents(host);
        host.vsyncReal = vsyncLooksReal(host.videoDriver, mode.refresh_rate, gaps, ticksPerSecond);
        // The probe's last present has only just returned, so now is close to the start of a
        // refresh. Where vsync isn't real it is switched off instead, or presents would be delayed
        // on top of waitForRefresh.
        if (host.vsyncReal)
            anchorAtVsync(host.displayClock, nowTicks());
        else
            SDL_RenderSetVSync(host.renderer, 0);
    }
    char pacing[240];
    SDL_RendererInfo rendererInfo{};
    const bool named = SDL_GetRendererInfo(host.renderer, &rendererInfo) == 0 && rendererInfo.name;
    std::snprintf(pacing, sizeof pacing, textPacing, host.vsyncReal ? "vsync" : "timer",
                  pacingRefreshHz(mode.refresh_rate),
                  rendererDescription(named ? rendererInfo.name : "", host.replacedGlRenderer).c_str());
    hostPrint(host, pacing);

    std::string log;
    // A failed calibration doesn't stop the start; the report below is told of it.
    const bool calibrated = calibrateRefresh(host.calibration, sdlCalibrationClocks(host), log);
    hostPrint(host, log);
    hostPrint(host, calibrationReport(calibrated, host.calibration));

    printLine(host, textTimerPeriod, timerPeriodMs);
    hostPrint(host, std::string("CPU Mode: ") + filterPathName(host.filterPath) + "\n");
    // Comes after the calibration, which may use the playing sound as its clock.
    muteSound(host.sound);
    return true;
}

// ---- the frame's view

void WindowFrontEnd::present() { presentFrame(host_); }

void WindowFrontEnd::showMessage(const MessageText& message) { showHostMessage(host_, message); }

void WindowFrontEnd::stoppedAtPrompt(bool stopped) {
    // Repeated calls with the same state do nothing, so the message isn't put up again. It has no
    // end time and must be cleared explicitly when the machine runs on.
    if (host_.atPrompt == stopped)
        return;
    host_.atPrompt = stopped;
    if (stopped)
        showHostMessage(host_, monitorPromptMessage());
    else
        clearMessage(host_.messages, MessageTopic::monitor);
    applyTitle(host_);
}

bool WindowFrontEnd::idleAtPrompt() {
    // A whole paced frame with its events, so the window stays alive at the prompt and the wait
    // for the refresh keeps the caller from spinning.
    presentFrame(host_);
    return true;
}

void WindowFrontEnd::setTitle(const std::string& title) {
    host_.baseTitle = title;
    applyTitle(host_);
}

// Doesn't end the trap itself: the caller must have cleared the trap flag, and this lets the
// cursor go and says so.
void WindowFrontEnd::releaseMouse() { syncMouse(host_); }

void WindowFrontEnd::hostHotKey(HostHotKeyAction action) {
    SdlHost& host = host_;
    switch (action) {
    case HostHotKeyAction::takeScreenshot: {
        // The machine's memory is as the last present showed it: drawn again
        // from it, the picture is the one on screen, without what the host
        // draws over it. A frame that stopped at an unsupported mode's line
        // is said once, when it was shown.
        const Surface back = host.backBuffer.surface();
        if (host.videoMemory.bytes)
            drawPresentation(host.presentation, host.videoMemory, host.colourTable, back, host.filterPath);
        const ScreenshotTaken taken = takeScreenshotFile(host.screenshots, back, host.clientSize.requestedClientWidth,
                                                         host.clientSize.requestedClientHeight);
        hostPrint(host, taken.line);
        showHostMessage(host, screenshotMessage(taken.name, taken.error));
        // The recorder's count is one ahead of the picture on screen: at 120 the comment names
        // frame 119. A failed screenshot is not recorded.
        if (host.recorder && taken.error.empty())
            recordComment(*host.recorder, "the screenshot " + taken.name + " shows the picture of frame " +
                                              std::to_string(host.recorder->frame - 1));
        break;
    }
    case HostHotKeyAction::toggleFullScreen:
        host.fullScreen = !host.fullScreen;
        // Runs after the flag was flipped, because setClientSize passes the flag on to decide
        // whether to enter or leave full screen.
        setClientSize(host, 0, 0);
        break;
    case HostHotKeyAction::nextCpuMode:
        host.filterPath = nextFilterPath(host.filterPath);
        hostPrint(host, std::string("CPU Mode: ") + filterPathName(host.filterPath) + "\n");
        showHostMessage(host, filterPathMessage(host.filterPath));
        break;
    case HostHotKeyAction::nextScaleRule:
        host.scaleRule = nextScaleRule(host.scaleRule);
        hostPrint(host, scaleRuleName(host.scaleRule));
        showHostMessage(host, scalingMessage(host.scaleRule));
        break;
    case HostHotKeyAction::toggleHelp:
        host.helpShown = !host.helpShown;
        host.repaintWanted = true;
        break;
    case HostHotKeyAction::toggleTimingBar:
        host.timingBarShown = !host.timingBarShown;
        break;
    case HostHotKeyAction::paste: {
        // The text is SDL's, so it is freed with SDL_free, and only after startPaste has turned it
        // into keys. A null stands for an empty clipboard.
        char* text = SDL_GetClipboardText();
        if (host.recorder)
            recordTyping(*host.recorder, text ? text : "");
        hostPrint(host, pasteReport(startPaste(host.state.paste, text ? text : "")));
        SDL_free(text);
        break;
    }
    case HostHotKeyAction::togglePause:
        host.paused = !host.paused;
        // Ended before the pause begins, so the time paused doesn't count in the reported speed
        // and vsync is back on.
        if (host.paused && host.fastForwarding)
            endFastForward(host);
        if (host.paused && host.state.mouse.mouseTrapped) { // a paused machine gives the mouse back
            host.state.mouse.mouseTrapped = false;
            syncMouse(host);
        }
        showHostMessage(host, pauseMessage(host.paused));
        applyTitle(host);
        break;
    case HostHotKeyAction::toggleFastForward:
        // Only the wish changes here; noteFrame makes the switch after the frame.
        host.fastForwardOn = !host.fastForwardOn;
        break;
    case HostHotKeyAction::saveQuickState:
    case HostHotKeyAction::loadQuickState: // the host's frame serves the quick slot
    case HostHotKeyAction::breakIn:        // the host's frame stops the machine itself
    case HostHotKeyAction::none:
        break;
    }
}

void WindowFrontEnd::cyclePresentationMode() {
    // The namespace is spelled out because the method of the same name hides the free function.
    const CycledMode cycled = korvalith::cyclePresentationMode(host_.presentation, host_.backBuffer.surface());
    // The new mode may cover another part of the texture, and without the clear the old picture
    // would remain around it.
    host_.pictureNeedsClear = true;
    hostPrint(host_, cycled.name);
    showHostMessage(host_, presentationModeMessage(host_.presentation.presentationMode));
    if (cycled.clientSize)
        setClientSize(host_, cycled.clientSize->width, cycled.clientSize->height);
}

bool WindowFrontEnd::ctrlHeld() {
    // SDL's own key table as of the last event pump, independent of the key changes recorded for
    // the machine.
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    return keys[SDL_SCANCODE_LCTRL] || keys[SDL_SCANCODE_RCTRL];
}

// ---- the way out

void releaseHost(SdlHost& host) {
    // Comes first, because the keyboard grab can only be given back while the window exists. Each
    // handle below is tested and then set to null, so a start that failed half-way, or a second
    // call, skips what isn't there.
    releaseKeyboard(host);
    releaseLockGuards();
    if (host.trap.cursorHeld)
        SDL_SetRelativeMouseMode(SDL_FALSE);
    host.trap.cursorHeld = false;
    closeSoundClock(host.sound);
    if (host.timingBarTexture)
        SDL_DestroyTexture(host.timingBarTexture);
    host.timingBarTexture = nullptr;
    // Textures go before the renderer, since destroying a renderer frees its textures too and the
    // calls here would then touch freed memory. The renderer goes before its window, and the
    // window before SDL's video part.
    for (SdlHost::TextOverlay* overlay : {&host.messageOverlay, &host.helpOverlay}) {
        if (overlay->texture)
            SDL_DestroyTexture(overlay->texture);
        overlay->texture = nullptr;
    }
    if (host.picture)
        SDL_DestroyTexture(host.picture);
    host.picture = nullptr;
    if (host.renderer)
        SDL_DestroyRenderer(host.renderer);
    host.renderer = nullptr;
    if (host.mainWindow)
        SDL_DestroyWindow(host.mainWindow);
    host.mainWindow = nullptr;
    if (host.sdlVideoStarted)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    host.sdlVideoStarted = false;
}

// --screenshot: the picture last shown, as the hot-key saves it (without
// what the host draws over it), at the name given.
bool saveLastPicture(SdlHost& host, const std::string& path) {
    // Draws the picture again from the machine's memory, so it must run while the machine still
    // exists; runWindowed calls it before the machine is dropped.
    const Surface back = host.backBuffer.surface();
    if (host.videoMemory.bytes)
        drawPresentation(host.presentation, host.videoMemory, host.colourTable, back, host.filterPath);
    const Status saved =
        saveScreenshot(back, host.clientSize.requestedClientWidth, host.clientSize.requestedClientHeight, path);
    if (saved)
        return true;
    std::fprintf(stderr, screenshotNotSavedText, path.c_str(), saved.error().c_str());
    return false;
}

// The whole windowed run, from opening the window to the exit status: 0, or 1 after a failure, or
// 128 plus the signal's number when a signal ended it. Failures late in the run only set the
// status, so the remaining files are still closed and saved.
int runWindowed(const MachineFiles& files, const RunStates& states, FILE* console, const WindowedRun& run) {
    SdlHost host;
    host.consoleStream = console;
    if (!startHost(host)) {
        releaseHost(host);
        SDL_Quit();
        return 1;
    }
    int status = 0;
    std::string consoleFailure;
    std::unique_ptr<Machine> machine = createMachine(console);
    if (!machine) {
        reportFatalError(host, "Can't allocate memory!");
        status = 1;
    } else {
        Machine& m = *machine;
        if (states.nativeCode)
            m.translated.memory = mapCodeMemory(nativeCodeBytes);
        host.console = &m.console;
        const std::span<const uint8_t> bytes = memoryBytes(m);
        // A view of the machine's memory, not a copy: the machine has to outlive each drawing.
        host.videoMemory = VideoMemory{bytes.data(), bytes.size()};
        setClientSize(host, machineClientWidth, machineClientHeight);
        if (const Status started = startMachine(m, files.romName); !started) {
            // The console holds lines back, so it is flushed before the error is reported; what
            // led up to the failure then stands above it.
            m.console.flush();
            reportFatalError(host, started.error());
            status = 1;
        } else {
            attachMonitor(m);
            SDL_ShowWindow(host.mainWindow);
            SDL_RaiseWindow(host.mainWindow);
            // Armed only now that the window is up; before this a click inside doesn't trap the
            // mouse.
            host.state.mouse.mouseTrapArmed = true;
            WindowFrontEnd frontEnd(host);
            frontEnd.setTitle(windowTitle(false));
            showHostMessage(host, welcomeMessage());
            MonitorConsole monitor = standardInputConsole(run.monitor);
            HostLoop loop{m, host.state, frontEnd, monitor, {}};
            DiskDrives drives;
            loop.drives = &drives;
            openDrives(drives, m, files);
            History history;
            history.budgetBytes = states.historyBytes.value_or(defaultHistoryBudget);
            loop.history = &history;
            SessionRecorder recorder;
            if (states.record) {
                // Both get the recorder: the loop for the run itself, the host for the pastes and
                // screenshots that its hot-keys make.
                loop.recorder = &recorder;
                host.recorder = &recorder;
            }
            for (const DriveFile& drive : drives.drives)
                if (!drive.failure.empty())
                    frontEnd.showMessage(diskWriteFailedMessage(cannotWriteLine(drive)));
            if (std::optional<std::string> fatal = beginRun(loop, states, StateInput::keepHosts)) {
                m.console.flush();
                reportFatalError(host, *fatal);
                status = 1;
            } else {
                // Requested before the first frame, so the machine stops at the monitor as the run
                // begins.
                if (run.monitor)
                    requestMonitorStop(m, nullptr);
                HostFrameEnd end = HostFrameEnd::frameDone;
                while ((end = runHostFrame(loop)) == HostFrameEnd::frameDone) {
                    noteFrame(host);
                    // The limit is checked after the frame was counted and shown, so a limit of 1
                    // still runs one frame.
                    if (run.frames && loop.frame.framesRun >= *run.frames)
                        break;
                    // The close and the signal are part of the condition because a paused machine
                    // runs no frames; without them neither could end the program during a pause.
                    while (host.paused && !host.quitRequested && !terminationSignal())
                        waitWhilePaused(host, loop);
                    if (host.quitRequested)
                        break;
                    if (terminationSignal()) {
                        end = HostFrameEnd::terminated;
                        break;
                    }
                }
                // Prints the speed of a run that was still going on, while the console and the
                // window are there to take it.
                if (host.fastForwarding)
                    endFastForward(host);
                endTrace(m);
                // The recorder is local to this block, so the host's pointer to it is dropped
                // before it goes.
                host.recorder = nullptr;
                if (run.screenshot && !saveLastPicture(host, *run.screenshot))
                    status = 1;
                const std::optional<std::string> notSaved = endRun(loop, states);
                closeDiskFiles(drives, m);
                if (notSaved) {
                    m.console.flush();
                    reportFatalError(host, *notSaved);
                    status = 1;
                }
                m.console.flush();
                if (reportLostDiskWrites(drives))
                    status = 1;
                // Comes last so that a signal overrides the 1 of an earlier failure: SIGINT,
                // number 2, gives 130, and SIGTERM, number 15, gives 143.
                if (end == HostFrameEnd::terminated || terminationSignal())
                    status = 128 + terminationSignal();
            }
        }
        m.console.flush();
        // Lines printed from here on go to the stream itself and no longer through the machine's
        // console.
        host.console = nullptr;
        if (consoleFailedOnItsOwn(m.console)) {
            // Kept as text and reported after the window and SDL are gone. A run ended by a signal
            // keeps its own status.
            consoleFailure = m.console.writeFailure();
            if (!terminationSignal())
                status = 1;
        }
    }
    releaseHost(host);
    SDL_Quit();
    if (!consoleFailure.empty())
        reportStandardOutputFailure(consoleFailure);
    return status;
}

} // namespace korvalith
