// The PK-11/16 keyboard matrix: eight rows of one byte, rebuilt once a frame
// from the host key snapshot and read by the firmware row by row.
//
// The snapshot is a 256-byte array indexed by KeyIndex (the key's PC set-1
// make code, plus 0x80 for E0-prefixed keys), a key being down when bit 7 of
// its byte is set. Two fixed tables turn it into rows: `keyTable` of single
// keys, and `shiftKeyTable`, the Shift combinations that turn shifted symbols of
// the host keyboard into the PK-11/16's own key positions. A (row, value) pair
// ORs value into keyMatrix[row]; several keys of one row use small numbers
// (1-6) in the low three bits, so two of them held together OR their values.
//
// Its registers KBDR and KBDCR are wired into the I/O page in
// bus/io_page.cpp; when a scan changes a row, the frame raises interrupt
// request line 4.
//
// Life cycle: create the record once (all rows 0, row pointer 0). A machine
// reset leaves it alone.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace korvalith {

constexpr int keyMatrixRows = 8;

// A physical key: its make code in PC scan-code set 1, plus 0x80 for keys
// sent with the E0 prefix. Index 0 collects unmapped keys and is never tested.
using KeyIndex = uint8_t;

// A key snapshot's byte for a key that is down (bit 7).
constexpr uint8_t keyDown = 0x80;

// Key indices of the two Shift keys, in the order they are tried.
constexpr uint8_t keyRightShift = 0x36;
constexpr uint8_t keyLeftShift = 0x2A;

struct MatrixPair {
    uint8_t row;
    uint8_t value;
};

// A key (a KeyIndex) and the one or two pairs it ORs into the matrix.
struct KeyEntry {
    uint8_t key;
    uint8_t pairCount;
    MatrixPair pairs[2];
};

// key_tables.cpp

extern const std::array<KeyEntry, 90> keyTable;
// The combinations of either Shift key with a second key (KeyEntry.key is the
// second key), in the order they are tried.
extern const std::array<KeyEntry, 10> shiftKeyTable;
extern const std::array<uint8_t, 2> shiftKeys; // Right Shift, Left Shift

struct KeyboardMatrix {
    uint16_t keyMatrix[keyMatrixRows]{};         // only the low bytes are ever set
    uint16_t previousKeyMatrix[keyMatrixRows]{}; // the rows before the latest scan
    uint8_t kbdRow = 0;                          // row the next KBDR read returns
};

// The fields a saved state holds, in its order. `a` is the state's reader
// or writer (storage/state_fields.h); `P` is the record, const for a save.
template <class A, class K>
void keyboardFields(A& a, K& keyboard) {
    for (auto& row : keyboard.keyMatrix)
        a.u16(row);
    for (auto& row : keyboard.previousKeyMatrix)
        a.u16(row);
    a.u8(keyboard.kbdRow);
}

// keyboard.cpp

// Rebuilds the rows from currentKeys. While a Shift key is held with the
// second key of a combination, the first such combination (Right Shift before
// Left Shift, then list order) gives the whole matrix, and no other held key,
// the Shift key included, is added. Otherwise every held key of keyTable adds
// its pairs. Returns whether any row changed (raise request line 4).
bool scanKeyMatrix(KeyboardMatrix& keyboard, std::span<const uint8_t, 256> currentKeys);
// Whether the latest scan changed any row.
bool keyMatrixChanged(const KeyboardMatrix& keyboard);
// KBDR read: the low byte of the current row, then on to the next (0-7, then 0).
uint16_t readKbdr(KeyboardMatrix& keyboard);
// KBDCR write: back to row 0; the value is not looked at.
void writeKbdcr(KeyboardMatrix& keyboard, uint16_t value);

} // namespace korvalith
