/*
 * Rearranges the bits of 16-bit colour codes into host pixels and tabulates the results.
 */
#include "video/colour_table.h"

namespace korvalith {

// Red 0x1C00 moves left 6+2+2+1 bits to 0xE00000.
HostPixel colourOfCode(uint32_t k) {
    k &= 0xFFFF;
    return (((((k & 0x1C00) << 6 | (k & 0xE0)) << 2 | (k & 3)) << 2 | (k & 0x18)) << 1) | ((k >> 2) & 0xC0) |
           (k & 0xE000);
}

void buildColourTable(ColourTable& colourTable) {
    colourTable.colourTable.resize(colourTableSize);
    for (uint32_t k = 0; k < colourTableSize; ++k)
        colourTable.colourTable[k] = colourOfCode(k);
}

} // namespace korvalith
