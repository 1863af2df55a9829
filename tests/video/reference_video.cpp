/*
 * Works out a whole picture and the filters' pixel results the slow way, one pixel and one colour
 * channel at a time, keeping no state between calls. For each line, referenceFrame follows a chain
 * of segments whose headers choose the colour entries, pixel format and data address, with Reader
 * fetching everything from memory. The filter functions are built on channel and perChannel, and
 * three of them choose between two roundings by FilterPath.
 */
#include "tests/video/reference_video.h"

#include <algorithm>

namespace korvalith {

namespace {

struct Reader {
    const std::vector<uint8_t>& memory;
    // An address past the end reads as 0, so a pointer in the list may lead anywhere without an
    // out-of-range access.
    uint32_t byteAt(uint64_t a) const { return a < memory.size() ? memory[a] : 0; }
    uint32_t word(uint64_t a) const {
        return byteAt(a) | byteAt(a + 1) << 8 | byteAt(a + 2) << 16 | byteAt(a + 3) << 24;
    }
    uint32_t code(uint64_t base, uint32_t entry) const {
        return byteAt(base + entry) << 8 | byteAt(base + 256 + entry);
    }
};

uint32_t channel(HostPixel p, int c) { return (p >> (8 * c)) & 0xFF; }

template <typename F>
HostPixel perChannel(int channels, F f) {
    HostPixel out = 0;
    for (int c = 0; c < channels; ++c)
        out |= (f(c) & 0xFF) << (8 * c);
    return out;
}

} // namespace

uint32_t referenceFrame(const std::vector<uint8_t>& memory, const ColourTable& colourTable,
                        std::vector<HostPixel>& picture) {
    const Reader r{memory};
    const auto colour = [&](uint64_t base, uint32_t entry) { return colourTable.colourTable[r.code(base, entry)]; };
    const uint64_t P = uint64_t(r.word(4) % 0x100000) * 4;
    const uint64_t L = uint64_t(r.word(8) % 0x100000) * 4;
    const HostPixel border = colour(P, 0);

    for (uint32_t line = 0; line < 300; ++line) {
        HostPixel* row = picture.data() + line * 832;
        uint64_t D = uint64_t(r.word(L + 4 * line) % 0x100000) * 4;
        HostPixel previous = border;
        uint32_t x = 0;
        while (x < 832) {
            const uint32_t h = r.word(D);
            D += 4;
            const uint32_t mode = (h >> 22) % 16;
            const uint32_t depth = mode % 4, density = mode / 4;
            const bool bank = h >> 31;
            const uint32_t group = (h >> 20) % 4;
            const bool eightBit = depth == 3 && bank;
            uint64_t base;
            if (eightBit)
                base = P + ((group & 1) ? 1536 : 1024);
            else if (depth == 3)
                base = P + 192 + 16 * group;
            else
                base = P + (bank ? 512 : 0) + 64 * depth + 16 * group;
            const HostPixel lead = colour(base, 0);
            for (uint32_t i = 0; i < 16; ++i)
                row[x + i] = i < 2 ? previous : i < 14 ? border : lead;
            x += 16;
            previous = lead;
            // Mode 12 would mean 1 bit per pixel at 4 bytes per unit, or 32 pixels in 16 host
            // pixels. Going on would make hostPerPixel 0 and then divide by it.
            if (mode == 12)
                return line;

            // The count is odd, from 63 down to 1, and is cut to the room left. As x moves in
            // steps of 16 and 832 is a multiple of 16, a lead-in fits whenever the loop is
            // entered.
            const uint32_t asked = 63 - 2 * ((h >> 26) % 32);
            const uint32_t units = std::min(asked, (832 - x) / 16);
            const uint32_t bitsPerPixel = eightBit ? 8 : (depth == 0 ? 1 : depth == 1 ? 2 : 4);
            const uint32_t bytesPerUnit = density == 3 ? 4 : density == 2 ? 2 : 1;
            const uint32_t hostPerPixel = 16 / (bytesPerUnit * 8 / bitsPerPixel);
            const uint64_t data = uint64_t(h % 0x100000) * 4;
            for (uint32_t k = 0; k < units * 16; ++k) {
                const uint32_t bit = k / hostPerPixel * bitsPerPixel;
                const uint32_t v = (r.byteAt(data + bit / 8) >> (bit % 8)) % (1u << bitsPerPixel);
                // The shallower formats use the last entries of a group of 16: 1 bit selects
                // 14-15, 2 bits 12-15 and 4 bits 0-15.
                const uint32_t entry = eightBit ? v : 16 - (1u << bitsPerPixel) + v;
                row[x + k] = colour(base, entry);
            }
            x += units * 16;
        }
    }
    return 300;
}

HostPixel referenceBlend(HostPixel a, HostPixel b) {
    return perChannel(3, [&](int c) { return channel(a, c) / 4 + channel(b, c) / 4; });
}

HostPixel referenceMean(HostPixel a, HostPixel b, FilterPath mode) {
    if (mode == FilterPath::sse2)
        return perChannel(4, [&](int c) { return (channel(a, c) + channel(b, c) + 1) / 2; });
    // Halving before adding loses both low bits: 1 and 1 give 0 here but 1 on the sse2 path.
    return perChannel(3, [&](int c) { return channel(a, c) / 2 + channel(b, c) / 2; });
}

HostPixel referenceHalf(HostPixel p, FilterPath mode) {
    if (mode == FilterPath::sse2)
        return perChannel(4, [&](int c) { return (channel(p, c) + 1) / 2; });
    return perChannel(3, [&](int c) { return channel(p, c) / 2; });
}

HostPixel referenceThreeQuarter(HostPixel p, FilterPath mode) {
    // Both halvings round up here, so 255 gives 128 + 64 = 192; the other path truncates to 63 +
    // 127 = 190.
    if (mode == FilterPath::sse2)
        return perChannel(4, [&](int c) {
            const uint32_t h = (channel(p, c) + 1) / 2;
            return h + (h + 1) / 2;
        });
    return perChannel(3, [&](int c) { return channel(p, c) / 4 + channel(p, c) / 2; });
}

} // namespace korvalith
