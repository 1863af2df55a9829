// The generator's view of the machine's memory block: the bytes from physical
// address 0 on (`ram`, then whatever the block holds after it), and how many
// there are.
//
// The display list is written by guest programs and may point anywhere. A read
// past the end of the RAM runs on into the bytes that follow it in the block
// (it never wraps to address 0); a read past the end of the block gives 0, so
// nothing outside the block is ever touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvalith {

struct VideoMemory {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
};

inline uint8_t memoryByte(const VideoMemory& memory, uint64_t address) {
    return address < memory.size ? memory.bytes[address] : 0;
}

// A display-list word: little-endian, the low half at the lower address.
inline uint32_t memoryWord32(const VideoMemory& memory, uint64_t address) {
    if (address + 4 <= memory.size) {
        const uint8_t* b = memory.bytes + address;
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint32_t word = 0;
    for (unsigned i = 0; i < 4; ++i)
        word |= uint32_t(memoryByte(memory, address + i)) << (8 * i);
    return word;
}

// `count` bytes from `address` into `out`, zeros past the end of the block.
inline void copyMemory(const VideoMemory& memory, uint64_t address, uint32_t count, uint8_t* out) {
    if (address + count <= memory.size) {
        std::memcpy(out, memory.bytes + address, count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        out[i] = memoryByte(memory, address + i);
}

} // namespace korvalith
