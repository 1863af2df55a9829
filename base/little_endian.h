// The 32-bit numbers of the program's own file formats (save states, disk
// journals): little-endian, the low byte first, as the machine stores its
// words.
#pragma once

#include <cstdint>

namespace korvalith {

inline void putLittle32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t getLittle32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

} // namespace korvalith
