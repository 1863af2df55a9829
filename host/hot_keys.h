// The host keyboard, frame by frame: three snapshots of the key states
// indexed by KeyIndex, and the hot-key decisions taken once per frame from
// the current and previous snapshots. Nothing here talks to a window system:
// the host fills `liveKeys` and acts on the decisions; the machine sees only
// the current snapshot and what the decisions make of it.
#pragma once

#include <array>
#include <cstdint>

#include "machine/keyboard.h"

namespace korvalith {

constexpr KeyIndex leftCtrlKey = 0x1D;
constexpr KeyIndex dKey = 0x20;
constexpr KeyIndex fKey = 0x21;
constexpr KeyIndex leftShiftKey = 0x2A;
constexpr KeyIndex cKey = 0x2E;
constexpr KeyIndex bKey = 0x30;
constexpr KeyIndex mKey = 0x32;
constexpr KeyIndex rightCtrlKey = 0x9D;
constexpr KeyIndex printScreenKey = 0xB7;
constexpr KeyIndex pageUpKey = 0xC9;
constexpr KeyIndex pageDownKey = 0xD1;
constexpr KeyIndex deleteKey = 0xD3;
constexpr KeyIndex leftWindowsKey = 0xDB;

struct KeySnapshots {
    std::array<uint8_t, 256> liveKeys{};     // written by the host as key events arrive
    std::array<uint8_t, 256> currentKeys{};  // this frame's snapshot
    std::array<uint8_t, 256> previousKeys{}; // last frame's snapshot
    bool keyboardCaptured = false;           // the window has the focus
};

void rollKeySnapshots(KeySnapshots& keys);
// While the window lacks the focus every key reads as up.
void takeKeySnapshot(KeySnapshots& keys);

bool isKeyDown(const KeySnapshots& keys, KeyIndex key);
bool isKeyNewlyPressed(const KeySnapshots& keys, KeyIndex key);

enum class HostHotKeyAction { none, takeScreenshot, toggleFullScreen, nextCpuMode, toggleTimingBar, breakIn };

struct HostHotKeyDecision {
    bool chordHeld = false;                           // a host chord is held: the keyboard matrix is not scanned
    HostHotKeyAction action = HostHotKeyAction::none; // fires on the frame its last key goes down
};

HostHotKeyDecision handleHostHotKeys(const KeySnapshots& keys);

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
