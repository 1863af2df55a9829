// The rules every bus's slots keep about the word read ahead, in one place:
// the PK-11/16's slots (bus/memory_map.cpp), the fused path and its
// translated code (machine/fast_path.cpp) and the tests' flat bus take them
// from here.
//
// The processor reads the word at pc ahead of its use (`prefetchWord`,
// from `prefetchAddress`). A data read at that address takes the word read
// ahead instead of a bus cycle to memory, and reads the next word ahead at
// pc; a store to it makes prefetchAddress odd, so that it never hits again.
#pragma once

#include <cstdint>

namespace korvalith {

// A read hits only at the prefetched word's own address: a word read
// through the odd address beside it goes to memory, and a byte read there
// wants the high byte, which a hit (the whole word, of which the core takes
// the low byte) cannot give. An odd prefetchAddress is an invalidated
// prefetch and never hits.
constexpr bool prefetchHit(uint16_t address, uint16_t prefetchAddress) {
    return address == prefetchAddress && (prefetchAddress & 1) == 0;
}

// The hit of a word or byte read: dataIn takes the word read ahead, the
// next word is read ahead at pc by the slot's own read-ahead (`readAhead`,
// which sets prefetchWord), and the read costs costShort. The word is taken
// before the read-ahead replaces it.
template <class ReadAhead>
[[gnu::always_inline]] inline void takePrefetch(uint16_t& dataIn, uint16_t prefetchWord, uint16_t& prefetchAddress,
                                                uint16_t pc, int32_t& budget, int32_t costShort,
                                                ReadAhead&& readAhead) {
    dataIn = prefetchWord;
    prefetchAddress = pc;
    readAhead();
    budget -= costShort;
}

// A word store ignores bit 0 of its address, so a store through the odd
// address of the prefetched word changes that word too: either makes the
// prefetch invalid. A byte store leaves it alone.
constexpr uint16_t prefetchAfterWordStore(uint16_t address, uint16_t prefetchAddress) {
    return (address & 0177776) == prefetchAddress ? static_cast<uint16_t>(prefetchAddress - 1) : prefetchAddress;
}

} // namespace korvalith
