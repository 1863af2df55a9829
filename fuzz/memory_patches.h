// Arbitrary bytes laid anywhere into a large memory from a short input, and
// taken out again afterwards so the next input starts from the same memory.
//
// Input: a sequence of patches, each a 24-bit little-endian address (taken
// modulo the memory's size), a length byte and that many data bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace korvalith {

struct PatchedRange {
    size_t start = 0;
    size_t length = 0;
};

// Applies the input's patches up to its end. `memory` is at least one byte.
std::vector<PatchedRange> applyPatches(FuzzInput& in, uint8_t* memory, size_t size);
// Zeroes every patched byte.
void clearPatches(const std::vector<PatchedRange>& ranges, uint8_t* memory);

} // namespace korvalith
