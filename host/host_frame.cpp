// One frame, the host's steps around the machine's:
//   1  key snapshots                 6  owed delay presentations
//   2  title shows the trap          9  host hot-keys (a held chord: no guest keys)
//   3  middle button untraps        10  Left Windows + M untraps; System Reset
//   4  dropped disk image               or the matrix scan go to the machine
//  11  Page Up, 12 Page Down: frame delay; 13 Delete: next presentation mode
// then runFrame (clock, budget, frame interrupt, guest keys, monitor check,
// step loop, end of frame), the prompts where it stops, and the picture.
// A Ctrl-C noted since the last frame, or the break-in hot-key, stops the
// machine at the first boundary of this one; a termination signal ends the
// run before the frame and while a prompt waits.
#include "host/host_frame.h"

#include "host/mouse_trap.h"
#include "host/signals.h"
#include "host/version.h"
#include "machine/monitor.h"

namespace korvalith {

namespace {

constexpr char frameDelayText[] = "Frame Delay = %d\n";
constexpr char titleMachineName[] = " - \"Союз-Неон ПК-11/16\"";
constexpr char titleTrapHint[] = " - [MMB or LWin+M to untrap mouse]";
constexpr char noBreakInText[] =
    "Break-in needs the monitor's console: start korvalith from a terminal, or with --monitor\n";

void untrapMouse(HostLoop& loop) {
    loop.input.mouse.mouseTrapped = false;
    loop.frontEnd.releaseMouse();
}

void changeFrameDelay(HostLoop& loop, const FrameDelayChange& change) {
    HostFrameState& f = loop.frame;
    Console& console = loop.machine.console;
    if (change.pageUp) {
        ++f.frameDelay;
        console.print(frameDelayText, static_cast<int>(f.frameDelay));
    }
    if (change.pageDown) {
        if (f.frameDelay > 0)
            --f.frameDelay;
        console.print(frameDelayText, static_cast<int>(f.frameDelay));
    }
}

FrameInput frameInput(const HostLoop& loop, GuestKeys guestKeys) {
    FrameInput frame;
    frame.keys = loop.input.keys.currentKeys;
    frame.guestKeys = guestKeys;
    frame.mouse = mouseInput(loop.input.mouse);
    frame.localTime = loop.localTime();
    return frame;
}

// The host's hot-keys and guest-key decisions of the frame (steps 9 to 13);
// what the guest keys leave to the machine.
GuestKeys takeKeyDecisions(HostLoop& loop) {
    const KeySnapshots& keys = loop.input.keys;
    const HostHotKeyDecision hotKey = handleHostHotKeys(keys);
    if (hotKey.action == HostHotKeyAction::breakIn)
        requestBreakIn(loop, breakInHotKeyName);
    else if (hotKey.action != HostHotKeyAction::none)
        loop.frontEnd.hostHotKey(hotKey.action);
    GuestKeys guest = GuestKeys::holdMatrix;
    if (!hotKey.chordHeld) {
        switch (decideGuestKeys(keys, loop.input.mouse.mouseTrapped)) {
        case GuestKeyAction::untrapMouse:
            untrapMouse(loop);
            break;
        case GuestKeyAction::holdMouseChord:
            break;
        case GuestKeyAction::systemReset:
            return GuestKeys::systemReset; // the frame ends at the reset: no delay keys, no Delete
        case GuestKeyAction::scanKeyMatrix:
            guest = GuestKeys::scanMatrix;
            break;
        }
    }
    changeFrameDelay(loop, frameDelayKeys(keys));
    if (isKeyNewlyPressed(keys, deleteKey))
        loop.frontEnd.cyclePresentationMode();
    return guest;
}

// The prompt is answered at the console: a trapped mouse would keep the
// user in the window (and its keyboard grab) with no way to reach it.
void freeTheMouseForThePrompt(HostLoop& loop) {
    if (!loop.input.mouse.mouseTrapped)
        return;
    untrapMouse(loop);
    loop.frontEnd.setTitle(windowTitle(false));
    loop.frame.titleShowsTrap = false;
}

} // namespace

void requestBreakIn(HostLoop& loop, const char* reason) {
    if (loop.monitor.breakInAllowed)
        requestMonitorStop(loop.machine, reason);
    else
        loop.machine.console.write(noBreakInText);
}

std::string windowTitle(bool mouseTrapped) {
    std::string title = std::string(programTitle) + titleMachineName;
    if (mouseTrapped)
        title += titleTrapHint;
    return title;
}

HostFrameEnd runHostFrame(HostLoop& loop) {
    HostState& in = loop.input;
    HostFrameState& f = loop.frame;
    Machine& m = loop.machine;
    if (terminationSignal())
        return HostFrameEnd::terminated;

    rollKeySnapshots(in.keys);
    takeKeySnapshot(in.keys);
    if (in.mouse.mouseTrapped != f.titleShowsTrap) {
        loop.frontEnd.setTitle(windowTitle(in.mouse.mouseTrapped));
        f.titleShowsTrap = in.mouse.mouseTrapped;
    }
    if ((in.mouse.lastRawButtonFlags & mouseMiddleDown) && in.mouse.mouseTrapped)
        untrapMouse(loop);
    if (in.dropped.droppedFilePending) {
        insertDiskImage(m, loop.frontEnd.ctrlHeld() ? 1 : 0, in.dropped.droppedFileName);
        in.dropped.droppedFilePending = false;
    }
    for (uint32_t i = 0; i < f.pendingDelayPresents; ++i) {
        loop.frontEnd.present();
        if (loop.frontEnd.quitRequested())
            return HostFrameEnd::quit;
    }
    f.pendingDelayPresents = f.frameDelay;

    const GuestKeys guest = takeKeyDecisions(loop);
    if (takeBreakInRequest()) {
        // The terminal has echoed "^C" where the line went on.
        if (loop.monitor.editor)
            m.console.write("\n");
        requestBreakIn(loop, breakInSignalName);
    }
    FrameInput frame = frameInput(loop, guest);
    FrameResult result = runFrame(m, frame);
    while (result.end == FrameEnd::monitorStop) {
        freeTheMouseForThePrompt(loop);
        if (const std::optional<HostFrameEnd> end = runMonitorPrompt(m, loop.monitor, loop.frontEnd))
            return *end;
        if (loop.frontEnd.quitRequested())
            return HostFrameEnd::quit;
        frame.mouse = mouseInput(in.mouse); // the prompt's events may have moved it
        result = runFrame(m, frame);
    }
    ++f.framesRun;
    m.console.flush();
    if (result.present)
        loop.frontEnd.present();
    return loop.frontEnd.quitRequested() ? HostFrameEnd::quit : HostFrameEnd::frameDone;
}

} // namespace korvalith
