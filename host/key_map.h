// Host keys by position: SDL scancodes (USB HID usages) to the machine's
// key indices (PC scan-code set 1 make codes, 0x80 added for E0 keys).
#pragma once

#include <cstdint>

#include "host/hot_keys.h"

namespace korvalith {

// SDL numbers its scancodes 0..511; anything outside maps to 0.
constexpr int scancodeCount = 512;

// Index 0 collects every key without a mapping; nothing tests it.
KeyIndex keyIndexForScancode(int scancode);

// Stores one key event in a 256-byte key-state array: 0x80 down, 0 up.
// Auto-repeat presses store 0x80 again.
void recordKeyEvent(std::uint8_t* liveKeys, int scancode, bool down);

// Caps Lock, Num Lock and Scroll Lock: the host's toggles follow these keys,
// so the host shell switches them off again after each one while captured.
bool isLockKey(int scancode);

} // namespace korvalith
