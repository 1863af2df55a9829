// Pasting text as key presses: the key and Shift for each character, what
// is left out and why, the pace (one character at a time, each press and
// release seen by a snapshot of its own, nothing while the user holds a
// key), and a paste typed into a machine whose ROM types what it sees.
#include "host/paste.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/host_frame.h"
#include "devices/keyboard.h"
#include "tests/support/recording_front_end.h"

namespace korvalith {

namespace {

TEST(Paste, KeysOfTheCharacters) {
    struct Row {
        char c;
        std::optional<KeyIndex> key;
        bool shift;
    };
    const Row rows[] = {
        {'a', 0x1E, false},
        {'A', 0x1E, true},
        {'z', 0x2C, false},
        {'Q', 0x10, true},
        {'1', 0x02, false},
        {'!', 0x02, true},
        {'0', 0x0B, false},
        {')', 0x0B, true},
        {'@', 0x03, true},
        {' ', 0x39, false},
        {'\n', 0x1C, false},
        {'\t', 0x0F, false},
        {'-', 0x0C, false},
        {'_', 0x0C, true},
        {'+', 0x0D, true},
        {';', 0x27, false},
        {':', 0x27, true},
        {'"', 0x28, true},
        {'\\', 0x2B, false},
        {'|', 0x2B, true},
        {'/', 0x35, false},
        {'?', 0x35, true},
        {'{', 0x1A, true},
        {'>', 0x34, true},
        // No key of the machine's tables: the key left of 1, control
        // characters, bytes beyond ASCII.
        {'`', std::nullopt, false},
        {'~', std::nullopt, false},
        {'\x01', std::nullopt, false},
        {'\x7F', std::nullopt, false},
        {'\xC3', std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "character " << int(static_cast<unsigned char>(row.c)));
        const std::optional<PasteKey> key = pasteKeyFor(row.c);
        ASSERT_EQ(key.has_value(), row.key.has_value());
        if (key) {
            EXPECT_EQ(key->key, *row.key);
            EXPECT_EQ(key->shift, row.shift);
        }
    }
}

// Every printable character but ` and ~ is typed, and what it types reaches
// the keyboard matrix: the key (with Shift where it needs it) sets rows.
TEST(Paste, EveryPrintableCharacterButTwoReachesTheMatrix) {
    for (int c = 0x20; c < 0x7F; ++c) {
        SCOPED_TRACE(std::string(1, char(c)));
        const std::optional<PasteKey> key = pasteKeyFor(char(c));
        if (c == '`' || c == '~') {
            EXPECT_FALSE(key);
            continue;
        }
        ASSERT_TRUE(key);
        std::array<uint8_t, 256> keys{};
        keys[key->key] = keyDown;
        if (key->shift)
            keys[leftShiftKey] = keyDown;
        KeyboardMatrix matrix;
        EXPECT_TRUE(scanKeyMatrix(matrix, keys));
    }
}

TEST(Paste, WhatIsQueuedAndWhatIsLeftOut) {
    struct Row {
        const char* name;
        std::string text;
        size_t queued, leftOut;
        std::string report;
    };
    const Row rows[] = {
        {"letters", "abc", 3, 0, "Paste: 3 characters\n"},
        {"a Windows line end is one Enter", "a\r\nb", 3, 0, "Paste: 3 characters\n"},
        {"a lone carriage return is an Enter", "a\rb", 3, 0, "Paste: 3 characters\n"},
        {"a letter of two bytes is one character left out", "d\xC3\xA9j\xC3\xA0", 2, 2,
         "Paste: 2 characters\nPaste: 2 characters the keyboard cannot type are left out\n"},
        {"the key left of 1", "a`b~", 2, 2,
         "Paste: 2 characters\nPaste: 2 characters the keyboard cannot type are left out\n"},
        {"only what cannot be typed", "\x01\x02", 0, 2,
         "Paste: 0 characters\nPaste: 2 characters the keyboard cannot type are left out\n"},
        {"nothing", "", 0, 0, "Paste: the clipboard holds no text\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PasteQueue queue;
        const PasteStart start = startPaste(queue, row.text);
        EXPECT_EQ(start.queued, row.queued);
        EXPECT_EQ(start.leftOut, row.leftOut);
        EXPECT_EQ(queue.keys.size(), row.queued);
        EXPECT_EQ(pasteReport(start), row.report);
    }
}

TEST(Paste, ALongPasteIsCutAndASecondPasteStopsIt) {
    PasteQueue queue;
    const PasteStart start = startPaste(queue, std::string(maximumPasteCharacters + 10, 'a'));
    EXPECT_EQ(start.queued, maximumPasteCharacters);
    EXPECT_EQ(start.cut, 10u);
    EXPECT_EQ(pasteReport(start),
              "Paste: 65536 characters\nPaste: 10 characters beyond the first 65536 are left out\n");
    const PasteStart stop = startPaste(queue, "more");
    EXPECT_TRUE(stop.stopped);
    EXPECT_TRUE(queue.keys.empty());
    EXPECT_EQ(pasteReport(stop), "Paste stopped: 65536 characters were not typed\n");
}

// The snapshots a paste gives, frame by frame: each key down for a frame and
// up for a frame, Shift down a frame before its key and up with it.
std::vector<std::string> pastedSnapshots(PasteQueue& queue, KeySnapshots& keys, int frames,
                                         const std::function<void(int)>& beforeFrame = nullptr) {
    std::vector<std::string> shown;
    for (int frame = 0; frame < frames; ++frame) {
        if (beforeFrame)
            beforeFrame(frame);
        feedPaste(queue, keys);
        rollKeySnapshots(keys);
        takeKeySnapshot(keys);
        std::string down;
        for (auto [name, key] : {std::pair{'a', KeyIndex(0x1E)}, std::pair{'b', KeyIndex(0x30)},
                                 std::pair{'S', leftShiftKey}, std::pair{'x', KeyIndex(0x2D)}})
            if (isKeyDown(keys, key))
                down += name;
        shown.push_back(down);
    }
    return shown;
}

TEST(Paste, OneCharacterAtATimeEachSeenDownAndUp) {
    PasteQueue queue;
    KeySnapshots keys;
    keys.keyboardCaptured = true;
    startPaste(queue, "abBa");
    EXPECT_EQ(pastedSnapshots(queue, keys, 10),
              (std::vector<std::string>{"a", "", "b", "", "S", "bS", "", "a", "", ""}));
    EXPECT_TRUE(queue.keys.empty());
}

// A key the user holds pauses the paste, and so does a window without the
// focus; the paste goes on where it stood.
TEST(Paste, TheUsersKeysAndTheFocusPauseIt) {
    PasteQueue queue;
    KeySnapshots keys;
    keys.keyboardCaptured = true;
    startPaste(queue, "ab");
    const std::vector<std::string> shown = pastedSnapshots(queue, keys, 9, [&keys](int frame) {
        if (frame == 2)
            recordKey(keys, 0x2D, true); // the user holds X
        if (frame == 4)
            recordKey(keys, 0x2D, false);
        if (frame == 5)
            keys.keyboardCaptured = false;
        if (frame == 6)
            keys.keyboardCaptured = true;
    });
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "", "x", "x", "", "", "b", "", ""}));
}

