// Scanning the host key snapshot into the keyboard matrix, and the KBDR/KBDCR
// registers.
#include "devices/keyboard.h"

#include <algorithm>

namespace korvalith {

namespace {

bool isDown(std::span<const uint8_t, 256> keys, uint8_t key) { return (keys[key] & keyDown) != 0; }

// Pairs are ORed in, so keys that share a row add up: A (row 3, 03) with W (row 3, 04) gives 07.
void addPairs(KeyboardMatrix& keyboard, const KeyEntry& entry) {
    for (int i = 0; i < entry.pairCount; ++i)
        keyboard.keyMatrix[entry.pairs[i].row] |= entry.pairs[i].value;
}

// A held Shift combination stands for one key of the PK-11/16 on its own.
bool addShiftCombination(KeyboardMatrix& keyboard, std::span<const uint8_t, 256> keys) {
    // The first hit returns at once, so a second combination held at the same time adds nothing.
    for (uint8_t shift : shiftKeys) {
        if (!isDown(keys, shift))
            continue;
        for (const KeyEntry& entry : shiftKeyTable) {
            if (isDown(keys, entry.key)) {
                addPairs(keyboard, entry);
                return true;
            }
        }
    }
    return false;
}

} // namespace

bool scanKeyMatrix(KeyboardMatrix& keyboard, std::span<const uint8_t, 256> currentKeys) {
    // The old rows must be saved before the fill clears them, since keyMatrixChanged compares
    // against this copy.
    std::copy(std::begin(keyboard.keyMatrix), std::end(keyboard.keyMatrix), keyboard.previousKeyMatrix);
    std::fill(std::begin(keyboard.keyMatrix), std::end(keyboard.keyMatrix), 0);
    // With Shift+2 held, only row 3 gets 06. Running the keyTable pass as well would add 0100 to
    // row 4 for Left Shift and 04 to row 1 for the 2.
    if (!addShiftCombination(keyboard, currentKeys)) {
        for (const KeyEntry& entry : keyTable)
            if (isDown(currentKeys, entry.key))
                addPairs(keyboard, entry);
    }
    return keyMatrixChanged(keyboard);
}

bool keyMatrixChanged(const KeyboardMatrix& keyboard) {
    return !std::equal(std::begin(keyboard.keyMatrix), std::end(keyboard.keyMatrix), keyboard.previousKeyMatrix);
}

uint16_t readKbdr(KeyboardMatrix& keyboard) {
    // The mask keeps the index inside the eight rows whatever byte a saved state put in kbdRow.
    uint16_t value = keyboard.keyMatrix[keyboard.kbdRow & 7] & 0377;
    keyboard.kbdRow = (keyboard.kbdRow + 1) & 7;
    return value;
}

void writeKbdcr(KeyboardMatrix& keyboard, uint16_t) { keyboard.kbdRow = 0; }

} // namespace korvalith
