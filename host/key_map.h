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

// One key event of the host, by its position (see recordKey): auto-repeat
// presses change nothing.
void recordKeyEvent(KeySnapshots& keys, int scancode, bool down);

// Caps Lock, Num Lock and Scroll Lock: the host's toggles follow these keys,
// so the host shell switches them off again after each one while captured.
bool isLockKey(int scancode);

} // namespace korvalith
