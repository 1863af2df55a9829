/*
 * Builds display lists in a block of memory, has generateFrame draw 300 lines of 832 pixels from
 * them, and checks the pixels, the count of completed lines and the message. The header names the
 * palette and the line table, a line-table entry names a chain of descriptors, and descriptors
 * draw a 16-pixel lead-in followed by pixel units until the line's 52 units are full. The
 * fixture's palette has a distinct colour per entry, so a pixel tells which entry was used. Other
 * cases compare whole pictures with a reference model, some with lists at the very end of memory.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/video/display_list.h"
#include "tests/video/reference_video.h"
#include "video/video_generator.h"

namespace korvalith {

namespace {

// The header, line table and descriptors hold word addresses, so these byte addresses are divided
// by four when stored. The regions are far enough apart not to overlap.
constexpr uint32_t palette = 0x10000; // physical
constexpr uint32_t lineTable = 0x20000;
constexpr uint32_t descriptors = 0x30000;
constexpr uint32_t pixelData = 0x40000;
constexpr HostPixel canary = 0xDEADBEEF;

class Generator : public ::testing::Test {
protected:
    TestMemory memory;
    ColourTable table = builtColourTable();
    std::vector<HostPixel> picture = std::vector<HostPixel>(832 * 300, canary);

    void SetUp() override {
        memory.setHeader(palette / 4, lineTable / 4);
        fillDistinctPalette(memory, palette);
    }

    HostPixel entryColour(uint32_t globalEntry) const { return table.colourTable[distinctCode(globalEntry)]; }
    HostPixel border() const { return entryColour(0); }

    // Points every line at the chain of descriptor words at `address`.
    void everyLineAt(uint32_t address) {
        // Overwrites all 300 entries, so a line with a chain of its own must be set afterwards.
        for (uint32_t n = 0; n < 300; ++n)
            memory.setLine(lineTable, n, address / 4);
    }
    // Words go in one after another with no end mark, since a line stops reading descriptors once
    // its units are full.
    void putChain(uint32_t address, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i)
            memory.putWord32(address + 4 * uint32_t(i), words[i]);
    }
    HostPixel at(uint32_t line, uint32_t x) const { return picture[line * 832 + x]; }

    FrameOutcome generate() { return generateFrame(memory.view(), table, picture.data(), 0); }
};

// One pixel unit of every segment mode, from hand-made bytes. Palette entries
// are numbered area x 256 + entry (area 0 bank 0, 1 bank 1, 2 palette A,
// 3 palette B).
struct FieldCase {
    const char* name;
    uint32_t mode;
    bool bank;
    uint32_t group;
    std::vector<uint8_t> bytes;
    uint32_t lead;
    std::vector<uint32_t> pixels; // the unit's pixels, leftmost first
    // Multiplied by the number of pixels this gives 16, the width of a unit.
    uint32_t hostPixelsPerPixel;
};

// An entry is the bank's base plus a base for the mode, 16 per group and the pixel's value. For
// mode 1, group 2, the lead is 64 + 32 = 96; byte 0xE4 holds the two-bit values 0, 1, 2, 3 from
// the low end, which are added to 96 + 12 and give 108 to 111. One-bit pixels add 14 in the same
// way. Where a byte is a whole pixel, groups 0 and 2 use palette A, groups 1 and 3 palette B, and
// the lead is that palette's first entry.
const FieldCase fieldCases[] = {
    {"mode 0: bit 0 first", 0, false, 0, {0xB2}, 0, {14, 15, 14, 14, 15, 15, 14, 15}, 2},
    {"mode 4 as mode 0", 4, false, 0, {0xB2}, 0, {14, 15, 14, 14, 15, 15, 14, 15}, 2},
    {"mode 0 bank 1 group 1: entries 30, 31",
     0,
     true,
     1,
     {0xB2},
     256 + 16,
     {256 + 30, 256 + 31, 256 + 30, 256 + 30, 256 + 31, 256 + 31, 256 + 30, 256 + 31},
     2},
    {"mode 1: bits 1-0 first", 1, false, 2, {0xE4}, 96, {108, 109, 110, 111}, 4},
    {"mode 5 as mode 1", 5, false, 2, {0xE4}, 96, {108, 109, 110, 111}, 4},
    {"mode 2 bank 1 group 3: low nibble first", 2, true, 3, {0x9C}, 256 + 176, {256 + 188, 256 + 185}, 8},
    {"mode 6 as mode 2", 6, true, 3, {0x9C}, 256 + 176, {256 + 188, 256 + 185}, 8},
    {"mode 3: sub-palette 3 of bank 0", 3, false, 1, {0x5A}, 208, {218, 213}, 8},
    {"mode 7 as mode 3", 7, false, 1, {0x5A}, 208, {218, 213}, 8},
    {"mode 3 8-bit group 2: palette A", 3, true, 2, {0x7B}, 512, {512 + 0x7B}, 16},
    {"mode 3 8-bit group 3: palette B", 3, true, 3, {0x7B}, 768, {768 + 0x7B}, 16},
    {"mode 7 8-bit group 1: palette B", 7, true, 1, {0xC4}, 768, {768 + 0xC4}, 16},
    {"mode 8: two bytes",
     8,
     false,
     1,
     {0x01, 0x80},
     16,
     {31, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 31},
     1},
    {"mode 9 bank 1",
     9,
     true,
     0,
     {0x1B, 0x4E},
     256 + 64,
     {256 + 79, 256 + 78, 256 + 77, 256 + 76, 256 + 78, 256 + 79, 256 + 76, 256 + 77},
     2},
    {"mode 10", 10, false, 1, {0x21, 0xF0}, 144, {145, 146, 144, 159}, 4},
    {"mode 11: sub-palette 3", 11, false, 0, {0x3C, 0x0E}, 192, {204, 195, 206, 192}, 4},
    {"mode 11 8-bit: palette A", 11, true, 0, {0x00, 0xFF}, 512, {512, 767}, 8},
    {"mode 13: four bytes",
     13,
     false,
     3,
     {0xE4, 0x1B, 0x00, 0xFF},
     112,
     {124, 125, 126, 127, 127, 126, 125, 124, 124, 124, 124, 124, 127, 127, 127, 127},
     1},
    {"mode 14 bank 1",
     14,
     true,
     2,
     {0x10, 0x32, 0x54, 0x76},
     256 + 160,
     {256 + 160, 256 + 161, 256 + 162, 256 + 163, 256 + 164, 256 + 165, 256 + 166, 256 + 167},
     2},
    {"mode 15: sub-palette 3",
     15,
     false,
     2,
     {0xFE, 0xDC, 0xBA, 0x98},
     224,
     {238, 239, 236, 237, 234, 235, 232, 233},
     2},
    {"mode 15 8-bit: palette A", 15, true, 0, {0x01, 0x02, 0x80, 0xFF}, 512, {513, 514, 640, 767}, 4},
};

TEST_F(Generator, FieldOrderOfEverySegmentMode) {
    for (const FieldCase& c : fieldCases) {
        SCOPED_TRACE(c.name);
        // The fields are mode, group, length code, bank and data word address. Length code 0 means
        // 63 units, more than the line holds, so no second descriptor is needed.
        putChain(descriptors, {segmentWord({c.mode, c.group, 0, c.bank, pixelData / 4})});
        everyLineAt(descriptors);
        for (size_t i = 0; i < c.bytes.size(); ++i)
            memory.bytes[pixelData + i] = c.bytes[i];
        ASSERT_EQ(generate().linesCompleted, 300u);
        // In a line's first segment the two leading pixels, which otherwise show the previous lead
        // colour, are border as well.
        for (uint32_t x = 0; x < 14; ++x)
            EXPECT_EQ(at(7, x), border()) << "lead-in pixel " << x;
        EXPECT_EQ(at(7, 14), entryColour(c.lead));
        EXPECT_EQ(at(7, 15), entryColour(c.lead));
        // Guards the table itself: a mismatch would send the index below past the end of the list.
        ASSERT_EQ(c.pixels.size() * c.hostPixelsPerPixel, 16u);
        for (uint32_t x = 0; x < 16; ++x)
            EXPECT_EQ(at(7, 16 + x), entryColour(c.pixels[x / c.hostPixelsPerPixel])) << "unit pixel " << x;
    }
}

TEST_F(Generator, EveryLeadInUnitStartsWithThePreviousLeadColour) {
    // 26 segments of one pixel unit each fill the 52 units exactly; the 27th
    // descriptor (mode 12) must not be read.
    std::vector<uint32_t> chain;
    // Length code 31 is one unit, as the units are 63 - 2 x code. Modes 2 and 10 share the lead
    // base 128, so one formula below covers both, and the changing group makes neighbouring leads
    // differ.
    for (uint32_t i = 0; i < 26; ++i)
        chain.push_back(segmentWord({i % 3 == 0 ? 2u : 10u, i % 4, 31, i % 2 == 1, pixelData / 4 + i}));
    chain.push_back(segmentWord({12, 0, 0, false, 0}));
    putChain(descriptors, chain);
    everyLineAt(descriptors);

    const FrameOutcome whole = generate();
    EXPECT_EQ(whole.linesCompleted, 300u);
    EXPECT_EQ(whole.message, nullptr);

    HostPixel previous = border();
    for (uint32_t i = 0; i < 26; ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        const uint32_t x = 32 * i;
        // Segment 5 has bank 1 and group 1: 256 + 128 + 16 = 400.
        const HostPixel lead = entryColour((i % 2) * 256 + 128 + 16 * (i % 4));
        EXPECT_EQ(at(299, x), previous);
        EXPECT_EQ(at(299, x + 1), previous);
        for (uint32_t k = 2; k < 14; ++k)
            EXPECT_EQ(at(299, x + k), border());
        EXPECT_EQ(at(299, x + 14), lead);
        EXPECT_EQ(at(299, x + 15), lead);
        previous = lead;
    }
}

TEST_F(Generator, LongSegmentIsCutAtTheLineEnd) {
    struct CutCase {
        const char* name;
        std::vector<uint32_t> chain;
        uint32_t lastSegmentStart; // unit of the last segment's lead-in
    };
    // In the second chain length code 11 gives 63 - 22 = 41 units. With its lead-in that fills
    // units 0 to 41, the next lead-in takes unit 42, and 9 of the 52 are left. The mode 12 word at
    // the end of each chain turns a read too far into a message.
    const CutCase cases[] = {
        {"one segment of 63 units shows 51",
         {segmentWord({8, 0, 0, false, pixelData / 4}), segmentWord({12, 0, 0, false, 0})},
         0},
        {"41 units, then 63 cut to 9",
         {segmentWord({10, 1, 11, false, pixelData / 4}), segmentWord({8, 2, 0, false, pixelData / 4 + 64}),
          segmentWord({12, 0, 0, false, 0})},
         42},
    };
    for (uint32_t i = 0; i < 2048; ++i)
        memory.bytes[pixelData + i] = uint8_t(i * 29 + 3);
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        putChain(descriptors, c.chain);
        // Line 1 has a chain of its own, which must start afresh.
        putChain(descriptors + 0x1000, {segmentWord({1, 3, 0, false, pixelData / 4})});
        everyLineAt(descriptors);
        memory.setLine(lineTable, 1, (descriptors + 0x1000) / 4);

        std::vector<HostPixel> gapped(300 * (832 + 16), canary);
        const FrameOutcome outcome = generateFrame(memory.view(), table, gapped.data(), 16);
        EXPECT_EQ(outcome.linesCompleted, 300u);
        EXPECT_EQ(outcome.message, nullptr) << "the descriptor after the line's end was read";
        std::vector<HostPixel> expected(832 * 300, canary);
        referenceFrame(memory.bytes, table, expected);
        for (uint32_t line = 0; line < 3; ++line) {
            for (uint32_t x = 0; x < 832; ++x)
                ASSERT_EQ(gapped[line * 848 + x], expected[line * 832 + x]) << "line " << line << " x " << x;
            for (uint32_t x = 832; x < 848; ++x)
                ASSERT_EQ(gapped[line * 848 + x], canary) << "gap of line " << line;
        }
        // The last segment's pixels run to the final pixel of the line.
        const uint32_t lastLead = c.lastSegmentStart * 16;
        EXPECT_EQ(gapped[lastLead + 15], entryColour(c.lastSegmentStart == 0 ? 64 * 0 : 32));
        // Line 1's lead-in comes from its own first segment (mode 1, group 3).
        EXPECT_EQ(gapped[848 + 0], border());
        EXPECT_EQ(gapped[848 + 15], entryColour(64 + 48));
    }
}

TEST_F(Generator, UnsupportedModeEndsTheFrameAfterItsLeadIn) {
    putChain(descriptors, {segmentWord({2, 1, 0, false, pixelData / 4})});
    putChain(descriptors + 0x100,
             {segmentWord({6, 2, 27, true, pixelData / 4}), segmentWord({12, 3, 0, false, pixelData / 4})});
    everyLineAt(descriptors);
    memory.setLine(lineTable, 150, (descriptors + 0x100) / 4);
    for (uint32_t i = 0; i < 256; ++i)
        memory.bytes[pixelData + i] = uint8_t(i);

    const FrameOutcome outcome = generate();
    ASSERT_NE(outcome.message, nullptr);
    EXPECT_EQ(std::string(outcome.message), "Gfx mode 12 not supported!!!\n");
    EXPECT_TRUE(outcome.stoppedByUnsupportedMode);
    EXPECT_EQ(outcome.linesCompleted, 150u);

    std::vector<HostPixel> expected(832 * 300, canary);
    EXPECT_EQ(referenceFrame(memory.bytes, table, expected), 150u);
    EXPECT_EQ(pictureDifference(picture, expected, 832), "");
    // Line 150: one 9-unit segment, then the mode-12 lead-in from unit 10 on.
    const uint32_t lead12 = 10 * 16;
    EXPECT_EQ(at(150, lead12), entryColour(256 + 128 + 32));
    EXPECT_EQ(at(150, lead12 + 2), border());
    EXPECT_EQ(at(150, lead12 + 15), entryColour(48));
    EXPECT_EQ(at(150, lead12 + 16), canary);
    for (uint32_t line = 151; line < 300; ++line)
        ASSERT_EQ(at(line, 0), canary) << line;

    // The message comes again with every frame that meets the descriptor.
    EXPECT_EQ(generate().message, outcome.message);
    // Pointers are compared here, so the frames must return the very same text, and an earlier
    // stop must not suppress it.
    EXPECT_EQ(generate().message, outcome.message);
}

TEST_F(Generator, ModesFourToSevenDrawAsZeroToThree) {
    std::mt19937 random(12);
    for (uint32_t i = 0; i < 4096; ++i)
        memory.bytes[pixelData + i] = uint8_t(random());
    for (uint32_t mode = 0; mode < 4; ++mode) {
        for (bool bank : {false, true}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (bank ? " bank" : ""));
            std::vector<uint32_t> low, high;
            for (uint32_t i = 0; i < 8; ++i) {
                // Codes 25 to 28 give 13, 11, 9 and 7 units, so with their lead-ins four segments
                // take 44 units and the fifth is cut at the line's end. The two lists differ only
                // in bit 24, the third bit of the mode.
                low.push_back(segmentWord({mode, i % 4, 25 + i % 4, bank, pixelData / 4 + 16 * i}));
                high.push_back(segmentWord({mode + 4, i % 4, 25 + i % 4, bank, pixelData / 4 + 16 * i}));
            }
            putChain(descriptors, low);
            putChain(descriptors + 0x100, high);
            everyLineAt(descriptors);
            generate();
            // A copy, because the next call draws over the picture.
            const std::vector<HostPixel> lowPicture = picture;
            everyLineAt(descriptors + 0x100);
            generate();
            EXPECT_EQ(pictureDifference(picture, lowPicture, 832), "");
        }
    }
}

// A block of `size` bytes that ends right at an inaccessible page: a read
// past its end faults.
struct GuardedBlock {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t mapped = 0;
    uint8_t* base = nullptr;
    uint8_t* bytes = nullptr;

    explicit GuardedBlock(size_t size) {
        // Rounds up to whole pages, then adds one more as the guard. With 4096-byte pages, 65536
        // bytes take 16 pages and 17 are mapped.
        const size_t pages = (size + page - 1) / page;
        mapped = (pages + 1) * page;
        void* m = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // On failure `bytes` stays null, so the caller must check it before use.
        if (m == MAP_FAILED)
            return;
        base = static_cast<uint8_t*>(m);
        mprotect(base + pages * page, page, PROT_NONE);
        // Puts the last byte right before the guard page; any slack from the rounding falls in
        // front of the block.
        bytes = base + pages * page - size;
    }
    ~GuardedBlock() {
        if (base != nullptr)
            munmap(base, mapped);
    }
};

TEST(GeneratorBounds, DisplayListAtTheEndOfTheBlockReadsNothingBeyond) {
    struct BoundsCase {
        const char* name;
        uint32_t size;
        uint32_t paletteWord; // word address of the palette area
        uint32_t lineTableWord;
    };
    // Addresses are in words: 0xFFFFF is byte 4194300, far past a 64 KB block but still inside one
    // of the machine's size.
    const BoundsCase cases[] = {
        {"everything in the last word", 65536, 65532 / 4, 65532 / 4},
        {"palette near the end, table past it", 65536, (65536 - 600) / 4, 0xFFFFF},
        {"header beyond the block", 65536, 0xFFFFF, 0xF0000},
        {"a block of the machine's size", memoryBlockBytes, 0xFFFFF, 0xFFFFF},
    };
    const ColourTable table = builtColourTable();
    for (const BoundsCase& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedBlock block(c.size);
        ASSERT_NE(block.bytes, nullptr);
        std::mt19937 random(c.size ^ c.paletteWord);
        for (uint32_t i = 0; i < c.size; ++i)
            block.bytes[i] = uint8_t(random());
        // Descriptors in the last 2 KB point their data at the end too.
        for (uint32_t a = c.size - 2048; a + 4 <= c.size; a += 4) {
            // The top 12 bits, which hold group, mode, length and bank, are random. In a 64 KB
            // block the data address falls in the last 64 bytes.
            uint32_t word = (random() & 0xFFF00000u) | ((c.size - 64 + (random() % 64)) / 4);
            // Flipping bit 22 turns mode 12 into 13, since mode 12 would end the frame early.
            if (((word >> 22) & 15) == 12)
                word ^= 1u << 22;
            for (int i = 0; i < 4; ++i)
                block.bytes[a + i] = uint8_t(word >> (8 * i));
        }
        // Stores only entries that fit whole in the block: a table at byte 65532 of 65536 gets
        // entry 0 alone.
        for (uint32_t n = 0; n < 300 && c.lineTableWord * 4ull + 4 * n + 4 <= c.size; ++n) {
            // The offset is at most 499 words, or 1996 bytes, so every chain starts with at least
            // 52 bytes left before the end.
            const uint32_t target = (c.size - 2048) / 4 + random() % 500;
            for (int i = 0; i < 4; ++i)
                block.bytes[c.lineTableWord * 4 + 4 * n + i] = uint8_t(target >> (8 * i));
        }
        for (int i = 0; i < 4; ++i) {
            block.bytes[4 + i] = uint8_t(c.paletteWord >> (8 * i));
            block.bytes[8 + i] = uint8_t(c.lineTableWord >> (8 * i));
        }

        std::vector<HostPixel> picture(832 * 300, 0);
        const FrameOutcome outcome = generateFrame(VideoMemory{block.bytes, c.size}, table, picture.data(), 0);
        std::vector<HostPixel> expected(832 * 300, 0);
        const std::vector<uint8_t> copy(block.bytes, block.bytes + c.size);
        EXPECT_EQ(referenceFrame(copy, table, expected), outcome.linesCompleted);
        EXPECT_EQ(pictureDifference(picture, expected, 832), "");
    }
}

TEST(GeneratorBounds, ReadsRunOnPastTheRamWithoutWrapping) {
    // The display list sits at the end of RAM: the line table starts in its
    // last word, the descriptor chains start in its last 64 bytes, and the
    // palette and the pixel data start there too; all of them continue into
    // the bytes after the RAM. Low memory holds other bytes, so a read that
    // wrapped to address 0 would show them.
    TestMemory memory;
    std::mt19937 random(99);
    // Random bytes go in first; the header, the descriptors and the line table then replace parts
    // of them.
    for (uint32_t a = ramBytes - 4096; a < memoryBlockBytes; ++a)
        memory.bytes[a] = uint8_t(random());
    for (uint32_t a = 12; a < 8192; ++a)
        memory.bytes[a] = uint8_t(random());
    memory.setHeader(0xFFFFF, 0xFFFFF);
    // Fifteen words fill 60 of the last 64 bytes; the one word of RAM after them becomes the first
    // line-table entry.
    for (uint32_t k = 0; k < 15; ++k) {
        uint32_t word = uint32_t(random());
        if (((word >> 22) & 15) == 12)
            word ^= 1u << 22;
        memory.putWord32(ramBytes - 64 + 4 * k, (word & 0xFFF00000u) | (0xFFFFF - random() % 16));
    }
    // Line-table words, read as descriptors once a chain runs into them, are
    // mode 0 segments with data at the end of RAM.
    for (uint32_t n = 0; n < 300; ++n)
        memory.putWord32(ramBytes - 4 + 4 * n, (ramBytes - 64 + 4 * (n % 15)) / 4);
    const ColourTable table = builtColourTable();
    std::vector<HostPixel> picture(832 * 300, 0), expected(832 * 300, 0);
    // All lines complete because no chain can run dry. Line-table words have length code 0, so the
    // first one reached fills the rest of the line, and mode 12 has been flipped away from the
    // descriptors before them.
    EXPECT_EQ(generateFrame(memory.view(), table, picture.data(), 0).linesCompleted, 300u);
    referenceFrame(memory.bytes, table, expected);
    EXPECT_EQ(pictureDifference(picture, expected, 832), "");
    // The border colour is bank 0 entry 0 at the last byte of RAM and the
    // byte 256 after it, in the pad.
    const uint16_t borderCode = uint16_t(memory.bytes[ramBytes - 4] << 8 | memory.bytes[ramBytes - 4 + 256]);
    EXPECT_EQ(picture[2], table.colourTable[borderCode]);
}

} // namespace

} // namespace korvalith
