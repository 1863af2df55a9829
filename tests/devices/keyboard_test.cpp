// The keyboard matrix: where each host key lands, the Shift combinations,
// the row reads through KBDR and the change that raises the keyboard request.
#include "devices/keyboard.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace korvalith {

namespace {

using Keys = std::array<uint8_t, 256>;
using Rows = std::array<uint16_t, keyMatrixRows>;

// Builds a snapshot indexed by key code. `k{}` zeroes the 256 bytes first, so a key not named in
// the list is up, and naming one twice changes nothing.
Keys held(std::initializer_list<uint8_t> keys) {
    Keys k{};
    for (uint8_t key : keys)
        k[key] = keyDown;
    return k;
}

// Copies the rows by value, so the result still holds the old rows after a later scan; the
// frame-by-frame test depends on that. `r` starts uninitialised and the loop fills it completely.
Rows rowsOf(const KeyboardMatrix& keyboard) {
    Rows r;
    for (int i = 0; i < keyMatrixRows; ++i)
        r[i] = keyboard.keyMatrix[i];
    return r;
}

// Rows with the given (row, value) pairs ORed in.
Rows rowsWith(std::initializer_list<MatrixPair> pairs) {
    // The zero start matters twice: the values are ORed in, and rows not named must compare as 0.
    // {4, 0100} with {7, 05} gives 0100 in row 4, 05 in row 7 and 0 in the others.
    Rows r{};
    for (MatrixPair p : pairs)
        r[p.row] |= p.value;
    return r;
}

// Turns rows into text so that a failed comparison prints them in the octal of the tables: 05
// becomes "005 ". A 16-bit value needs at most six octal digits, so with the space and the
// terminator it fits in `part`.
std::string show(const Rows& r) {
    std::string s;
    char part[16];
    for (uint16_t v : r) {
        std::snprintf(part, sizeof part, "%03o ", v);
        s += part;
    }
    return s;
}

// `pairs` holds the complete expected rows, not just the key's own bit: a row left out must read
// 0. The list only refers to its array, which lives as long as the table that brace-initialises
// it, so entries belong in such a table and not in a temporary.
struct SingleKey {
    uint8_t key;
    const char* name;
    std::initializer_list<MatrixPair> pairs;
};

// Each key of the PK-11/16's single-key table on its own: its row and value
// (octal).
const SingleKey singleKeys[] = {
    {0x01, "Escape", {{0, 0200}}},
    {0x3B, "F1", {{0, 02}}},
    {0x3C, "F2", {{0, 04}}},
    {0x3D, "F3", {{0, 03}}},
    {0x3E, "F4", {{0, 020}}},
    {0x3F, "F5", {{0, 05}}},
    {0xB7, "Print Screen", {{7, 03}}},
    {0x46, "Scroll Lock", {{6, 03}}},
    {0xC5, "Pause", {{6, 04}}},
    {0x57, "F11", {{7, 04}}},
    {0x58, "F12", {{2, 0100}}},
    {0x02, "1", {{1, 02}}},
    {0x03, "2", {{1, 04}}},
    {0x04, "3", {{1, 03}}},
    {0x05, "4", {{0, 010}}},
    {0x06, "5", {{1, 020}}},
    {0x07, "6", {{1, 05}}},
    {0x08, "7", {{0, 040}}},
    {0x09, "8", {{0, 06}}},
    {0x0A, "9", {{7, 06}}},
    {0x0B, "0", {{7, 040}}},
    {0x0C, "-", {{7, 05}}},
    {0x0D, "=", {{4, 0100}, {7, 05}}},
    {0x2B, "backslash", {{5, 040}}},
    {0x0E, "Backspace", {{5, 03}}},
    {0x0F, "Tab", {{1, 0200}}},
    {0x10, "Q", {{3, 01}}},
    {0x11, "W", {{3, 04}}},
    {0x12, "E", {{1, 010}}},
    {0x13, "R", {{3, 020}}},
    {0x14, "T", {{4, 020}}},
    {0x15, "Y", {{3, 02}}},
    {0x16, "U", {{2, 04}}},
    {0x17, "I", {{3, 010}}},
    {0x18, "O", {{3, 05}}},
    {0x19, "P", {{2, 010}}},
    {0x1A, "[", {{1, 040}}},
    {0x1B, "]", {{1, 06}}},
    {0x1C, "Return", {{6, 010}}},
    {0x3A, "Caps Lock", {{4, 0200}}},
    {0x1E, "A", {{3, 03}}},
    {0x1F, "S", {{4, 04}}},
    {0x20, "D", {{2, 06}}},
    {0x21, "F", {{2, 01}}},
    {0x22, "G", {{2, 05}}},
    {0x23, "H", {{6, 040}}},
    {0x24, "J", {{1, 01}}},
    {0x25, "K", {{2, 03}}},
    {0x26, "L", {{2, 040}}},
    {0x27, ";", {{0, 01}}},
    {0x28, "'", {{4, 0100}, {0, 040}}},
    {0x2A, "Left Shift", {{4, 0100}}},
    {0x2C, "Z", {{6, 06}}},
    {0x2D, "X", {{4, 05}}},
    {0x2E, "C", {{2, 02}}},
    {0x2F, "V", {{5, 06}}},
    {0x30, "B", {{3, 040}}},
    {0x31, "N", {{2, 020}}},
    {0x32, "M", {{4, 03}}},
    {0x33, ",", {{4, 06}}},
    {0x34, ".", {{5, 05}}},
    {0x35, "/", {{7, 020}}},
    {0x36, "Right Shift", {{4, 0100}}},
    {0x1D, "Left Ctrl", {{2, 0200}}},
    {0x38, "Left Alt", {{4, 01}}},
    {0x39, "Space", {{4, 010}}},
    {0x9D, "Right Ctrl", {{3, 0200}}},
    {0xC8, "Up", {{6, 020}}},
    {0xD0, "Down", {{5, 020}}},
    {0xCB, "Left", {{4, 040}}},
    {0xCD, "Right", {{5, 010}}},
    {0xB5, "keypad /", {{7, 020}}},
    {0x37, "keypad *", {{0, 0100}}},
    {0x4A, "keypad -", {{1, 0100}}},
    {0x4E, "keypad +", {{5, 04}}},
    {0x9C, "keypad Enter", {{7, 0200}}},
    {0x47, "keypad 7", {{5, 0100}}},
    {0x48, "keypad 8", {{6, 0100}}},
    {0x49, "keypad 9", {{7, 0100}}},
    {0x4B, "keypad 4", {{5, 02}}},
    {0x4C, "keypad 5", {{6, 02}}},
    {0x4D, "keypad 6", {{7, 02}}},
    {0x4F, "keypad 1", {{5, 01}}},
    {0x50, "keypad 2", {{6, 01}}},
    {0x51, "keypad 3", {{7, 01}}},
    {0x52, "keypad 0", {{5, 0200}}},
    {0x53, "keypad .", {{6, 0200}}},
    {0xD2, "Insert", {{4, 02}}},
    {0xC7, "Home", {{3, 06}}},
    {0xCF, "End", {{6, 05}}},
};

// A new matrix for each key keeps one key's bits out of the next comparison. The comparison covers
// the whole matrix, so a stray bit in another row fails as well as a missing one.
TEST(KeyMatrix, EverySingleKeyLandsInItsRowAndValue) {
    for (const SingleKey& row : singleKeys) {
        SCOPED_TRACE(row.name);
        KeyboardMatrix keyboard;
        (void)scanKeyMatrix(keyboard, held({row.key}));
        EXPECT_EQ(show(rowsOf(keyboard)), show(rowsWith(row.pairs)));
    }
}

// The table holds exactly these keys, each once: a key missing here or added
// there is caught.
TEST(KeyMatrix, KeyTableHoldsExactlyTheKeysOfTheMatrix) {
    // A multiset keeps duplicates: a key entered twice in `keyTable` counts 2 against 1 here and
    // fails, where a plain set would hide it. The order of the entries does not matter.
    std::multiset<uint8_t> inTable;
    for (const KeyEntry& entry : keyTable)
        inTable.insert(entry.key);
    std::multiset<uint8_t> expected;
    for (const SingleKey& row : singleKeys)
        expected.insert(row.key);
    EXPECT_EQ(inTable, expected);
}

// `key` is the key held together with Shift, and `pairs` is again the complete result. 0100 in row
// 4 therefore appears only where the target key needs its own Shift; for @ it must be absent
// although the host's Shift is down.
struct ShiftCombination {
    uint8_t key;
    const char* name;
    std::initializer_list<MatrixPair> pairs;
};

// Shift with these keys gives the PK-11/16 key of the host's shifted symbol,
// without the Shift bit unless the PK-11/16 key needs its own Shift.
const ShiftCombination shiftCombinations[] = {
    {0x03, "@ (Shift+2)", {{3, 06}}},
    {0x07, "^ (Shift+6)", {{4, 02}}},
    {0x08, "& (Shift+7)", {{4, 0100}, {1, 05}}},
    {0x09, "* (Shift+8)", {{4, 0100}, {7, 010}}},
    {0x0A, "( (Shift+9)", {{4, 0100}, {0, 06}}},
    {0x0B, ") (Shift+0)", {{4, 0100}, {7, 06}}},
    {0x0C, "_ (Shift+-)", {{6, 05}}},
    {0x0D, "+ (Shift+=)", {{4, 0100}, {0, 01}}},
    {0x27, ": (Shift+;)", {{7, 010}}},
    {0x28, "\" (Shift+')", {{4, 0100}, {1, 04}}},
};

TEST(KeyMatrix, ShiftCombinationsWithEitherShift) {
    for (const ShiftCombination& row : shiftCombinations) {
        // Both Shift keys must give the same rows. Shift+2 leaves only 06 in row 3: neither the
        // 0100 of Shift nor the 04 that 2 alone puts in row 1 may remain.
        for (uint8_t shift : {keyLeftShift, keyRightShift}) {
            SCOPED_TRACE(std::string(row.name) + (shift == keyLeftShift ? " left" : " right"));
            KeyboardMatrix keyboard;
            (void)scanKeyMatrix(keyboard, held({shift, row.key}));
            EXPECT_EQ(show(rowsOf(keyboard)), show(rowsWith(row.pairs)));
        }
    }
    // The loop finds a combination that is missing or wrong in `shiftKeyTable`, but not an extra
    // one; comparing the sizes does. A new combination has to be added to both tables.
    EXPECT_EQ(shiftKeyTable.size(), std::size(shiftCombinations));
}

// `keys` and `rows` are held by value, so a case can name several keys and is scanned as a
// finished snapshot.
struct ScanCase {
    const char* name;
    Keys keys;
    Rows rows;
};

// A snapshot does not record the order of presses, so the order inside `held` means nothing. With
// Right Shift, ', 6 and 2 down together, the result is 06 in row 3, that of 2, because the list of
// combinations decides. F1 and F2 share row 0 and give 02 | 04 = 06.
const ScanCase scanCases[] = {
    {"nothing held", held({}), rowsWith({})},
    {"Shift+A is no combination: both keys count", held({keyLeftShift, 0x1E}), rowsWith({{4, 0100}, {3, 03}})},
    {"a combination drops every other held key", held({keyLeftShift, 0x03, 0x1E, 0x01}), rowsWith({{3, 06}})},
    {"the first combination of the list wins", held({keyRightShift, 0x28, 0x07, 0x03}), rowsWith({{3, 06}})},
    {"both Shifts with 8", held({keyLeftShift, keyRightShift, 0x09}), rowsWith({{4, 0100}, {7, 010}})},
    {"both Shifts alone", held({keyLeftShift, keyRightShift}), rowsWith({{4, 0100}})},
    {"two keys of one row OR their values", held({0x3B, 0x3C}), rowsWith({{0, 06}})},
    {"keys in many rows", held({0x01, 0x0F, 0x1D, 0x9D, 0x3A, 0x52, 0x53, 0x9C}),
     rowsWith({{0, 0200}, {1, 0200}, {2, 0200}, {3, 0200}, {4, 0200}, {5, 0200}, {6, 0200}, {7, 0200}})},
    {"= alone adds the Shift bit to the - position", held({0x0D}), rowsWith({{4, 0100}, {7, 05}})},
    {"keys in neither table add nothing",
     held({0x00, 0x40, 0x41, 0x42, 0x43, 0x44, 0x29, 0x45, 0xB8, 0xDB, 0xDC, 0xDD, 0xC9, 0xD1, 0xD3}), rowsWith({})},
};

TEST(KeyMatrix, Scans) {
    for (const ScanCase& row : scanCases) {
        SCOPED_TRACE(row.name);
        KeyboardMatrix keyboard;
        (void)scanKeyMatrix(keyboard, row.keys);
        EXPECT_EQ(show(rowsOf(keyboard)), show(row.rows));
    }
}

// Only bit 7 of a snapshot byte tells whether the key is down.
TEST(KeyMatrix, OnlyBitSevenMeansDown) {
    // The bytes separate a test of bit 7 from a test for nonzero: 0x7F and 0x01 are nonzero but
    // up, 0x81 and 0xFF are down. If 0x01 counted as Left Shift, 2 would become the @ combination
    // and leave only 06 in row 3, instead of A's 03 there and 2's 04 in row 1.
    Keys keys{};
    keys[0x1E] = 0xFF; // A: down
    keys[0x10] = 0x7F; // Q: up
    keys[0x2A] = 0x01; // Left Shift: up, so 2 is not a combination
    keys[0x03] = 0x81; // 2: down
    KeyboardMatrix keyboard;
    (void)scanKeyMatrix(keyboard, keys);
    EXPECT_EQ(show(rowsOf(keyboard)), show(rowsWith({{3, 03}, {1, 04}})));
}

// One frame after another: whether the scan reports a change, which raises
// the keyboard request.
TEST(KeyMatrix, ChangeDetectionFrameByFrame) {
    // One matrix goes through the frames in this order, so each `changed` is relative to the frame
    // before it, and inserting a frame can alter the answer of the next. Rows count, not keys: /
    // and keypad / both give 020 in row 7, so swapping them is no change.
    const struct {
        const char* name;
        Keys keys;
        bool changed;
    } frames[] = {
        {"nothing held at the start", held({}), false},
        {"A pressed", held({0x1E}), true},
        {"A still held", held({0x1E}), false},
        {"A released", held({}), true},
        {"/ pressed", held({0x35}), true},
        {"keypad / in place of / gives the same rows", held({0xB5}), false},
        {"Left Shift added", held({0xB5, keyLeftShift}), true},
        {"Right Shift in place of Left gives the same rows", held({0xB5, keyRightShift}), false},
        {"a key of no table added", held({0xB5, keyRightShift, 0x40}), false},
        {"all released", held({}), true},
    };
    KeyboardMatrix keyboard;
    // The first frame is compared with the rows of a new matrix. It expects no change with nothing
    // held, so those rows must start at 0.
    Rows before = rowsOf(keyboard);
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.name);
        EXPECT_EQ(scanKeyMatrix(keyboard, frame.keys), frame.changed);
        // The result of the scan and the separate query must agree, also in frames where nothing
        // changed.
        EXPECT_EQ(keyMatrixChanged(keyboard), frame.changed);
        Rows previous;
        for (int i = 0; i < keyMatrixRows; ++i)
            previous[i] = keyboard.previousKeyMatrix[i];
        // After a scan the previous rows must be those from just before it, even if the two sets
        // are equal. `before` may move on only after this check, or the rows would be compared
        // with themselves.
        EXPECT_EQ(show(previous), show(before));
        before = rowsOf(keyboard);
    }
}

