// The host keyboard, frame by frame: the key changes as the host's events
// report them, the snapshots of the key states indexed by KeyIndex that the
// frames take from them, and the hot-key decisions taken once per frame
// from the current and previous snapshots. Nothing here talks to a window
// system: the host records its key events and acts on the decisions; the
// machine sees only the current snapshot and what the decisions make of it.
//
// The snapshots latch the changes: a key pressed and released between two
// snapshots is still seen down by one and up by a later one, and presses
// reach the snapshots in the order and number they were made. Each snapshot
// takes the waiting changes in order and stops before the first that would
// change a key a second time, or press a second key: so one snapshot shows
// at most one new press (with any releases before it), and a chord pressed
// within one frame comes through over consecutive frames, in its order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "devices/keyboard.h"

namespace korvalith {

constexpr KeyIndex backspaceKey = 0x0E;
constexpr KeyIndex tabKey = 0x0F;
constexpr KeyIndex pKey = 0x19;
constexpr KeyIndex leftCtrlKey = 0x1D;
constexpr KeyIndex sKey = 0x1F;
constexpr KeyIndex dKey = 0x20;
constexpr KeyIndex lKey = 0x26;
constexpr KeyIndex graveKey = 0x29; // the key left of 1; the machine's keyboard has none there
constexpr KeyIndex fKey = 0x21;
constexpr KeyIndex hKey = 0x23;
constexpr KeyIndex zKey = 0x2C;
constexpr KeyIndex leftShiftKey = 0x2A;
constexpr KeyIndex cKey = 0x2E;
constexpr KeyIndex vKey = 0x2F;
constexpr KeyIndex bKey = 0x30;
constexpr KeyIndex mKey = 0x32;
constexpr KeyIndex rightCtrlKey = 0x9D;
constexpr KeyIndex printScreenKey = 0xB7;
constexpr KeyIndex pauseKey = 0xC5;
constexpr KeyIndex pageUpKey = 0xC9;
constexpr KeyIndex pageDownKey = 0xD1;
constexpr KeyIndex deleteKey = 0xD3;
constexpr KeyIndex leftWindowsKey = 0xDB;

// One key going down or up.
struct KeyChange {
    KeyIndex key = 0;
    bool down = false;
};

// Changes waiting beyond this many (a stuck event source, a paste gone
// wild) are settled at once: the next snapshot shows the keys as they are,
// and the presses in between are lost rather than memory.
constexpr size_t maximumPendingKeyChanges = 4096;

struct KeySnapshots {
    std::array<uint8_t, 256> liveKeys{};     // the keys as the host's events left them
    std::array<uint8_t, 256> latchedKeys{};  // the keys as handed to the snapshots so far
    std::deque<KeyChange> pendingChanges;    // reported, not yet handed over; oldest first
    std::array<uint8_t, 256> currentKeys{};  // this frame's snapshot
    std::array<uint8_t, 256> previousKeys{}; // last frame's snapshot
    bool keyboardCaptured = false;           // the window has the focus
};

// A key event of the host. A press of a key that is down already (the
// host's auto-repeat) and a release of one that is up change nothing.
void recordKey(KeySnapshots& keys, KeyIndex key, bool down);
// The host's keys become exactly `held`: every other key that is down goes
// up (in KeyIndex order), then the keys of `held` that are up go down, in
// the order given.
void recordKeysHeld(KeySnapshots& keys, std::span<const KeyIndex> held);
// No key change is waiting: the snapshots show the keys as the host has them.
bool keyChangesSettled(const KeySnapshots& keys);

void rollKeySnapshots(KeySnapshots& keys);
// Takes the waiting changes the latch allows. While the window lacks the
// focus every key reads as up, and what was waiting is settled.
void takeKeySnapshot(KeySnapshots& keys);

bool isKeyDown(const KeySnapshots& keys, KeyIndex key);
bool isKeyNewlyPressed(const KeySnapshots& keys, KeyIndex key);

enum class HostHotKeyAction {
    none,
    takeScreenshot,
    toggleFullScreen,
    nextCpuMode,
    toggleTimingBar,
    paste,             // Left Windows + V
    togglePause,       // Left Windows + P
    toggleFastForward, // Left Windows + Tab
    saveQuickState,    // Left Windows + S
    loadQuickState,    // Left Windows + L
    breakIn,           // Ctrl + Pause (Break), or Left Windows + D
    nextScaleRule,     // Left Windows + Z: whole multiples or fill
    toggleHelp,        // Left Windows + H
};

struct HostHotKeyDecision {
    bool chordHeld = false;                           // a host chord is held: the keyboard matrix is not scanned
    HostHotKeyAction action = HostHotKeyAction::none; // fires on the frame its last key goes down
};

HostHotKeyDecision handleHostHotKeys(const KeySnapshots& keys);

// Fast-forward while the key left of 1 is held. It is no chord: the
// machine's keyboard has no key there, so the matrix is scanned as ever.
bool fastForwardHeld(const KeySnapshots& keys);

// The machine goes back frame by frame while Left Windows + Backspace is
// held: a chord, so the matrix is not scanned meanwhile.
bool rewindHeld(const KeySnapshots& keys);

enum class GuestKeyAction {
    scanKeyMatrix,  // update the emulated keyboard
    holdMouseChord, // Left Windows + M held: no scan this frame
    untrapMouse,    // Left Windows + M, M newly pressed while trapped: no scan
    systemReset,    // both Ctrl keys, one newly pressed
};

// The guest-key decision of a frame whose host chord was not held.
GuestKeyAction decideGuestKeys(const KeySnapshots& keys, bool mouseTrapped);

// Page Up and Page Down change the frame delay; the caller prints the line.
struct FrameDelayChange {
    bool pageUp = false;
    bool pageDown = false;
};
FrameDelayChange frameDelayKeys(const KeySnapshots& keys);

} // namespace korvalith
