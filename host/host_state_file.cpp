#include "host/host_state_file.h"

#include <filesystem>
#include <system_error>

namespace korvalith {

SavedHostState savedHostState(const HostLoop& loop) {
    SavedHostState host;
    host.emulatedClock = loop.frame.clockFrame.has_value();
    host.clockFrame = loop.frame.clockFrame.value_or(0);
    const KeySnapshots& keys = loop.input.keys;
    host.liveKeys = keys.liveKeys;
    host.currentKeys = keys.currentKeys;
    host.keyboardCaptured = keys.keyboardCaptured;
    const MouseState& mouse = loop.input.mouse;
    host.mouseTrapArmed = mouse.mouseTrapArmed;
    host.mouseTrapped = mouse.mouseTrapped;
    host.mouseSumX = mouse.mouseSumX;
    host.mouseSumY = mouse.mouseSumY;
    host.mouseHolds = mouse.holds;
    host.mouseButtons = mouse.mouseButtons;
    host.lastRawButtonFlags = mouse.lastRawButtonFlags;
    return host;
}

void restoreHostState(HostLoop& loop, const SavedHostState& host, StateInput input) {
    loop.frame.clockFrame.reset();
    if (host.emulatedClock)
        loop.frame.clockFrame = host.clockFrame;
    if (input == StateInput::keepHosts)
        return;
    KeySnapshots& keys = loop.input.keys;
    keys.liveKeys = host.liveKeys;
    keys.currentKeys = host.currentKeys;
    keys.keyboardCaptured = host.keyboardCaptured;
    MouseState& mouse = loop.input.mouse;
    mouse.mouseTrapArmed = host.mouseTrapArmed;
    mouse.mouseTrapped = host.mouseTrapped;
    mouse.mouseSumX = host.mouseSumX;
    mouse.mouseSumY = host.mouseSumY;
    mouse.holds = host.mouseHolds;
    mouse.mouseButtons = host.mouseButtons;
    mouse.lastRawButtonFlags = host.lastRawButtonFlags;
}

bool saveLoopState(HostLoop& loop, const std::string& path, bool makeFolder) {
    Console& console = loop.machine.console;
    if (makeFolder) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    }
    const std::string error = saveState(loop.machine, savedHostState(loop), path);
    console.write(error.empty() ? stateSavedText(path) : stateNotSavedText(path, error));
    return error.empty();
}

bool loadLoopState(HostLoop& loop, const std::string& path, StateInput input) {
    Console& console = loop.machine.console;
    const StateLoad load = loadState(loop.machine, path);
    if (!load.loaded) {
        console.write(stateNotLoadedText(path, load.error));
        return false;
    }
    restoreHostState(loop, load.host, input);
    console.write(stateLoadedText(path));
    return true;
}

std::optional<std::string> beginRun(HostLoop& loop, const RunStates& states, StateInput input) {
    if (states.loadState) {
        const StateLoad load = loadState(loop.machine, *states.loadState);
        if (!load.loaded)
            return "can't load the state " + *states.loadState + ": " + load.error;
        restoreHostState(loop, load.host, input);
        loop.machine.console.write(stateLoadedText(*states.loadState));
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
