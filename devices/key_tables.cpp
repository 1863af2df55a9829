// The keyboard matrix's key tables. Key indices in hexadecimal (PC set-1 make
// codes, +0x80 for E0-prefixed keys), rows and values in octal.
#include "devices/keyboard.h"

namespace korvalith {

namespace {

constexpr KeyEntry one(uint8_t key, uint8_t row, uint8_t value) { return KeyEntry{key, 1, {{row, value}, {0, 0}}}; }

constexpr KeyEntry two(uint8_t key, uint8_t row1, uint8_t value1, uint8_t row2, uint8_t value2) {
    return KeyEntry{key, 2, {{row1, value1}, {row2, value2}}};
}

} // namespace

const std::array<KeyEntry, 90> keyTable = {{
    one(0x01, 0, 0200),         // Escape
    one(0x3B, 0, 02),           // F1
    one(0x3C, 0, 04),           // F2
    one(0x3D, 0, 03),           // F3
    one(0x3E, 0, 020),          // F4
    one(0x3F, 0, 05),           // F5
    one(0xB7, 7, 03),           // Print Screen
    one(0x46, 6, 03),           // Scroll Lock
    one(0xC5, 6, 04),           // Pause
    one(0x57, 7, 04),           // F11
    one(0x58, 2, 0100),         // F12
    one(0x02, 1, 02),           // 1
    one(0x03, 1, 04),           // 2
    one(0x04, 1, 03),           // 3
    one(0x05, 0, 010),          // 4
    one(0x06, 1, 020),          // 5
    one(0x07, 1, 05),           // 6
    one(0x08, 0, 040),          // 7
    one(0x09, 0, 06),           // 8
    one(0x0A, 7, 06),           // 9
    one(0x0B, 7, 040),          // 0
    one(0x0C, 7, 05),           // -
    two(0x0D, 4, 0100, 7, 05),  // =
    one(0x2B, 5, 040),          // backslash
    one(0x0E, 5, 03),           // Backspace
    one(0x0F, 1, 0200),         // Tab
    one(0x10, 3, 01),           // Q
    one(0x11, 3, 04),           // W
    one(0x12, 1, 010),          // E
    one(0x13, 3, 020),          // R
    one(0x14, 4, 020),          // T
    one(0x15, 3, 02),           // Y
    one(0x16, 2, 04),           // U
    one(0x17, 3, 010),          // I
    one(0x18, 3, 05),           // O
    one(0x19, 2, 010),          // P
    one(0x1A, 1, 040),          // [
    one(0x1B, 1, 06),           // ]
    one(0x1C, 6, 010),          // Return
    one(0x3A, 4, 0200),         // Caps Lock
    one(0x1E, 3, 03),           // A
    one(0x1F, 4, 04),           // S
    one(0x20, 2, 06),           // D
    one(0x21, 2, 01),           // F
    one(0x22, 2, 05),           // G
    one(0x23, 6, 040),          // H
    one(0x24, 1, 01),           // J
    one(0x25, 2, 03),           // K
    one(0x26, 2, 040),          // L
    one(0x27, 0, 01),           // ;
    two(0x28, 4, 0100, 0, 040), // '
    one(0x2A, 4, 0100),         // Left Shift
    one(0x2C, 6, 06),           // Z
    one(0x2D, 4, 05),           // X
    one(0x2E, 2, 02),           // C
    one(0x2F, 5, 06),           // V
    one(0x30, 3, 040),          // B
    one(0x31, 2, 020),          // N
    one(0x32, 4, 03),           // M
    one(0x33, 4, 06),           // ,
    one(0x34, 5, 05),           // .
    one(0x35, 7, 020),          // /
    one(0x36, 4, 0100),         // Right Shift
    one(0x1D, 2, 0200),         // Left Ctrl
    one(0x38, 4, 01),           // Left Alt
    one(0x39, 4, 010),          // Space
    one(0x9D, 3, 0200),         // Right Ctrl
    one(0xC8, 6, 020),          // Up (extended)
    one(0xD0, 5, 020),          // Down (extended)
    one(0xCB, 4, 040),          // Left (extended)
    one(0xCD, 5, 010),          // Right (extended)
    one(0xB5, 7, 020),          // keypad /
    one(0x37, 0, 0100),         // keypad *
    one(0x4A, 1, 0100),         // keypad -
    one(0x4E, 5, 04),           // keypad +
    one(0x9C, 7, 0200),         // keypad Enter
    one(0x47, 5, 0100),         // keypad 7 / Home
    one(0x48, 6, 0100),         // keypad 8 / Up
    one(0x49, 7, 0100),         // keypad 9 / Page Up
    one(0x4B, 5, 02),           // keypad 4 / Left
    one(0x4C, 6, 02),           // keypad 5 / Clear
    one(0x4D, 7, 02),           // keypad 6 / Right
    one(0x4F, 5, 01),           // keypad 1 / End
    one(0x50, 6, 01),           // keypad 2 / Down
    one(0x51, 7, 01),           // keypad 3 / Page Down
    one(0x52, 5, 0200),         // keypad 0 / Insert
    one(0x53, 6, 0200),         // keypad . / Delete
    one(0xD2, 4, 02),           // Insert (extended)
    one(0xC7, 3, 06),           // Home (extended)
    one(0xCF, 6, 05),           // End (extended)
}};

const std::array<KeyEntry, 10> shiftKeyTable = {{
    one(0x03, 3, 06),           // Shift+2: @
    one(0x07, 4, 02),           // Shift+6: ^
    two(0x08, 4, 0100, 1, 05),  // Shift+7: &
    two(0x09, 4, 0100, 7, 010), // Shift+8: *
    two(0x0A, 4, 0100, 0, 06),  // Shift+9: (
    two(0x0B, 4, 0100, 7, 06),  // Shift+0: )
    one(0x0C, 6, 05),           // Shift+-: _
    two(0x0D, 4, 0100, 0, 01),  // Shift+=: +
    one(0x27, 7, 010),          // Shift+;: colon
    two(0x28, 4, 0100, 1, 04),  // Shift+': "
}};

const std::array<uint8_t, 2> shiftKeys = {keyRightShift, keyLeftShift};

} // namespace korvalith
