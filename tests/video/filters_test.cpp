/*
 * Runs the filters that widen, heighten or double rows of host pixels and compares the output with
 * values worked out by hand, or with a channel-by-channel model on random pictures. The width and
 * height zooms are run once per path, as the SSE2 path rounds differently from the other two; the
 * scanline filters take no path. Separate destinations start out full of a marker pixel, so a
 * write past the end of a row shows as a difference.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/video/display_list.h"
#include "tests/video/reference_video.h"
#include "video/filters.h"

namespace korvalith {

namespace {

constexpr HostPixel canary = 0xDEADBEEF;
// The order matters: the random-picture test keeps the Pure output and compares the MMX output
// with it later in the same loop.
const FilterPath allModes[] = {FilterPath::pure, FilterPath::mmx, FilterPath::sse2};

std::string modeName(FilterPath m) { return filterPathName(m); }

TEST(FilterPath, NamesAndHotKeyOrder) {
    EXPECT_STREQ(filterPathName(FilterPath::pure), "Pure");
    EXPECT_STREQ(filterPathName(FilterPath::mmx), "MMX");
    EXPECT_STREQ(filterPathName(FilterPath::sse2), "SSE2");
    // The order is a closed ring, so stepping on from the last path returns to the first.
    EXPECT_EQ(nextFilterPath(FilterPath::pure), FilterPath::mmx);
    EXPECT_EQ(nextFilterPath(FilterPath::mmx), FilterPath::sse2);
    EXPECT_EQ(nextFilterPath(FilterPath::sse2), FilterPath::pure);
#if defined(__x86_64__)
    // Every x86-64 processor has SSE2: the SSE2 rows below run that path.
    EXPECT_TRUE(sse2PathAvailable());
#endif
}

// Means of one pair, worked out by hand per channel. MMX gives the Pure result.
struct MeanCase {
    const char* name;
    HostPixel a, b;
    // Pure halves each channel before adding, which loses both low bits: 1 and 2 give 0 + 1 = 1.
    // SSE2 adds first and rounds up: (1 + 2 + 1) / 2 = 2. Pure also clears the top byte, while
    // SSE2 averages it like a channel.
    HostPixel pure, sse2;
};

const MeanCase meanCases[] = {
    {"odd pair rounds apart", 0x000001, 0x000002, 0x000001, 0x000002},
    {"white", 0xFFFFFF, 0xFFFFFF, 0xFEFEFE, 0xFFFFFF},
    {"white and black", 0xFFFFFF, 0x000000, 0x7F7F7F, 0x808080},
    {"per channel", 0x010203, 0x030201, 0x010201, 0x020202},
    {"no carry between channels", 0x00FF00, 0x00FF00, 0x00FE00, 0x00FF00},
    {"top byte", 0xFF000000, 0xFF000000, 0x000000, 0xFF000000},
};

TEST(ZoomWidthFilter, MeansByCpuMode) {
    for (const MeanCase& c : meanCases) {
        for (FilterPath mode : allModes) {
            SCOPED_TRACE(std::string(c.name) + ", " + modeName(mode));
            const HostPixel expected = mode == FilterPath::sse2 ? c.sse2 : c.pure;
            // 8 pixels run the wide step, the last pair the single one.
            std::vector<HostPixel> source = {c.a, c.b, c.a, c.b, c.a, c.b, c.a, c.b, c.a, c.b};
            std::vector<HostPixel> out(15, canary);
            // The sixth argument is the number of pixels left free after each output row, not a
            // row pitch as in the height and scanline filters.
            zoomWidthFilter(source.data(), out.data(), 10, 1, 0, 0, mode);
            for (uint32_t k = 0; k < 5; ++k) {
                EXPECT_EQ(out[3 * k], c.a) << "pair " << k;
                EXPECT_EQ(out[3 * k + 1], expected) << "pair " << k;
                EXPECT_EQ(out[3 * k + 2], c.b) << "pair " << k;
            }
        }
    }
}

struct DimCase {
    const char* name;
    HostPixel p;
    // Three quarters is the half plus the quarter. For 0xFF, Pure gives 0x7F + 0x3F = 0xBE; SSE2
    // rounds each halving up and gives 0x80 + 0x40 = 0xC0. Rounding up also turns a channel of 1
    // into 2, brighter than the source.
    HostPixel pureHalf, pureThreeQuarter, sse2Half, sse2ThreeQuarter;
};

const DimCase dimCases[] = {
    {"white", 0xFFFFFF, 0x7F7F7F, 0xBEBEBE, 0x808080, 0xC0C0C0},
    {"ones", 0x010101, 0x000000, 0x000000, 0x010101, 0x020202},
    {"threes", 0x030303, 0x010101, 0x010101, 0x020202, 0x030303},
    {"half grey", 0x808080, 0x404040, 0x606060, 0x404040, 0x606060},
    {"channels apart", 0x01FF02, 0x007F01, 0x00BE01, 0x018001, 0x02C002},
    {"top byte", 0xFF000000, 0x000000, 0x000000, 0x80000000, 0xC0000000},
};

TEST(ZoomHeightFilter, DimmedRowsByCpuMode) {
    for (const DimCase& c : dimCases) {
        for (FilterPath mode : allModes) {
            SCOPED_TRACE(std::string(c.name) + ", " + modeName(mode));
            const HostPixel half = mode == FilterPath::sse2 ? c.sse2Half : c.pureHalf;
            const HostPixel threeQuarter = mode == FilterPath::sse2 ? c.sse2ThreeQuarter : c.pureThreeQuarter;
            // 13 pixels: the 8-pixel step, then the single ones.
            std::vector<HostPixel> source(13, c.p);
            std::vector<HostPixel> out(3 * 16, canary);
            // Each source row becomes three, 16 pixels apart: half brightness, unchanged, three
            // quarters.
            zoomHeightFilter(source.data(), out.data(), 13, 1, 0, 16, mode);
            for (uint32_t x = 0; x < 13; ++x) {
                EXPECT_EQ(out[x], half) << x;
                EXPECT_EQ(out[16 + x], c.p) << x;
                EXPECT_EQ(out[32 + x], threeQuarter) << x;
            }
            for (uint32_t x = 13; x < 16; ++x)
                EXPECT_EQ(out[x], canary) << "past the row " << x;
        }
    }
}

TEST(SmoothScanlineFilter, BlendsHalfBrightness) {
    struct BlendCase {
        const char* name;
        // The blend adds a quarter of each channel from both rows, with the low two bits dropped:
        // 0x0C over 0x04 gives 3 + 1 = 4. White over white therefore reaches 0x7E, just under half
        // brightness.
        HostPixel above, below, blend;
    };
    const BlendCase cases[] = {
        {"white over black", 0xFFFFFF, 0x000000, 0x3F3F3F},
        {"white over white", 0xFFFFFF, 0xFFFFFF, 0x7E7E7E},
        {"low bits are dropped", 0x030303, 0x030303, 0x000000},
        {"per channel", 0x0C0804, 0x040810, 0x040405},
        {"top byte does not spill", 0xFF000000, 0xFF000000, 0x000000},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HostPixel> source(8, c.above);
        // The filter blends with the row below even for the last row it is asked for, so one row
        // of work needs two rows of source.
        source.resize(16, c.below);
        std::vector<HostPixel> out(2 * 12, canary);
        smoothScanlineFilter(source.data(), out.data(), 8, 1, 0, 12);
        for (uint32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(out[x], c.above);
            EXPECT_EQ(out[12 + x], c.blend);
        }
        // The first pixel after each of the two output rows, which are 12 apart, must be
        // untouched.
        EXPECT_EQ(out[8], canary);
        EXPECT_EQ(out[20], canary);
    }
}

// Random pictures through each filter in every CPU mode, against the
// channel-by-channel model, with gaps in the source and pitches in the
// destination. The widths are odd and even and leave every remainder of the
// paths' blocks of pixels; the Pure and MMX paths give the same bytes.
TEST(Filters, RandomPicturesMatchTheModel) {
    const uint32_t seed = 2024;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<uint32_t> widths = {832, 833, 31, 32, 33};
    for (uint32_t width = 1; width <= 20; ++width)
        widths.push_back(width);
    for (uint32_t width : widths) {
        const uint32_t rows = 7, gap = 5;
        // The extra row is there for the smooth filter's last blend; the other filters get the
        // same buffer and must not draw from it.
        std::vector<HostPixel> source((width + gap) * (rows + 1));
        // About half the pixels keep a random top byte, which Pure must drop and SSE2 must carry
        // along.
        for (HostPixel& p : source)
            p = HostPixel(random()) & (random() % 2 ? 0xFFFFFFFFu : 0x00FFFFFFu);
        const auto src = [&](uint32_t r, uint32_t x) { return source[r * (width + gap) + x]; };

        // Leaves at least nine spare pixels after each row. They are compared along with the
        // picture, so an overrun fails the test.
        const size_t pitch = width * 3 / 2 + 9;
        {
            std::vector<HostPixel> out(2 * rows * pitch, canary), expected(2 * rows * pitch, canary);
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t x = 0; x < width; ++x) {
                    expected[2 * r * pitch + x] = src(r, x);
                    expected[(2 * r + 1) * pitch + x] = referenceBlend(src(r, x), src(r + 1, x));
                }
            smoothScanlineFilter(source.data(), out.data(), width, rows, gap, pitch);
            EXPECT_EQ(pictureDifference(out, expected, uint32_t(pitch)), "") << "smooth, width " << width;
        }
        {
            std::vector<HostPixel> out(2 * rows * pitch, canary), expected(2 * rows * pitch, canary);
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t x = 0; x < width; ++x)
                    expected[2 * r * pitch + x] = expected[(2 * r + 1) * pitch + x] = src(r, x);
            doubleLineFilter(source.data(), out.data(), width, rows, gap, pitch);
            EXPECT_EQ(pictureDifference(out, expected, uint32_t(pitch)), "") << "double, width " << width;
        }
        std::vector<HostPixel> widePure, tallPure;
        for (FilterPath mode : allModes) {
            SCOPED_TRACE(modeName(mode) + ", width " + std::to_string(width));
            // An odd last pixel has no partner and is copied once: width 833 gives 416 * 3 + 1 =
            // 1249.
            const uint32_t wide = width / 2 * 3 + width % 2;
            std::vector<HostPixel> out(rows * (wide + 3), canary), expected(rows * (wide + 3), canary);
            for (uint32_t r = 0; r < rows; ++r) {
                for (uint32_t k = 0; k < width / 2; ++k) {
                    const HostPixel a = src(r, 2 * k), b = src(r, 2 * k + 1);
                    HostPixel* e = &expected[r * (wide + 3) + 3 * k];
                    e[0] = a;
                    e[1] = referenceMean(a, b, mode);
                    e[2] = b;
                }
                if (width % 2)
                    expected[r * (wide + 3) + wide - 1] = src(r, width - 1);
            }
            zoomWidthFilter(source.data(), out.data(), width, rows, gap, 3, mode);
            EXPECT_EQ(pictureDifference(out, expected, wide + 3), "") << "zoom width";

            std::vector<HostPixel> tall(3 * rows * pitch, canary), tallExpected(3 * rows * pitch, canary);
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t x = 0; x < width; ++x) {
                    tallExpected[3 * r * pitch + x] = referenceHalf(src(r, x), mode);
                    tallExpected[(3 * r + 1) * pitch + x] = src(r, x);
                    tallExpected[(3 * r + 2) * pitch + x] = referenceThreeQuarter(src(r, x), mode);
                }
            zoomHeightFilter(source.data(), tall.data(), width, rows, gap, pitch, mode);
            EXPECT_EQ(pictureDifference(tall, tallExpected, uint32_t(pitch)), "") << "zoom height";

            if (mode == FilterPath::pure) {
                widePure = out;
                tallPure = tall;
            } else if (mode == FilterPath::mmx) {
                EXPECT_EQ(out, widePure) << "zoom width, MMX against Pure";
                EXPECT_EQ(tall, tallPure) << "zoom height, MMX against Pure";
            }
        }
    }
}

// Source and destination share one buffer. Going left to right this works because the output never
// overtakes the input: pair k is read from columns 416 + 2k and 417 + 2k and written to 3k up to
// 3k + 2, so the last pair, k = 415, is read from 1246 and 1247 and fills 1245 to 1247. A path
// that stored a block over pixels it had not yet read would show up as a difference.
TEST(ZoomWidthFilter, InPlaceInTheRenderBufferLayout) {
    // Lines in columns 416-1247 of 1248-pixel rows, widened onto the whole row.
    std::mt19937 random(7);
    std::vector<HostPixel> lines(1248 * 301);
    for (HostPixel& p : lines)
        p = HostPixel(random()) & 0xFFFFFF;
    for (FilterPath mode : allModes) {
        SCOPED_TRACE(modeName(mode));
        std::vector<HostPixel> buffer = lines;
        std::vector<HostPixel> expected(1248 * 301);
        // Starts from the input so that row 300, which the filter is not asked for, must come out
        // unchanged.
        expected = lines;
        for (uint32_t r = 0; r < 300; ++r)
            for (uint32_t k = 0; k < 416; ++k) {
                const HostPixel a = lines[r * 1248 + 416 + 2 * k], b = lines[r * 1248 + 417 + 2 * k];
                expected[r * 1248 + 3 * k] = a;
                expected[r * 1248 + 3 * k + 1] = referenceMean(a, b, mode);
                expected[r * 1248 + 3 * k + 2] = b;
            }
        // The source gap of 416 skips the left third of the next row; the output rows have no gap.
        zoomWidthFilter(buffer.data() + 416, buffer.data(), 832, 300, 416, 0, mode);
        EXPECT_EQ(pictureDifference(buffer, expected, 1248), "");
    }
}

TEST(ZoomWidthFilter, SingleLitPixelShowsWithAHalfMixedNeighbour) {
    for (FilterPath mode : allModes) {
        SCOPED_TRACE(modeName(mode));
        std::vector<HostPixel> row(832, 0);
        // Column 200 is the left pixel of pair 100, which lands in output columns 300 to 302;
        // column 299 ends the pair before.
        row[200] = 0xFFFFFF;
        std::vector<HostPixel> out(1248, canary);
        zoomWidthFilter(row.data(), out.data(), 832, 1, 0, 0, mode);
        EXPECT_EQ(out[299], 0u);
        EXPECT_EQ(out[300], 0xFFFFFFu);
        EXPECT_EQ(out[301], mode == FilterPath::sse2 ? 0x808080u : 0x7F7F7Fu);
        EXPECT_EQ(out[302], 0u);
    }
}

} // namespace

} // namespace korvalith
