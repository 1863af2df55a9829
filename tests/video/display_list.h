// A memory block of the machine's size with a display list that a test
// builds in it, word by word, from the layout of the display list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/colour_table.h"
#include "video/host_pixel.h"
#include "video/video_memory.h"

namespace korvalith {

constexpr uint32_t ramBytes = 4194304;
constexpr uint32_t memoryBlockBytes = 4218880;

struct SegmentFields {
    uint32_t mode = 0;       // bits 22-25
    uint32_t group = 0;      // bits 20-21
    uint32_t lengthCode = 0; // bits 26-30
    bool bank = false;       // bit 31
    uint32_t dataWordAddress = 0;
};

uint32_t segmentWord(const SegmentFields& f);

struct TestMemory {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(memoryBlockBytes, 0);

    VideoMemory view() const { return VideoMemory{bytes.data(), bytes.size()}; }

    void putWord32(uint32_t address, uint32_t value);
    // Palette area at physical P: area 0 = bank 0, 1 = bank 1, 2 = palette A,
    // 3 = palette B; the high byte at P + 512 area + e, the low byte 256 on.
    void putColourCode(uint32_t palette, uint32_t area, uint32_t entry, uint16_t code);
    void setHeader(uint32_t paletteWordAddress, uint32_t lineTableWordAddress);
    void setLine(uint32_t lineTable, uint32_t line, uint32_t descriptorWordAddress);
};

// A distinct colour code for every one of the 1024 palette entries (area x 256
// + entry), chosen so that their host colours differ too.
uint16_t distinctCode(uint32_t globalEntry);
// Fills the palette area at physical P with `distinctCode`.
void fillDistinctPalette(TestMemory& memory, uint32_t palette);

ColourTable builtColourTable();

// Where two pictures of `width`-pixel rows differ: empty when they are equal,
// otherwise the first differing pixel (x, y) with both values and the number
// of differing pixels.
std::string pictureDifference(const std::vector<HostPixel>& actual, const std::vector<HostPixel>& expected,
                              uint32_t width);

} // namespace korvalith
