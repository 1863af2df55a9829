// Whole frames from display lists built in RAM, compared pixel for pixel with
// the picture of the reference model.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/video/display_list.h"
#include "tests/video/reference_video.h"
#include "video/video_generator.h"

namespace korvalith {

namespace {

constexpr uint32_t palette = 0x100000;
constexpr uint32_t lineTable = 0x180000;
constexpr uint32_t chains = 0x200000;
constexpr uint32_t pixelData = 0x300000;

struct GoldenCase {
    const char* name;
    uint32_t seed;
    uint32_t segmentsPerLine; // descriptors written per chain
    bool longSegments;        // lengthCode small: segments of many units
};

const GoldenCase goldenCases[] = {
    {"many short segments", 1, 40, false},
    {"few long segments", 2, 6, true},
    {"mixed lengths", 3, 30, false},
    {"mixed lengths, other data", 4, 30, false},
};

void buildRandomFrame(TestMemory& memory, const GoldenCase& c) {
    std::mt19937 random(c.seed);
    memory.setHeader(palette / 4, lineTable / 4);
    for (uint32_t i = 0; i < 2048; ++i)
        memory.bytes[palette + i] = uint8_t(random());
    for (uint32_t i = 0; i < 65536; ++i)
        memory.bytes[pixelData + i] = uint8_t(random());
    for (uint32_t n = 0; n < 300; ++n) {
        // Some lines share a chain, some start in the middle of another.
        const uint32_t chain = chains + 0x200 * (random() % 200) + 4 * (random() % 4);
        memory.setLine(lineTable, n, chain / 4);
        for (uint32_t k = 0; k < c.segmentsPerLine; ++k) {
            SegmentFields f;
            do
                f.mode = random() % 16;
            while (f.mode == 12);
            f.group = random() % 4;
            f.bank = random() % 2;
            f.lengthCode = c.longSegments ? random() % 8 : random() % 32;
            f.dataWordAddress = (pixelData + random() % 60000) / 4;
            memory.putWord32(chain + 4 * k, segmentWord(f));
        }
    }
}

TEST(GoldenPicture, RandomDisplayListsMatchTheModel) {
    const ColourTable table = builtColourTable();
    for (const GoldenCase& c : goldenCases) {
        SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(c.seed));
        TestMemory memory;
        buildRandomFrame(memory, c);
        std::vector<HostPixel> picture(832 * 300, 0), expected(832 * 300, 0);
        const FrameOutcome outcome = generateFrame(memory.view(), table, picture.data(), 0);
        EXPECT_EQ(outcome.linesCompleted, 300u);
        EXPECT_EQ(referenceFrame(memory.bytes, table, expected), 300u);
        EXPECT_EQ(pictureDifference(picture, expected, 832), "");
    }
}

TEST(GoldenPicture, OneBitLinesOfEightHundredSixteenPixels) {
    // Every line one mode-8 segment of lengthCode 0: a lead-in unit, then 51
    // units of 1-bit pixels from 102 bytes, each line its own bytes.
    TestMemory memory;
    memory.setHeader(palette / 4, lineTable / 4);
    memory.putColourCode(palette, 0, 0, 0x1C00);  // border: red
    memory.putColourCode(palette, 0, 14, 0x0300); // pixel 0: blue
    memory.putColourCode(palette, 0, 15, 0xFFFF); // pixel 1: white
    for (uint32_t n = 0; n < 300; ++n) {
        memory.setLine(lineTable, n, (chains + 4 * n) / 4);
        memory.putWord32(chains + 4 * n, segmentWord({8, 0, 0, false, (pixelData + 104 * n) / 4}));
        for (uint32_t i = 0; i < 102; ++i)
            memory.bytes[pixelData + 104 * n + i] = uint8_t(n * 3 + i * 11);
    }
    const ColourTable table = builtColourTable();
    std::vector<HostPixel> picture(832 * 300, 0);
    generateFrame(memory.view(), table, picture.data(), 0);

    std::vector<HostPixel> expected(832 * 300, 0);
    const HostPixel red = 0xE00000, blue = 0x0000C0, white = 0xE0FCF8;
    for (uint32_t n = 0; n < 300; ++n) {
        HostPixel* row = expected.data() + 832 * n;
        for (uint32_t x = 0; x < 14; ++x)
            row[x] = red;
        row[14] = row[15] = red; // the lead colour is entry 0 too
        for (uint32_t i = 0; i < 816; ++i) {
            const uint8_t byte = uint8_t(n * 3 + (i / 8) * 11);
            row[16 + i] = (byte >> (i % 8) & 1) ? white : blue;
        }
    }
    EXPECT_EQ(pictureDifference(picture, expected, 832), "");
}

} // namespace

} // namespace korvalith