// The whole way: a paste fed by the host's frames into a machine whose ROM
// types every key it sees on the console (Shift types nothing).
TEST(Paste, AMachineTypesThePastedText) {
    std::unique_ptr<Machine> machine = createMachine(nullptr);
    ASSERT_TRUE(machine);
    std::ifstream rom(TYPING_ROM, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(rom), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), romBytes);
    std::copy(bytes.begin(), bytes.end(), machine->memory->rom);
    resetMachine(*machine);
    HostState input;
    input.keys.keyboardCaptured = true;
    RecordingFrontEnd frontEnd;
    MonitorConsole monitorInput; // the monitor stays off
    HostLoop loop{*machine, input, frontEnd, monitorInput};
    loop.localTime = [] { return LocalTime{}; };
    runHostFrame(loop);
    machine->console.take();

    const std::string text = "Hello World 42\nbookkeeper";
    startPaste(input.paste, text);
    // Two frames a character, three with Shift, and a few more: anything
    // typed late or twice would show.
    for (size_t frame = 0; frame < 3 * text.size() + 5; ++frame)
        runHostFrame(loop);
    EXPECT_EQ(machine->console.take(), "HELLO WORLD 42BOOKKEEPER");
    EXPECT_TRUE(input.paste.keys.empty());
}

} // namespace

} // namespace korvalith
