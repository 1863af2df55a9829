// One frame, the host's steps around the machine's:
//   1  a pasted key; key snapshots   6  owed delay presentations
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

#include <cstdio>

#include <system_error>
#include <utility>

#include "host/emulated_clock.h"
#include "host/host_state_file.h"
#include "host/mouse_trap.h"
#include "host/signals.h"
#include "host/version.h"
#include "base/file_read.h"
#include "debug/debugger.h"
#include "debug/monitor.h"
#include "storage/disk_drives.h"

namespace korvalith {

namespace {

constexpr char frameDelayText[] = "Frame Delay = %d\n";
constexpr char dropFailedText[] = "Disk Image %s: %s\n";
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
    if (change.pageUp || change.pageDown)
        loop.frontEnd.showMessage(frameDelayMessage(f.frameDelay));
}

// The drive's own lines on the console say what went wrong with the image;
// for a file that is not there the reason is added here, as the system
// words it. The message says at least whether it could be read.
void insertDroppedImage(HostLoop& loop, const std::string& name, std::optional<int> given) {
    const int drive = given ? *given : loop.frontEnd.ctrlHeld() ? 1 : 0;
    DiskDrives inMemoryOnly; // a loop without the drives' files still takes the image
    DiskDrives& drives = loop.drives ? *loop.drives : inMemoryOnly;
    insertDiskImage(drives, loop.machine, drive, name);
    noteMachineChanged(loop);
    ReadableFile file;
    const Status opened = file.open(name);
    const bool readable = opened.ok();
    if (!readable) {
        ++loop.frame.dropsFailed;
        if (opened.missing())
            loop.machine.console.print(dropFailedText, name.c_str(), opened.error().c_str());
    }
    loop.frontEnd.showMessage(diskInsertedMessage(driveLabel(drive), name, readable));
    if (readable && !drives.drives[drive].failure.empty())
        loop.frontEnd.showMessage(diskWriteFailedMessage(cannotWriteLine(drives.drives[drive])));
}

// The clock of the frame that starts next; the emulated clock moves on by
// one frame only when a frame starts, not when one goes on after a prompt.
LocalTime frameLocalTime(HostLoop& loop) {
    std::optional<uint64_t>& clock = loop.frame.clockFrame;
    if (!clock)
        return loop.localTime();
    const LocalTime time = emulatedLocalTime(*clock);
    if (!loop.machine.frame.inFrame)
        ++*clock;
    return time;
}

FrameInput frameInput(HostLoop& loop, GuestKeys guestKeys) {
    FrameInput frame;
    frame.keys = loop.input.keys.currentKeys;
    frame.guestKeys = guestKeys;
    frame.mouse = mouseInput(loop.input.mouse);
    frame.localTime = frameLocalTime(loop);
    return frame;
}

// The quick slot is the host's, at a frame boundary; every other hot-key
// is the front end's.
void takeHostHotKey(HostLoop& loop, HostHotKeyAction action) {
    switch (action) {
    case HostHotKeyAction::none:
        return;
    case HostHotKeyAction::saveQuickState:
        if (loop.quickSlot)
            saveLoopState(loop, *loop.quickSlot, true);
        return;
    case HostHotKeyAction::loadQuickState:
        if (loop.quickSlot && loadLoopState(loop, *loop.quickSlot, StateInput::keepHosts) && loop.recorder)
            recordComment(*loop.recorder, "frame " + std::to_string(loop.frame.framesRun + 1) + ": the quick state " +
                                              *loop.quickSlot + " was loaded here; a replay does not load it");
        return;
    case HostHotKeyAction::breakIn:
        requestBreakIn(loop, isKeyDown(loop.input.keys, pauseKey) ? breakKeyName : breakInHotKeyName);
        return;
    default:
        loop.frontEnd.hostHotKey(action);
        return;
    }
}

// The host's hot-keys and guest-key decisions of the frame (steps 9 to 13);
// what the guest keys leave to the machine.
GuestKeys takeKeyDecisions(HostLoop& loop) {
    const KeySnapshots& keys = loop.input.keys;
    const HostHotKeyDecision hotKey = handleHostHotKeys(keys);
    takeHostHotKey(loop, hotKey.action);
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

// The monitor's k FILE and o FILE, taken by the debugger at the prompt. A
// state holds the host's part too, so the host carries them out; the keys
// and the mouse stay the host's.
class LoopStateFiles final : public StateFiles {
public:
    explicit LoopStateFiles(HostLoop& loop) : loop_(loop) {}
    void save(const std::string& path) override { saveLoopState(loop_, path); }
    bool load(const std::string& path) override { return loadLoopState(loop_, path, StateInput::keepHosts); }

private:
    HostLoop& loop_;
};

// The prompt, with the loop's state files for its k and o and the history
// for its p, a and h. Whatever the replies did, the history takes a
// snapshot when the machine runs again.
std::optional<HostFrameEnd> servePrompt(HostLoop& loop) {
    LoopStateFiles files(loop);
    MonitorState& monitor = monitorOf(loop.machine);
    monitor.stateFiles = &files;
    monitor.history = loop.history;
    const uint64_t framesBefore = loop.history ? loop.history->frames : 0;
    const std::optional<HostFrameEnd> end = runMonitorPrompt(loop.machine, loop.monitor, loop.frontEnd);
    monitor.stateFiles = nullptr;
    monitor.history = nullptr;
    if (loop.history && loop.history->frames < framesBefore)
        clockWentBack(loop, framesBefore - loop.history->frames);
    if (!end)
        noteMachineChanged(loop);
    return end;
}

// The machine's frame, or the rest of it; every write the machine made by
// its end is in the drives' files.
FrameResult runMachineFrame(HostLoop& loop, const FrameInput& frame) {
    const FrameResult result =
        loop.history ? runRecordedFrame(*loop.history, loop.machine, frame) : runFrame(loop.machine, frame);
    if (loop.drives)
        if (const Status kept = keepDiskWrites(*loop.drives, loop.machine); !kept)
            loop.frontEnd.showMessage(diskWriteFailedMessage(kept.error()));
    return result;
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

// The frame has done with the host's input: what comes in while its
// picture is shown is the next frame's.
void frameInputTaken(HostLoop& loop) {
    if (loop.recorder)
        recordFrameEnded(*loop.recorder, loop.input);
}

// A frame of the rewind: back to the end of the frame before.
void rewindFrame(HostLoop& loop) {
    History& history = *loop.history;
    const Result<WentBack> went = goBackFrames(history, loop.machine, 1);
    if (!went) {
        const bool atItsEnd = !historyKept(history) || historyReach(history, loop.machine).frames == 0;
        loop.frontEnd.showMessage(rewindStoppedMessage(atItsEnd ? "the history ends here" : went.error()));
        return;
    }
    clockWentBack(loop, went->frames);
    const HistoryReach reach = historyReach(history, loop.machine);
    loop.frontEnd.showMessage(rewindMessage(double(reach.frames) / emulatedFramesPerSecond));
}

} // namespace

void noteMachineChanged(HostLoop& loop) {
    if (loop.history)
        noteHostChange(*loop.history, loop.machine);
}

void clockWentBack(HostLoop& loop, uint64_t frames) {
    if (loop.frame.clockFrame)
        *loop.frame.clockFrame -= std::min(frames, *loop.frame.clockFrame);
}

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

bool reportLostDiskWrites(const DiskDrives& drives) {
    for (const std::string& line : drives.lostWrites)
        std::fprintf(stderr, "korvalith: %s\n", line.c_str());
    return !drives.lostWrites.empty();
}

void serveHostHotKeys(HostLoop& loop) {
    rollKeySnapshots(loop.input.keys);
    takeKeySnapshot(loop.input.keys);
    takeHostHotKey(loop, handleHostHotKeys(loop.input.keys).action);
    loop.machine.console.flush();
}

namespace {

HostFrameEnd runHostFrameSteps(HostLoop& loop) {
    HostState& in = loop.input;
    HostFrameState& f = loop.frame;
    Machine& m = loop.machine;
    if (terminationSignal())
        return HostFrameEnd::terminated;

    feedPaste(in.paste, in.keys);
    rollKeySnapshots(in.keys);
    takeKeySnapshot(in.keys);
    if (in.mouse.mouseTrapped != f.titleShowsTrap) {
        loop.frontEnd.setTitle(windowTitle(in.mouse.mouseTrapped));
        f.titleShowsTrap = in.mouse.mouseTrapped;
    }
    if ((in.mouse.lastRawButtonFlags & mouseMiddleDown) && in.mouse.mouseTrapped)
        untrapMouse(loop);
    if (in.dropped.droppedFilePending) {
        insertDroppedImage(loop, in.dropped.droppedFileName, in.dropped.drive);
        in.dropped.droppedFilePending = false;
        in.dropped.drive.reset();
    }
    for (uint32_t i = 0; i < f.pendingDelayPresents; ++i) {
        loop.frontEnd.present();
        if (loop.frontEnd.quitRequested())
            return HostFrameEnd::quit;
    }
    f.pendingDelayPresents = f.frameDelay;

    const GuestKeys guest = takeKeyDecisions(loop);
    if (loop.history && rewindHeld(in.keys) && !m.frame.inFrame) {
        rewindFrame(loop);
        ++f.framesRun;
        m.console.flush();
        frameInputTaken(loop);
        loop.frontEnd.present();
        return loop.frontEnd.quitRequested() ? HostFrameEnd::quit : HostFrameEnd::frameDone;
    }
    if (takeBreakInRequest()) {
        // The terminal has echoed "^C" where the line went on.
        if (loop.monitor.editor)
            m.console.write("\n");
        requestBreakIn(loop, breakInSignalName);
    }
    FrameInput frame = frameInput(loop, guest);
    FrameResult result = runMachineFrame(loop, frame);
    while (result.end == FrameEnd::monitorStop) {
        freeTheMouseForThePrompt(loop);
        if (const std::optional<HostFrameEnd> end = servePrompt(loop))
            return *end;
        if (loop.frontEnd.quitRequested())
            return HostFrameEnd::quit;
        frame.mouse = mouseInput(in.mouse); // the prompt's events may have moved it
        if (loop.history && loop.history->resumeInput) {
            // Gone back into a frame: its rest runs as it did.
            frame = *loop.history->resumeInput;
            loop.history->resumeInput.reset();
        }
        if (!m.frame.inFrame)
            frame.localTime = frameLocalTime(loop); // a state loaded at the prompt ended the frame
        result = runMachineFrame(loop, frame);
    }
    ++f.framesRun;
    m.console.flush();
    if (m.console.writeFailed()) // given up at a signal, or failed on its own
        return terminationSignal() ? HostFrameEnd::terminated : HostFrameEnd::consoleFailed;
    frameInputTaken(loop);
    if (result.present)
        loop.frontEnd.present();
    return loop.frontEnd.quitRequested() ? HostFrameEnd::quit : HostFrameEnd::frameDone;
}

} // namespace

HostFrameEnd runHostFrame(HostLoop& loop) {
    if (loop.recorder)
        recordHostInput(*loop.recorder, loop.frame.framesRun + 1, loop.input,
                        loop.input.dropped.droppedFilePending && loop.frontEnd.ctrlHeld());
    return runHostFrameSteps(loop);
}

} // namespace korvalith
