/*
 * Patches are recorded as ranges, and zeroing those restores the memory only if it was zero
 * before.
 */
#include "fuzz/memory_patches.h"

#include <cstring>

namespace korvalith {

std::vector<PatchedRange> applyPatches(FuzzInput& in, uint8_t* memory, size_t size) {
    std::vector<PatchedRange> ranges;
    while (!in.empty()) {
        size_t start = in.bits24() % size;
        // With size 100 and start 98, a length byte of 5 is cut to 2.
        size_t length = std::min<size_t>(in.byte(), size - start);
        length = in.bytes(memory + start, length);
        ranges.push_back({start, length});
    }
    return ranges;
}

void clearPatches(const std::vector<PatchedRange>& ranges, uint8_t* memory) {
    for (const PatchedRange& range : ranges)
        std::memset(memory + range.start, 0, range.length);
}

} // namespace korvalith
