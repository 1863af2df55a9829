// The colour table: the machine's 16-bit colour codes turned into host pixels.
//
// A palette entry is a `ColourCode` (high byte x 256 + low byte). The high
// byte alone is an RGB 3-3-2 colour (green 7-5, red 4-2, blue 1-0); the low
// byte adds lower green and blue bits. Red has only its three top bits.
#pragma once

#include <cstdint>
#include <vector>

#include "video/host_pixel.h"

namespace korvalith {

using ColourCode = uint16_t;

constexpr uint32_t colourTableSize = 65536;

// Indexed by `ColourCode`. Built once by `buildColourTable` and read-only
// afterwards.
struct ColourTable {
    std::vector<HostPixel> colourTable = std::vector<HostPixel>(colourTableSize, 0);
};

// The host pixel of one colour code, bit by bit:
//   code 15-13 -> host 15-13 (green 7-5)   code 12-10 -> host 23-21 (red 7-5)
//   code 9-8   -> host 7-6   (blue 7-6)    code 7-5   -> host 12-10 (green 4-2)
//   code 4-3   -> host 5-4   (blue 5-4)    code 2     -> nowhere
//   code 1-0   -> host 4-3   (blue 4-3)
// Host bit 4 is reached from code bit 3 and code bit 1: the two are ORed.
HostPixel colourOfCode(uint32_t code);

// Fills all 65,536 entries with `colourOfCode`.
void buildColourTable(ColourTable& colourTable);

} // namespace korvalith
