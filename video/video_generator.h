// The video generator: the picture of one frame, 300 lines of 832 host
// pixels, drawn from the display list in RAM.
//
// Display list (all addresses in it are 20-bit word addresses of 32-bit words:
// the physical byte address is the word address x 4; bits 20-31 of the header
// and line-table words are ignored):
//
//   physical 4-7    `paletteBase`    word address of the 2048-byte palette area
//   physical 8-11   `lineTableBase`  word address of the `LineTable`
//   `LineTable`     300 words, line 0 first: word address of the line's first
//                   `SegmentDescriptor`; the line's further descriptors follow
//                   it in consecutive words
//
// Palette area at P = `paletteBase` x 4; every entry is a `ColourCode` whose
// high byte and low byte lie 256 bytes apart:
//
//   P + 0    ... P + 511    bank 0          entry e: high P + e,        low P + 256 + e
//   P + 512  ... P + 1023   bank 1          entry e: high P + 512 + e,  low P + 768 + e
//   P + 1024 ... P + 1535   8-bit palette A entry e: high P + 1024 + e, low P + 1280 + e
//   P + 1536 ... P + 2047   8-bit palette B entry e: high P + 1536 + e, low P + 1792 + e
//
// A line is 52 units of 16 host pixels. Each segment costs one lead-in unit
// (2 pixels of the previous segment's lead colour, or of the border colour for
// the first, 12 of the border colour, 2 of its own lead colour) and then its
// pixel units, cut to what is left of the line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/colour_table.h"
#include "video/host_pixel.h"
#include "video/video_memory.h"

namespace korvalith {

constexpr uint32_t frameLines = 300;
constexpr uint32_t lineUnits = 52;
constexpr uint32_t unitPixels = 16;
constexpr uint32_t linePixels = lineUnits * unitPixels; // 832

constexpr uint32_t paletteBaseAddress = 4;
constexpr uint32_t lineTableBaseAddress = 8;
constexpr uint32_t wordAddressMask = 0xFFFFF;
constexpr uint32_t paletteAreaSize = 2048;
constexpr uint32_t paletteLowByteOffset = 256;
constexpr uint32_t paletteBankSize = 512;
constexpr uint32_t eightBitPaletteA = 1024;

// The segment mode that cannot be shown: 1 bit per pixel at 4 bytes per unit
// would need 32 pixels in a unit of 16.
constexpr uint32_t unsupportedSegmentMode = 12;
// What the caller prints when a frame meets that mode.
constexpr const char* unsupportedModeMessage = "Gfx mode 12 not supported!!!\n";

// One 32-bit segment descriptor, taken apart.
//   bits 0-19   dataAddress   word address of the first pixel byte
//   bits 20-21  paletteGroup  16-entry group within the sub-palette
//   bits 22-23  colourDepth   0: 1 bit, 1: 2 bits, 2: 4 bits, 3: 4 bits from
//                             sub-palette 3, or 8 bits with paletteBank set
//   bits 24-25  pixelDensity  bytes per unit: 0 and 1 -> 1, 2 -> 2, 3 -> 4
//   bits 26-30  lengthCode    asks for 63 - 2 x lengthCode pixel units
//   bit 31      paletteBank   depths 0-2: bank 1; depth 3: the 8-bit path
// Bits 22-25 together are the `segmentMode`.
struct SegmentDescriptor {
    uint32_t dataAddress = 0;
    uint32_t paletteGroup = 0;
    uint32_t colourDepth = 0;
    uint32_t pixelDensity = 0;
    uint32_t lengthCode = 0;
    bool paletteBank = false;

    uint32_t segmentMode() const { return pixelDensity << 2 | colourDepth; }
    uint32_t requestedUnits() const { return 63 - 2 * lengthCode; }
};

SegmentDescriptor decodeSegmentDescriptor(uint32_t word);

struct FrameOutcome {
    // Lines drawn in full: 300, or the number of the line whose mode-12
    // segment ended the frame.
    uint32_t linesCompleted = 0;
    bool stoppedByUnsupportedMode = false;
    // The line the caller prints for the frame (unsupportedModeMessage), or null.
    const char* message = nullptr;
};

// Draws the frame from the memory as it is now. Line n starts at
// out + n x (832 + lineGap); 300 x 832 pixels are written and nothing else.
// A mode-12 segment ends the frame after its lead-in unit and the outcome
// carries `unsupportedModeMessage`: the rest of `out` keeps what it held.
// Nothing is printed here. No state is kept between calls.
FrameOutcome generateFrame(const VideoMemory& memory, const ColourTable& colourTable, HostPixel* out, size_t lineGap);

} // namespace korvalith
