/*
 * Carries the host's clock and input between the running loop and a state file, and uses that to
 * start and end a run. Saving copies the loop into a `SavedHostState`, which `HostStateFields`
 * writes beside the machine's part. Loading goes the other way, and the loop's clock and input
 * change only once the whole file has been accepted. The field templates are shared by both
 * directions, so the order of their calls is the file's layout. The hot-key paths report on the
 * console and over the picture, while the run's start and end hand fatal text back to the caller.
 */
#include "host/host_state_file.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "debug/debugger.h"
#include "host/emulated_clock.h"
#include "storage/disk_drives.h"
#include "storage/state_fields.h"

namespace korvalith {

// `loadable` checks only the clock, so this is what keeps a save from writing a count that `read`
// would refuse.
static_assert(maximumPendingKeyChanges <= stateKeyChangeLimit, "a state holds every change the latch may hold back");

namespace {

constexpr char stateDiskWrittenText[] = "%s holds the state's disk; its writes go to %s\n";
constexpr char stateDiskInMemoryText[] = "%s holds the state's disk; its writes stay in memory\n";
constexpr char stateDiskReadOnlyText[] = "%s holds the state's disk; its writes are not kept\n";

// A run that starts from a state names its disks once, as the state's.
void tellStateDisk(HostLoop& loop, int drive) {
    Machine& m = loop.machine;
    const char* label = driveLabel(drive);
    // An open image file comes first, as its path can be named; without one, `keepsWrites` chooses
    // between memory and read-only.
    if (loop.drives && loop.drives->drives[drive].file.isOpen())
        m.console.print(stateDiskWrittenText, label, loop.drives->drives[drive].file.path().c_str());
    else
        m.console.print(m.floppy->keepsWrites[drive] ? stateDiskInMemoryText : stateDiskReadOnlyText, label);
}

// The host's input as a state holds it: each field of the state beside the
// host's own, for `move` to copy one way or the other.
template <class Saved, class Input, class Move>
void inputFields(Saved& saved, Input& input, Move move) {
    // The held-back key changes are absent here: both callers copy them one by one.
    move(saved.liveKeys, input.keys.liveKeys);
    move(saved.latchedKeys, input.keys.latchedKeys);
    move(saved.currentKeys, input.keys.currentKeys);
    move(saved.keyboardCaptured, input.keys.keyboardCaptured);
    move(saved.mouse, input.mouse);
}

// `StateWriter` and `StateReader` both run through this list, with `H` const when writing. Moving,
// adding or dropping a line changes the layout for both at once, and files saved before no longer
// match.
template <class A, class H>
void hostFields(A& a, H& host) {
    a.flag(host.emulatedClock);
    a.u64(host.clockFrame);
    a.bytes(host.liveKeys.data(), host.liveKeys.size());
    a.bytes(host.latchedKeys.data(), host.latchedKeys.size());
    a.bytes(host.currentKeys.data(), host.currentKeys.size());
    a.flag(host.keyboardCaptured);
}

// Kept apart from `hostFields` because the held-back key changes lie between the two in the file.
template <class A, class M>
void mouseFields(A& a, M& mouse) {
    a.flag(mouse.mouseTrapArmed);
    a.flag(mouse.mouseTrapped);
    a.i32(mouse.mouseSumX);
    a.i32(mouse.mouseSumY);
    a.u32(mouse.holds);
    a.u8(mouse.mouseButtons);
    a.u8(mouse.lastRawButtonFlags);
}

// What a state's reader refuses is not saved either.
Status loadable(const SavedHostState& host) {
    // The limit itself is still accepted; only a frame count above it is refused.
    if (host.clockFrame > latestClockFrame)
        return failure("the clock is past the year 9999");
    return {};
}

// The loop's state into a file, unless it could not be loaded back.
Status saveHostedState(HostLoop& loop, const std::string& path) {
    const SavedHostState host = savedHostState(loop);
    // Returns before `saveState` is called, so a refused state never reaches the file at `path`.
    if (Status fit = loadable(host); !fit)
        return fit;
    return saveState(loop.machine, HostStateFields(host), path);
}

} // namespace

void HostStateFields::write(StateWriter& a) const {
    hostFields(a, saved);
    // The count goes ahead of the changes, since the reader must know how many pairs to take
    // before the mouse fields begin.
    a.u32(static_cast<uint32_t>(saved.pendingKeyChanges.size()));
    for (const KeyChange& change : saved.pendingKeyChanges) {
        a.u8(change.key);
        a.flag(change.down);
    }
    mouseFields(a, saved.mouse);
}

void HostStateFields::read(StateReader& a) {
    hostFields(a, saved);
    uint32_t count = 0;
    a.u32(count);
    // Checked before the vector is sized, so a damaged count such as 4000000000 ends in an error
    // and not in a huge allocation. 4096 itself passes.
    if (count > stateKeyChangeLimit) {
        a.fail(std::to_string(count) + " held-back key changes, more than " + std::to_string(stateKeyChangeLimit));
        return;
    }
    saved.pendingKeyChanges.assign(count, {});
    for (KeyChange& change : saved.pendingKeyChanges) {
        a.u8(change.key);
        a.flag(change.down);
    }
    mouseFields(a, saved.mouse);
    if (Status fit = loadable(saved); !fit)
        a.fail(fit.error());
}

SavedHostState savedHostState(const HostLoop& loop) {
    SavedHostState host;
    host.emulatedClock = loop.frame.clockFrame.has_value();
    // The 0 is only a filler when no emulated clock runs; the flag tells it from a real clock at
    // frame 0. At 50 frames a second, ten seconds past the start of 1970 is frame 500.
    host.clockFrame = loop.frame.clockFrame.value_or(0);
    // `loop` is const, but its `input` is a reference member and stays writable through it;
    // `as_const` closes that gap.
    inputFields(host, std::as_const(loop.input), [](auto& saved, const auto& input) { saved = input; });
    for (const KeyChange& change : loop.input.keys.pendingChanges)
        host.pendingKeyChanges.push_back({change.key, change.down});
    return host;
}

void restoreHostState(HostLoop& loop, const SavedHostState& host, StateInput input) {
    // Cleared first, so a state without an emulated clock puts the loop back on local time even if
    // one was running.
    loop.frame.clockFrame.reset();
    if (host.emulatedClock)
        loop.frame.clockFrame = host.clockFrame;
    if (input == StateInput::restore) {
        inputFields(host, loop.input, [](const auto& saved, auto& hosts) { hosts = saved; });
        // Changes still held back belong to the input being replaced; left in, they would be
        // played on top of the restored keys.
        loop.input.keys.pendingChanges.clear();
        for (const KeyChange& change : host.pendingKeyChanges)
            loop.input.keys.pendingChanges.push_back({change.key, change.down});
    }
}

bool saveLoopState(HostLoop& loop, const std::string& path, bool makeFolder) {
    Console& console = loop.machine.console;
    if (makeFolder) {
        std::error_code ignored;
        // The error is dropped because a folder that could not be made shows up as the save's own
        // failure, with its reason.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    }
    const Status saved = saveHostedState(loop, path);
    console.write(saved ? stateSavedText(path) : stateNotSavedText(path, saved.error()));
    loop.frontEnd.showMessage(stateSavedMessage(path, saved.error()));
    return saved.ok();
}

bool loadLoopState(HostLoop& loop, const std::string& path, StateInput input) {
    Console& console = loop.machine.console;
    HostStateFields host;
    // On failure the return below comes before `restoreHostState`, so the loop keeps its clock and
    // input.
    const Status load = loadState(loop.machine, path, host, loop.drives);
    if (!load) {
        console.write(stateNotLoadedText(path, load.error()));
        loop.frontEnd.showMessage(stateLoadedMessage(path, load.error()));
        return false;
    }
    restoreHostState(loop, host.saved, input);
    noteMachineChanged(loop);
    console.write(stateLoadedText(path));
    loop.frontEnd.showMessage(stateLoadedMessage(path, ""));
    return true;
}

std::optional<std::string> beginRun(HostLoop& loop, const RunStates& states, StateInput input) {
    if (states.loadState) {
        HostStateFields host;
        const Status load = loadState(loop.machine, *states.loadState, host, loop.drives);
        if (!load)
            return "can't load the state " + *states.loadState + ": " + load.error();
        restoreHostState(loop, host.saved, input);
        loop.machine.console.write(stateLoadedText(*states.loadState));
        for (int drive = 0; drive < 2; ++drive)
            tellStateDisk(loop, drive);
    }
    // Comes after the state is restored, so that a given start time replaces the state's clock.
    if (states.clockStart)
        loop.frame.clockFrame = states.clockStart;
    loop.quickSlot = states.quickSlot;
    if (states.symbols)
        if (const Status loaded = loadDebuggerSymbols(loop.machine, *states.symbols, false); !loaded)
            return loaded.error();
    if (loop.recorder && states.record) {
        // A recorded run is reproducible: its clock is the emulated one.
        if (!loop.frame.clockFrame)
            loop.frame.clockFrame = clockFrameOf(loop.localTime());
        // With a writable image A in drive 0 and a read-only B in drive 1, this gives "Started
        // with the disks (writable) A B". Without drives each name is "?".
        std::string comment = "Started with the disks";
        for (int drive = 0; drive < 2; ++drive)
            comment += std::string(" ") + (loop.machine.floppy->keepsWrites[drive] ? "(writable) " : "") +
                       (loop.drives ? loop.drives->drives[drive].imageName : std::string("?"));
        if (states.loadState)
            comment += "\nand the state " + *states.loadState + ": give the same to the replay";
        if (const Status started = startRecording(*loop.recorder, *states.record, *loop.frame.clockFrame, comment);
            !started)
            return "can't record into " + *states.record + ": " + started.error();
    }
    // Started last, so the history begins with the machine as the state left it, and a start that
    // failed above never begins one.
    if (loop.history)
        startHistory(*loop.history, loop.machine);
    return std::nullopt;
}

std::optional<std::string> endRun(HostLoop& loop, const RunStates& states) {
    // The file is open only if `beginRun` got as far as starting the recording.
    if (loop.recorder && loop.recorder->file.isOpen()) {
        // Copied before the recording is finished, so both messages can still name the file
        // afterwards.
        const std::string path = loop.recorder->file.path();
        if (const Status recorded = finishRecording(*loop.recorder, loop.frame.framesRun); !recorded)
            return "can't record into " + path + ": " + recorded.error();
        loop.machine.console.write("Session recorded into " + path + "\n");
    }
    if (!states.saveState)
        return std::nullopt;
    // Goes past `saveLoopState`, which would print the failure itself; here it becomes the
    // returned fatal text.
    const Status saved = saveHostedState(loop, *states.saveState);
    if (!saved)
        return "can't save the state " + *states.saveState + ": " + saved.error();
    loop.machine.console.write(stateSavedText(*states.saveState));
    return std::nullopt;
}

} // namespace korvalith
