// Every host key by position: SDL scancode to the machine's key index.
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <set>

#include "host/key_map.h"

namespace korvalith {

// Checks the mapping from host scancodes to key indices against a table written out row by row,
// then what key events do to a KeySnapshots. The table keyCases drives the first three tests: its
// rows must map as written, scancodes absent from it must map to 0, and its indices must not
// repeat except for one named key. The event test replays a fixed sequence in which each row
// builds on the state left by the row before. The lock key test needs neither table nor state and
// tries the whole scancode range.
struct KeyCase {
    // Used in failure messages alone, so that a wrong row can be found without decoding its
    // scancode.
    const char* name;
    int scancode;
    // A key with the E0 prefix has 0x80 added to its make code, which keeps it apart from the
    // keypad key with the same code: Home is 0x47 + 0x80 = 0xC7, while keypad 7 stays 0x47.
    KeyIndex index;
};

// Written from the PC keyboard's set-1 make codes (E0 keys + 0x80), key by key.
static const KeyCase keyCases[] = {
    {"A", SDL_SCANCODE_A, 0x1E},
    {"B", SDL_SCANCODE_B, 0x30},
    {"C", SDL_SCANCODE_C, 0x2E},
    {"D", SDL_SCANCODE_D, 0x20},
    {"E", SDL_SCANCODE_E, 0x12},
    {"F", SDL_SCANCODE_F, 0x21},
    {"G", SDL_SCANCODE_G, 0x22},
    {"H", SDL_SCANCODE_H, 0x23},
    {"I", SDL_SCANCODE_I, 0x17},
    {"J", SDL_SCANCODE_J, 0x24},
    {"K", SDL_SCANCODE_K, 0x25},
    {"L", SDL_SCANCODE_L, 0x26},
    {"M", SDL_SCANCODE_M, 0x32},
    {"N", SDL_SCANCODE_N, 0x31},
    {"O", SDL_SCANCODE_O, 0x18},
    {"P", SDL_SCANCODE_P, 0x19},
    {"Q", SDL_SCANCODE_Q, 0x10},
    {"R", SDL_SCANCODE_R, 0x13},
    {"S", SDL_SCANCODE_S, 0x1F},
    {"T", SDL_SCANCODE_T, 0x14},
    {"U", SDL_SCANCODE_U, 0x16},
    {"V", SDL_SCANCODE_V, 0x2F},
    {"W", SDL_SCANCODE_W, 0x11},
    {"X", SDL_SCANCODE_X, 0x2D},
    {"Y", SDL_SCANCODE_Y, 0x15},
    {"Z", SDL_SCANCODE_Z, 0x2C},
    {"1", SDL_SCANCODE_1, 0x02},
    {"2", SDL_SCANCODE_2, 0x03},
    {"3", SDL_SCANCODE_3, 0x04},
    {"4", SDL_SCANCODE_4, 0x05},
    {"5", SDL_SCANCODE_5, 0x06},
    {"6", SDL_SCANCODE_6, 0x07},
    {"7", SDL_SCANCODE_7, 0x08},
    {"8", SDL_SCANCODE_8, 0x09},
    {"9", SDL_SCANCODE_9, 0x0A},
    {"0", SDL_SCANCODE_0, 0x0B},
    {"Return", SDL_SCANCODE_RETURN, 0x1C},
    {"Escape", SDL_SCANCODE_ESCAPE, 0x01},
    {"Backspace", SDL_SCANCODE_BACKSPACE, 0x0E},
    {"Tab", SDL_SCANCODE_TAB, 0x0F},
    {"Space", SDL_SCANCODE_SPACE, 0x39},
    {"Minus", SDL_SCANCODE_MINUS, 0x0C},
    {"Equals", SDL_SCANCODE_EQUALS, 0x0D},
    {"LeftBracket", SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {"RightBracket", SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {"Backslash", SDL_SCANCODE_BACKSLASH, 0x2B},
    {"IsoHash", SDL_SCANCODE_NONUSHASH, 0x2B},
    {"Semicolon", SDL_SCANCODE_SEMICOLON, 0x27},
    {"Apostrophe", SDL_SCANCODE_APOSTROPHE, 0x28},
    {"Grave", SDL_SCANCODE_GRAVE, 0x29},
    {"Comma", SDL_SCANCODE_COMMA, 0x33},
    {"Period", SDL_SCANCODE_PERIOD, 0x34},
    {"Slash", SDL_SCANCODE_SLASH, 0x35},
    {"CapsLock", SDL_SCANCODE_CAPSLOCK, 0x3A},
    {"F1", SDL_SCANCODE_F1, 0x3B},
    {"F2", SDL_SCANCODE_F2, 0x3C},
    {"F3", SDL_SCANCODE_F3, 0x3D},
    {"F4", SDL_SCANCODE_F4, 0x3E},
    {"F5", SDL_SCANCODE_F5, 0x3F},
    {"F6", SDL_SCANCODE_F6, 0x40},
    {"F7", SDL_SCANCODE_F7, 0x41},
    {"F8", SDL_SCANCODE_F8, 0x42},
    {"F9", SDL_SCANCODE_F9, 0x43},
    {"F10", SDL_SCANCODE_F10, 0x44},
    {"F11", SDL_SCANCODE_F11, 0x57},
    {"F12", SDL_SCANCODE_F12, 0x58},
    {"PrintScreen", SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {"ScrollLock", SDL_SCANCODE_SCROLLLOCK, 0x46},
    {"Pause", SDL_SCANCODE_PAUSE, 0xC5},
    {"Insert", SDL_SCANCODE_INSERT, 0xD2},
    {"Home", SDL_SCANCODE_HOME, 0xC7},
    {"PageUp", SDL_SCANCODE_PAGEUP, 0xC9},
    {"Delete", SDL_SCANCODE_DELETE, 0xD3},
    {"End", SDL_SCANCODE_END, 0xCF},
    {"PageDown", SDL_SCANCODE_PAGEDOWN, 0xD1},
    {"Right", SDL_SCANCODE_RIGHT, 0xCD},
    {"Left", SDL_SCANCODE_LEFT, 0xCB},
    {"Down", SDL_SCANCODE_DOWN, 0xD0},
    {"Up", SDL_SCANCODE_UP, 0xC8},
    {"NumLock", SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {"KeypadDivide", SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {"KeypadMultiply", SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {"KeypadMinus", SDL_SCANCODE_KP_MINUS, 0x4A},
    {"KeypadPlus", SDL_SCANCODE_KP_PLUS, 0x4E},
    {"KeypadEnter", SDL_SCANCODE_KP_ENTER, 0x9C},
    {"Keypad1", SDL_SCANCODE_KP_1, 0x4F},
    {"Keypad2", SDL_SCANCODE_KP_2, 0x50},
    {"Keypad3", SDL_SCANCODE_KP_3, 0x51},
    {"Keypad4", SDL_SCANCODE_KP_4, 0x4B},
    {"Keypad5", SDL_SCANCODE_KP_5, 0x4C},
    {"Keypad6", SDL_SCANCODE_KP_6, 0x4D},
    {"Keypad7", SDL_SCANCODE_KP_7, 0x47},
    {"Keypad8", SDL_SCANCODE_KP_8, 0x48},
    {"Keypad9", SDL_SCANCODE_KP_9, 0x49},
    {"Keypad0", SDL_SCANCODE_KP_0, 0x52},
    {"KeypadPeriod", SDL_SCANCODE_KP_PERIOD, 0x53},
    {"Application", SDL_SCANCODE_APPLICATION, 0xDD},
    {"LeftCtrl", SDL_SCANCODE_LCTRL, 0x1D},
    {"LeftShift", SDL_SCANCODE_LSHIFT, 0x2A},
    {"LeftAlt", SDL_SCANCODE_LALT, 0x38},
    {"LeftWindows", SDL_SCANCODE_LGUI, 0xDB},
    {"RightCtrl", SDL_SCANCODE_RCTRL, 0x9D},
    {"RightShift", SDL_SCANCODE_RSHIFT, 0x36},
    {"RightAlt", SDL_SCANCODE_RALT, 0xB8},
    {"RightWindows", SDL_SCANCODE_RGUI, 0xDC},
};

// The check does not stop at the first wrong row, so one run lists every key that is out of place.
TEST(KeyMap, EveryKeyOfTheTableLandsAtItsPosition) {
    for (const KeyCase& key : keyCases)
        EXPECT_EQ(keyIndexForScancode(key.scancode), key.index) << key.name;
}

// The complement of the table test. A scancode newly given an index must also get a row in
// keyCases, or this test fails for it. No row uses index 0, so 0 can stand for a key without a
// position.
TEST(KeyMap, EveryOtherScancodeLandsInIndexZero) {
    std::set<int> mapped;
    for (const KeyCase& key : keyCases)
        mapped.insert(key.scancode);
    // The loop goes one step beyond the valid range at both ends: -1 and SDL_NUM_SCANCODES itself
    // must give 0 like an unmapped key.
    for (int scancode = -1; scancode <= SDL_NUM_SCANCODES; ++scancode)
        if (!mapped.count(scancode)) {
            EXPECT_EQ(keyIndexForScancode(scancode), 0) << "scancode " << scancode;
        }
}

// Two host keys on one index are only allowed where the PC keyboard itself
// gives one code to both (the ISO # key shares the backslash position).
TEST(KeyMap, NoTwoKeysShareAnIndexUnlessThePcKeyboardDoes) {
    // Holds the indices met so far. Only the table is examined here; that the mapping agrees with
    // it is left to the first test.
    std::set<KeyIndex> seen;
    for (const KeyCase& key : keyCases) {
        // Backslash comes earlier in the table and has already put 0x2B into the set, so without
        // this skip the ISO key would be reported as a duplicate.
        if (key.scancode == SDL_SCANCODE_NONUSHASH)
            continue;
        // insert gives false in second when the index was there before, so the message names the
        // later of two clashing rows. The cast makes the index print as a number even where its
        // type is as small as a character.
        EXPECT_TRUE(seen.insert(key.index).second) << key.name << " reuses index " << int(key.index);
    }
}

// One KeySnapshots runs through all rows, so their order matters: moving or inserting a row
// changes the pending counts expected from there on.
TEST(KeyMap, EventsRecordDownUpAndRepeatByPosition) {
    struct EventCase {
        const char* name;
        int scancode;
        bool down;
        KeyIndex index;
        // The live state at the row's index once the event is recorded: 0x80 for a key that is
        // down, 0x00 for one that is up.
        std::uint8_t stored;
        // A running total that grows only when a key's state really changes. The repeat of left
        // Shift leaves it at 2, its release makes it 3, and a second release leaves it at 3.
        std::size_t pending; // changes waiting after the event
    };
    const EventCase events[] = {
        {"left shift down", SDL_SCANCODE_LSHIFT, true, 0x2A, 0x80, 1},
        {"right shift down", SDL_SCANCODE_RSHIFT, true, 0x36, 0x80, 2},
        {"left shift repeat", SDL_SCANCODE_LSHIFT, true, 0x2A, 0x80, 2},
        {"left shift up", SDL_SCANCODE_LSHIFT, false, 0x2A, 0x00, 3},
        {"left shift up again", SDL_SCANCODE_LSHIFT, false, 0x2A, 0x00, 3},
        {"keypad 7 down", SDL_SCANCODE_KP_7, true, 0x47, 0x80, 4},
        {"unmapped key down", SDL_SCANCODE_F13, true, 0x00, 0x80, 5},
    };
    KeySnapshots keys;
    for (const EventCase& event : events) {
        // A scancode without a position is still recorded, at index 0: F13 going down sets
        // liveKeys[0] to 0x80 and raises the pending count from 4 to 5.
        recordKeyEvent(keys, event.scancode, event.down);
        EXPECT_EQ(keys.liveKeys[event.index], event.stored) << event.name;
        EXPECT_EQ(keys.pendingChanges.size(), event.pending) << event.name;
    }
    // Right Shift stays down after the left one went up; Home (E0 block) is
    // untouched by keypad 7 on the same set-1 code without E0.
    EXPECT_EQ(keys.liveKeys[0x36], 0x80);
    EXPECT_EQ(keys.liveKeys[0xC7], 0x00);
}

TEST(KeyMap, OnlyTheThreeLockKeysAreLockKeys) {
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        // The expected answer is worked out for each scancode, so the loop fails both when a lock
        // key is missed and when another key is taken for one.
        const bool lock = scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
                          scancode == SDL_SCANCODE_SCROLLLOCK;
        EXPECT_EQ(isLockKey(scancode), lock) << "scancode " << scancode;
    }
}

} // namespace korvalith
