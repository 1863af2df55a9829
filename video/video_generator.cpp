/*
 * Turns the display list in the machine's memory into 300 lines of host pixels. For each line
 * `generateFrame` follows consecutive descriptors until 52 units are used up; each one draws a
 * lead-in unit, then its pixel units through a writer picked by its mode. A field value selects a
 * palette entry, the entry's two bytes form a colour code, and the code indexes the host colour
 * table. One output pointer is handed from step to step, so each helper must advance it by exactly
 * what it wrote.
 */
#include "video/video_generator.h"

#include <algorithm>
#include <cstdio>

namespace korvalith {

// For example, 0x84200100 gives bank 1, length code 1 (61 units asked for), density 0, depth 0,
// group 2 and word address 0x100. The octal mask 037 keeps five bits.
SegmentDescriptor decodeSegmentDescriptor(uint32_t word) {
    SegmentDescriptor d;
    d.dataAddress = word & wordAddressMask;
    d.paletteGroup = (word >> 20) & 3;
    d.colourDepth = (word >> 22) & 3;
    d.pixelDensity = (word >> 24) & 3;
    d.lengthCode = (word >> 26) & 037;
    d.paletteBank = (word >> 31) & 1;
    return d;
}

namespace {

// The lead-in takes one of the 52 units, which leaves at most 51 units of 4 bytes: 204 bytes.
constexpr uint32_t maxSegmentBytes = (lineUnits - 1) * 4;

// What a segment's unit loop needs: its pixel bytes (already copied out of
// the memory, so the loops read no memory of the machine), the colours of its
// field values, and for the 8-bit path the palette itself.
struct SegmentSource {
    const uint8_t* bytes;
    uint32_t units;
    // Filled only as far as the depth needs; higher slots may hold an earlier segment's colours,
    // which the writer's field mask cannot reach.
    HostPixel colours[16];
    const VideoMemory* memory;
    const HostPixel* colourTable;
    uint64_t paletteBase;
};

// The code can be any 16-bit value, since the guest writes the palette, so the colour table needs
// an entry for each of them.
HostPixel paletteColour(const VideoMemory& memory, const HostPixel* colourTable, uint64_t base, uint32_t entry) {
    uint32_t code =
        uint32_t(memoryByte(memory, base + entry)) << 8 | memoryByte(memory, base + paletteLowByteOffset + entry);
    return colourTable[code];
}

HostPixel* fill(HostPixel* out, HostPixel colour, int count) {
    for (int i = 0; i < count; ++i)
        *out++ = colour;
    return out;
}

// One loop per mode: fields are taken from the least significant bits of each
// byte up, the leftmost pixel first.
template <int bitsPerPixel, int bytesPerUnit>
HostPixel* writeIndexedUnits(const SegmentSource& s, HostPixel* out) {
    constexpr int pixelsPerByte = 8 / bitsPerPixel;
    // Stretches the pixels so that a unit comes to 16 host pixels. With 2 bits and 1 byte per
    // unit, each of the 4 pixels is 4 wide, and byte 0xE4 gives the values 0, 1, 2, 3 from left to
    // right.
    constexpr int hostPixelsPerPixel = int(unitPixels) / (bytesPerUnit * pixelsPerByte);
    constexpr unsigned fieldMask = (1u << bitsPerPixel) - 1;
    const uint8_t* bytes = s.bytes;
    for (uint32_t unit = 0; unit < s.units; ++unit) {
        for (int b = 0; b < bytesPerUnit; ++b) {
            unsigned byte = *bytes++;
            for (int field = 0; field < pixelsPerByte; ++field)
                out = fill(out, s.colours[(byte >> (field * bitsPerPixel)) & fieldMask], hostPixelsPerPixel);
        }
    }
    return out;
}

template <int bytesPerUnit>
HostPixel* writeEightBitUnits(const SegmentSource& s, HostPixel* out) {
    // Each byte is one pixel, 16, 8 or 4 host pixels wide, and is looked up in the palette as it
    // is drawn instead of through `colours`.
    constexpr int hostPixelsPerPixel = int(unitPixels) / bytesPerUnit;
    const uint8_t* bytes = s.bytes;
    for (uint32_t unit = 0; unit < s.units; ++unit)
        for (int b = 0; b < bytesPerUnit; ++b)
            out = fill(out, paletteColour(*s.memory, s.colourTable, s.paletteBase, *bytes++), hostPixelsPerPixel);
    return out;
}

using UnitWriter = HostPixel* (*)(const SegmentSource&, HostPixel*);

// Indexed by segment mode; mode 12 is never drawn.
constexpr UnitWriter indexedWriters[16] = {
    writeIndexedUnits<1, 1>,
    writeIndexedUnits<2, 1>,
    writeIndexedUnits<4, 1>,
    writeIndexedUnits<4, 1>,
    writeIndexedUnits<1, 1>,
    writeIndexedUnits<2, 1>,
    writeIndexedUnits<4, 1>,
    writeIndexedUnits<4, 1>,
    writeIndexedUnits<1, 2>,
    writeIndexedUnits<2, 2>,
    writeIndexedUnits<4, 2>,
    writeIndexedUnits<4, 2>,
    nullptr,
    writeIndexedUnits<2, 4>,
    writeIndexedUnits<4, 4>,
    writeIndexedUnits<4, 4>,
};

constexpr uint32_t bytesPerUnitOfDensity[4] = {1, 1, 2, 4};

UnitWriter eightBitWriter(uint32_t pixelDensity) {
    switch (bytesPerUnitOfDensity[pixelDensity]) {
    case 1:
        return writeEightBitUnits<1>;
    case 2:
        return writeEightBitUnits<2>;
    default:
        return writeEightBitUnits<4>;
    }
}

// 1-bit pixels use entries 14 and 15, 2-bit pixels 12-15, 4-bit pixels 0-15.
constexpr uint32_t firstEntryOfDepth[4] = {14, 12, 0, 0};
constexpr uint32_t fieldValuesOfDepth[4] = {2, 4, 16, 16};

} // namespace

FrameOutcome generateFrame(const VideoMemory& memory, const ColourTable& colourTable, HostPixel* out, size_t lineGap) {
    const HostPixel* colours = colourTable.colourTable.data();
    const uint64_t palette = uint64_t(memoryWord32(memory, paletteBaseAddress) & wordAddressMask) * 4;
    const uint64_t lineTable = uint64_t(memoryWord32(memory, lineTableBaseAddress) & wordAddressMask) * 4;
    // Entry 0 of bank 0 serves as the border for the whole frame.
    const HostPixel borderColour = paletteColour(memory, colours, palette, 0);

    uint8_t segmentBytes[maxSegmentBytes];
    SegmentSource source{};
    source.bytes = segmentBytes;
    source.memory = &memory;
    source.colourTable = colours;

    FrameOutcome outcome;
    for (uint32_t line = 0; line < frameLines; ++line) {
        uint64_t descriptorAddress = uint64_t(memoryWord32(memory, lineTable + 4 * line) & wordAddressMask) * 4;
        uint32_t unitsLeft = lineUnits;
        HostPixel previousColour = borderColour;
        while (unitsLeft != 0) {
            const SegmentDescriptor d = decodeSegmentDescriptor(memoryWord32(memory, descriptorAddress));
            descriptorAddress += 4;
            // The lead-in is paid for before the request is cut. Length code 0 asks for 63 units,
            // gets 51 and fills the line. Requests are odd, so a segment uses an even number of
            // units and at least one pixel unit is left after any lead-in.
            unitsLeft -= 1;
            const uint32_t units = std::min(d.requestedUnits(), unitsLeft);
            unitsLeft -= units;

            const bool eightBit = d.colourDepth == 3 && d.paletteBank;
            // Byte address of the entry that `leadColour` and the field values count from. Bank 1,
            // depth 1, group 2 gives palette + 512 + 64 + 32. In the 8-bit path just the group's
            // low bit matters, choosing palette A or B.
            uint64_t base;
            if (eightBit)
                base = palette + eightBitPaletteA + paletteBankSize * (d.paletteGroup & 1);
            else if (d.colourDepth == 3)
                base = palette + 64 * 3 + 16 * d.paletteGroup;
            else
                base = palette + paletteBankSize * d.paletteBank + 64 * d.colourDepth + 16 * d.paletteGroup;
            const HostPixel leadColour = paletteColour(memory, colours, base, 0);

            out = fill(out, previousColour, 2);
            out = fill(out, borderColour, 12);
            out = fill(out, leadColour, 2);
            previousColour = leadColour;

            const uint32_t mode = d.segmentMode();
            // Tested after the lead-in, so those 16 pixels are already written. `linesCompleted`
            // was last set by the line before and so equals this line's index. This return also
            // keeps the null writer in the table from being called.
            if (mode == unsupportedSegmentMode) {
                outcome.stoppedByUnsupportedMode = true;
                outcome.message = unsupportedModeMessage;
                return outcome;
            }

            const uint32_t bytesPerUnit = bytesPerUnitOfDensity[d.pixelDensity];
            // At most 51 x 4 bytes, which is the size of `segmentBytes`.
            copyMemory(memory, uint64_t(d.dataAddress) * 4, units * bytesPerUnit, segmentBytes);
            source.units = units;
            source.paletteBase = base;
            UnitWriter writer;
            if (eightBit) {
                writer = eightBitWriter(d.pixelDensity);
            } else {
                writer = indexedWriters[mode];
                // At depth 0, values 0 and 1 take entries 14 and 15 of the group.
                const uint32_t first = firstEntryOfDepth[d.colourDepth];
                for (uint32_t v = 0; v < fieldValuesOfDepth[d.colourDepth]; ++v)
                    source.colours[v] = paletteColour(memory, colours, base, first + v);
            }
            out = writer(source, out);
        }
        // The segments have moved `out` exactly 832 pixels on, so adding the gap gives the next
        // line's start.
        out += lineGap;
        outcome.linesCompleted = line + 1;
    }
    return outcome;
}

} // namespace korvalith
