// Save states as the hosts take them: the machine with the host's part that
// its next frames depend on (storage/save_state.h), the messages on the
// machine's console, and the quick slot of the window's hot-keys.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host_frame.h"
#include "storage/save_state.h"

namespace korvalith {

// The most held-back key changes a state may carry.
constexpr uint32_t stateKeyChangeLimit = 4096;

// The host's part of a state.
struct SavedHostState {
    // The clock: false follows the host's local time; true is the emulated
    // clock at `clockFrame` frames (at 50 a second) since 1970-01-01 00:00:00
    // local time, the time of the frame that starts next.
    bool emulatedClock = false;
    uint64_t clockFrame = 0;
    // The key states by KeyIndex: as the host's events left them, as the
    // host's latch has handed them to the frames so far, and the snapshot of
    // the last frame (the next frame's "previous" keys); then the key
    // changes the latch still holds back, oldest first.
    std::array<uint8_t, 256> liveKeys{};
    std::array<uint8_t, 256> latchedKeys{};
    std::array<uint8_t, 256> currentKeys{};
    bool keyboardCaptured = false;
    std::vector<KeyChange> pendingKeyChanges;
    MouseState mouse;
};

// The "HOST" section of a state file: the fields above in order, the
// held-back changes as a count (at most stateKeyChangeLimit) and two bytes
// a change. A clock past the end of the year 9999 is refused, and a state
// holding one is not saved: what the reader refuses is refused at the save.
class HostStateFields final : public HostStatePart {
public:
    HostStateFields() = default;
    explicit HostStateFields(SavedHostState state) : saved(std::move(state)) {}
    void write(StateWriter& writer) const override;
    void read(StateReader& reader) override;

    SavedHostState saved;
};

SavedHostState savedHostState(const HostLoop& loop);

// What a loaded state gives the host: always the clock; the keys and the
// mouse only where the state's input is the host's input (a script run),
// not in a window, where they are the user's hands on the real ones.
enum class StateInput { restore, keepHosts };
void restoreHostState(HostLoop& loop, const SavedHostState& host, StateInput input);

// Save and load with their console line ("State saved to ..." or the
// reason). True when it worked. The folder of `path` is made when missing
// only for the quick slot (`makeFolder`).
bool saveLoopState(HostLoop& loop, const std::string& path, bool makeFolder = false);
bool loadLoopState(HostLoop& loop, const std::string& path, StateInput input);

// How a run starts and ends, beyond the machine's files: a state to start
// from (--load-state), the emulated clock (--clock, which wins over a
// loaded state's) and a state to save at the end (--save-state).
struct RunStates {
    std::optional<std::string> loadState;
    std::optional<uint64_t> clockStart;
    std::optional<std::string> saveState;
    std::optional<std::string> quickSlot; // the window's hot-keys' file
    std::optional<std::string> record;    // --record: the host's input goes into this script
    std::optional<uint64_t> historyBytes; // the history's budget; none: the host's default
    std::optional<std::string> symbols;   // the debugger's labels (--symbols)
    bool nativeCode = true;               // --no-native-code: the machine gets no code memory
};

// The start of a started machine's run: the state, the clock, the quick
// slot, the debugger's labels. Returns the fatal text ("can't load the
// state FILE: REASON", "FILE:LINE: WHAT" of a symbol file) when the state
// or the labels cannot be loaded; the run then ends with status 1.
std::optional<std::string> beginRun(HostLoop& loop, const RunStates& states, StateInput input);
// The end: the state saved; the fatal text when it cannot be.
std::optional<std::string> endRun(HostLoop& loop, const RunStates& states);

} // namespace korvalith
