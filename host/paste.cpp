/*
 * Turns text into the key strokes of a US keyboard and hands them to the machine one character at
 * a time. startPaste sorts the text in one pass into keys for the queue and counts of what is left
 * out or cut, and pasteReport puts those counts into words. feedPaste, called again and again,
 * takes at most one key off the queue per call and records its press and release.
 */
#include "host/paste.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "devices/keyboard.h"

namespace korvalith {

namespace {

constexpr char pastingText[] = "Paste: %zu characters\n";
constexpr char leftOutText[] = "Paste: %zu characters the keyboard cannot type are left out\n";
constexpr char cutText[] = "Paste: %zu characters beyond the first %zu are left out\n";
constexpr char noTextText[] = "Paste: the clipboard holds no text\n";
constexpr char stoppedText[] = "Paste stopped: %zu characters were not typed\n";

constexpr KeyIndex returnKey = 0x1C;

// A US keyboard: the character, its key, and the character with Shift.
struct UsKey {
    char plain;
    char shifted;
    KeyIndex key;
};

constexpr UsKey usKeys[] = {
    {'1', '!', 0x02}, {'2', '@', 0x03},  {'3', '#', 0x04}, {'4', '$', 0x05},        {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08},  {'8', '*', 0x09}, {'9', '(', 0x0A},        {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D},  {'q', 'Q', 0x10}, {'w', 'W', 0x11},        {'e', 'E', 0x12},
    {'r', 'R', 0x13}, {'t', 'T', 0x14},  {'y', 'Y', 0x15}, {'u', 'U', 0x16},        {'i', 'I', 0x17},
    {'o', 'O', 0x18}, {'p', 'P', 0x19},  {'[', '{', 0x1A}, {']', '}', 0x1B},        {'a', 'A', 0x1E},
    {'s', 'S', 0x1F}, {'d', 'D', 0x20},  {'f', 'F', 0x21}, {'g', 'G', 0x22},        {'h', 'H', 0x23},
    {'j', 'J', 0x24}, {'k', 'K', 0x25},  {'l', 'L', 0x26}, {';', ':', 0x27},        {'\'', '"', 0x28},
    {'`', '~', 0x29}, {'\\', '|', 0x2B}, {'z', 'Z', 0x2C}, {'x', 'X', 0x2D},        {'c', 'C', 0x2E},
    {'v', 'V', 0x2F}, {'b', 'B', 0x30},  {'n', 'N', 0x31}, {'m', 'M', 0x32},        {',', '<', 0x33},
    {'.', '>', 0x34}, {'/', '?', 0x35},  {' ', ' ', 0x39}, {'\n', '\n', returnKey}, {'\t', '\t', 0x0F},
};

bool inKeyTable(KeyIndex key) {
    return std::any_of(keyTable.begin(), keyTable.end(), [key](const KeyEntry& entry) { return entry.key == key; });
}

std::array<std::optional<PasteKey>, 128> buildPasteKeys() {
    std::array<std::optional<PasteKey>, 128> table{};
    for (const UsKey& us : usKeys) {
        // A key the machine's table lacks leaves both its characters empty here, and so
        // pasteKeyFor gives none for them.
        if (!inKeyTable(us.key))
            continue;
        // Space, Enter and Tab are the same character with and without Shift, so the comparison
        // leaves Shift out for them. For the pair '2' and '@', '@' becomes key 0x03 with Shift and
        // '2' the same key without.
        table[static_cast<unsigned char>(us.shifted)] = PasteKey{us.key, us.shifted != us.plain};
        table[static_cast<unsigned char>(us.plain)] = PasteKey{us.key, false};
    }
    return table;
}

std::string formatted(const char* format, size_t a, size_t b = 0) {
    char line[120];
    // A format with a single number ignores `b`: printf evaluates surplus arguments and drops
    // them.
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

} // namespace

std::optional<PasteKey> pasteKeyFor(char c) {
    static const std::array<std::optional<PasteKey>, 128> table = buildPasteKeys();
    // As unsigned, a byte from 0x80 up becomes 128 to 255 and fails the size test, where a signed
    // char could become a negative index.
    const unsigned char code = static_cast<unsigned char>(c);
    return code < table.size() ? table[code] : std::nullopt;
}

PasteStart startPaste(PasteQueue& queue, std::string_view text) {
    PasteStart start;
    // With keys still waiting, the new text is not looked at: the call only empties the queue and
    // reports how many keys were dropped.
    if (!queue.keys.empty()) {
        start.stopped = true;
        start.stoppedKeys = queue.keys.size();
        queue.keys.clear();
        return start;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // UTF-8 continuation bytes lie in 0x80-0xBF. A two-byte character such as 0xC3 0xA9 is
        // thus counted as left out once, at 0xC3.
        if (c >= 0x80 && c < 0xC0)
            continue; // inside a character of several bytes, counted at its first
        std::optional<PasteKey> key;
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                continue; // "\r\n" is the one Enter of its "\n"
            key = pasteKeyFor('\n');
        } else if (c < 0x80) {
            key = pasteKeyFor(static_cast<char>(c));
        }
        // Typeability is tested before the limit, so a character no key types counts as left out
        // even beyond the limit, never as cut.
        if (!key)
            ++start.leftOut;
        else if (queue.keys.size() >= maximumPasteCharacters)
            ++start.cut;
        else
            queue.keys.push_back(*key);
    }
    start.queued = queue.keys.size();
    return start;
}

std::string pasteReport(const PasteStart& start) {
    if (start.stopped)
        return formatted(stoppedText, start.stoppedKeys);
    // A cut needs a full queue, so nothing queued and nothing left out means the text held no
    // character at all.
    if (start.queued == 0 && start.leftOut == 0)
        return noTextText;
    std::string report = formatted(pastingText, start.queued);
    if (start.leftOut)
        report += formatted(leftOutText, start.leftOut);
    if (start.cut)
        report += formatted(cutText, start.cut, maximumPasteCharacters);
    return report;
}

void feedPaste(PasteQueue& queue, KeySnapshots& keys) {
    if (queue.keys.empty() || !keys.keyboardCaptured || !keyChangesSettled(keys))
        return;
    // A key the user holds would mix with the pasted one: a held Shift would make '@' of a pasted
    // '2'.
    if (std::any_of(keys.liveKeys.begin(), keys.liveKeys.end(), [](uint8_t state) { return state & keyDown; }))
        return;
    const PasteKey next = queue.keys.front();
    queue.keys.pop_front();
    // Shift goes down before the key and up after it, so the key's press and release both fall
    // within Shift.
    if (next.shift)
        recordKey(keys, leftShiftKey, true);
    recordKey(keys, next.key, true);
    recordKey(keys, next.key, false);
    if (next.shift)
        recordKey(keys, leftShiftKey, false);
}

} // namespace korvalith
