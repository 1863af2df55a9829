/*
 * Writes display lists into a plain byte block and compares finished pictures. Words are stored
 * low byte first: the header and line table hold word addresses, and descriptors are packed from
 * named fields. The palette gets a different code for each entry. Stores are bounds-checked, so an
 * address outside the block throws instead of corrupting memory.
 */
#include "tests/video/display_list.h"

#include <cstdio>

namespace korvalith {

uint32_t segmentWord(const SegmentFields& f) {
    // Every field but the flag is masked to its width, so an oversized value cannot spill into its
    // neighbour. Mode 10 puts 2 in bits 22-23 and 2 in bits 24-25.
    return (f.dataWordAddress & 0xFFFFF) | (f.group & 3) << 20 | (f.mode & 3) << 22 | (f.mode >> 2 & 3) << 24 |
           (f.lengthCode & 31) << 26 | uint32_t(f.bank) << 31;
}

void TestMemory::putWord32(uint32_t address, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(address + i) = uint8_t(value >> (8 * i));
}

void TestMemory::putColourCode(uint32_t palette, uint32_t area, uint32_t entry, uint16_t code) {
    bytes.at(palette + 512 * area + entry) = uint8_t(code >> 8);
    bytes.at(palette + 512 * area + 256 + entry) = uint8_t(code);
}

void TestMemory::setHeader(uint32_t paletteWordAddress, uint32_t lineTableWordAddress) {
    putWord32(4, paletteWordAddress);
    putWord32(8, lineTableWordAddress);
}

void TestMemory::setLine(uint32_t lineTable, uint32_t line, uint32_t descriptorWordAddress) {
    putWord32(lineTable + 4 * line, descriptorWordAddress);
}

uint16_t distinctCode(uint32_t globalEntry) {
    // High byte: an odd multiple modulo 256 is a permutation of the entries;
    // low bits 7-5 and 4-3 say which area. Code bits 2-0 stay clear, since
    // bit 2 is not shown and bits 1-0 share host bits with bits 4-3.
    const uint32_t high = (globalEntry * 7 + 0x11) & 0xFF;
    // Entry 0 gives code 0x11A0; entry 256 has the same high byte but area 1, which makes it
    // 0x11A8.
    const uint32_t low = ((globalEntry >> 8) & 3) << 3 | 0xA0;
    return uint16_t(high << 8 | low);
}

void fillDistinctPalette(TestMemory& memory, uint32_t palette) {
    for (uint32_t i = 0; i < 1024; ++i)
        memory.putColourCode(palette, i / 256, i % 256, distinctCode(i));
}

ColourTable builtColourTable() {
    ColourTable table;
    buildColourTable(table);
    return table;
}

std::string pictureDifference(const std::vector<HostPixel>& actual, const std::vector<HostPixel>& expected,
                              uint32_t width) {
    // Sizes must match before the loop, which indexes both vectors with one range.
    if (actual.size() != expected.size())
        return "sizes differ: " + std::to_string(actual.size()) + " and " + std::to_string(expected.size());
    size_t count = 0, first = 0;
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] != expected[i]) {
            if (count == 0)
                first = i;
            ++count;
        }
    }
    if (count == 0)
        return "";
    char text[160];
    std::snprintf(text, sizeof text, "%zu pixels differ; first at x %zu, y %zu: got 0x%08X, expected 0x%08X", count,
                  first % width, first / width, actual[first], expected[first]);
    return text;
}

} // namespace korvalith