// Keys that put a different value in every row, so each read names its row:
// Escape, 1, U, I, T, backslash, keypad 8, Print Screen.
Keys keysForEveryRow() { return held({0x01, 0x02, 0x16, 0x17, 0x14, 0x2B, 0x48, 0xB7}); }

TEST(KeyboardRegisters, KbdrReadsTheRowsInTurnAndKbdcrRewinds) {
    KeyboardMatrix keyboard;
    (void)scanKeyMatrix(keyboard, keysForEveryRow());

    // Somewhere in the middle: a KBDCR write (its value does not matter)
    // goes back to row 0.
    readKbdr(keyboard);
    // Three reads leave the pointer at row 3. Without the rewind the first value collected below
    // would be 010, not 0200.
    readKbdr(keyboard);
    readKbdr(keyboard);
    writeKbdcr(keyboard, 0177777);
    std::vector<uint16_t> reads;
    // Nine reads for eight rows: the ninth gives 0200 again, which shows that the pointer wraps
    // from row 7 to row 0.
    for (int i = 0; i < 9; ++i)
        reads.push_back(readKbdr(keyboard));
    EXPECT_EQ(reads, (std::vector<uint16_t>{0200, 02, 04, 010, 020, 040, 0100, 03, 0200}));

    // The nine reads left the pointer at row 1, so a write of 0 that did not rewind would show as
    // 02 here.
    writeKbdcr(keyboard, 0);
    EXPECT_EQ(readKbdr(keyboard), 0200);
    EXPECT_EQ(readKbdr(keyboard), 02);
}

// The row pointer is the firmware's: a scan does not move it.
TEST(KeyboardRegisters, ScanLeavesTheRowPointer) {
    // Two reads move the pointer to row 2 before the scan. The next read must give 04, the U key's
    // value in that row; a scan that rewound the pointer would give 0200.
    KeyboardMatrix keyboard;
    readKbdr(keyboard);
    readKbdr(keyboard);
    (void)scanKeyMatrix(keyboard, keysForEveryRow());
    EXPECT_EQ(readKbdr(keyboard), 04); // row 2
}

} // namespace

} // namespace korvalith
