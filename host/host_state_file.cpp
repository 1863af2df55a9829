#include "host/host_state_file.h"

#include "machine/disk_drives.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace korvalith {

static_assert(maximumPendingKeyChanges <= stateKeyChangeLimit, "a state holds every change the latch may hold back");

namespace {

constexpr char stateDiskWrittenText[] = "%s holds the state's disk; its writes go to %s\n";
constexpr char stateDiskInMemoryText[] = "%s holds the state's disk; its writes stay in memory\n";
constexpr char stateDiskReadOnlyText[] = "%s holds the state's disk; its writes are not kept\n";

// A run that starts from a state names its disks once, as the state's.
void tellStateDisk(Machine& m, int drive) {
    const DriveFile& d = m.driveFiles[drive];
    const std::string label = driveLabel(drive);
    if (d.file.isOpen())
        m.console.print(stateDiskWrittenText, label.c_str(), d.file.path().c_str());
    else
        m.console.print(d.writable ? stateDiskInMemoryText : stateDiskReadOnlyText, label.c_str());
}

// The host's input as a state holds it: each field of the state beside the
// host's own, for `move` to copy one way or the other.
template <class Saved, class Input, class Move>
void inputFields(Saved& saved, Input& input, Move move) {
    move(saved.liveKeys, input.keys.liveKeys);
    move(saved.latchedKeys, input.keys.latchedKeys);
    move(saved.currentKeys, input.keys.currentKeys);
    move(saved.keyboardCaptured, input.keys.keyboardCaptured);
    move(saved.mouseTrapArmed, input.mouse.mouseTrapArmed);
    move(saved.mouseTrapped, input.mouse.mouseTrapped);
    move(saved.mouseSumX, input.mouse.mouseSumX);
    move(saved.mouseSumY, input.mouse.mouseSumY);
    move(saved.mouseHolds, input.mouse.holds);
    move(saved.mouseButtons, input.mouse.mouseButtons);
    move(saved.lastRawButtonFlags, input.mouse.lastRawButtonFlags);
}

} // namespace

SavedHostState savedHostState(const HostLoop& loop) {
    SavedHostState host;
    host.emulatedClock = loop.frame.clockFrame.has_value();
    host.clockFrame = loop.frame.clockFrame.value_or(0);
    inputFields(host, std::as_const(loop.input), [](auto& saved, const auto& input) { saved = input; });
    for (const KeyChange& change : loop.input.keys.pendingChanges)
        host.pendingKeyChanges.push_back({change.key, change.down});
    return host;
}

void restoreHostState(HostLoop& loop, const SavedHostState& host, StateInput input) {
    loop.frame.clockFrame.reset();
    if (host.emulatedClock)
        loop.frame.clockFrame = host.clockFrame;
    if (input == StateInput::restore) {
        inputFields(host, loop.input, [](const auto& saved, auto& hosts) { hosts = saved; });
        loop.input.keys.pendingChanges.clear();
        for (const SavedKeyChange& change : host.pendingKeyChanges)
            loop.input.keys.pendingChanges.push_back({change.key, change.down});
    }
}

bool saveLoopState(HostLoop& loop, const std::string& path, bool makeFolder) {
    Console& console = loop.machine.console;
    if (makeFolder) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    }
    const std::string error = saveState(loop.machine, savedHostState(loop), path);
    console.write(error.empty() ? stateSavedText(path) : stateNotSavedText(path, error));
    loop.frontEnd.showMessage(stateSavedMessage(path, error));
    return error.empty();
}

bool loadLoopState(HostLoop& loop, const std::string& path, StateInput input) {
    Console& console = loop.machine.console;
    const StateLoad load = loadState(loop.machine, path);
    if (!load.loaded) {
        console.write(stateNotLoadedText(path, load.error));
        loop.frontEnd.showMessage(stateLoadedMessage(path, load.error));
        return false;
    }
    restoreHostState(loop, load.host, input);
    console.write(stateLoadedText(path));
    loop.frontEnd.showMessage(stateLoadedMessage(path, ""));
    return true;
}

std::optional<std::string> beginRun(HostLoop& loop, const RunStates& states, StateInput input) {
    if (states.loadState) {
        const StateLoad load = loadState(loop.machine, *states.loadState);
        if (!load.loaded)
            return "can't load the state " + *states.loadState + ": " + load.error;
        restoreHostState(loop, load.host, input);
        loop.machine.console.write(stateLoadedText(*states.loadState));
        for (int drive = 0; drive < 2; ++drive)
            tellStateDisk(loop.machine, drive);
    }
    if (states.clockStart)
        loop.frame.clockFrame = states.clockStart;
    loop.quickSlot = states.quickSlot;
    return std::nullopt;
}

std::optional<std::string> endRun(HostLoop& loop, const RunStates& states) {
    if (!states.saveState)
        return std::nullopt;
    const std::string error = saveState(loop.machine, savedHostState(loop), *states.saveState);
    if (!error.empty())
        return "can't save the state " + *states.saveState + ": " + error;
    loop.machine.console.write(stateSavedText(*states.saveState));
    return std::nullopt;
}

} // namespace korvalith
