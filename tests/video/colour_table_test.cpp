/*
 * Checks the table that buildColourTable fills, which turns a 16-bit colour code into a host
 * pixel, in two independent ways. Codes with results worked out by hand are looked up in one test;
 * in the other, the expected pixel for each of the 65,536 codes is put together bit by bit from a
 * map of bit positions. Each test builds its own table.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "video/colour_table.h"

namespace korvalith {

namespace {

struct ColourCase {
    const char* name;
    uint32_t code;
    HostPixel expected;
};

// Worked out by hand from the bit layout of a colour code.
const ColourCase colourCases[] = {
    {"bit 2 shows nowhere", 0x0004, 0x000000},
    {"bit 1 reaches blue bit 4", 0x0002, 0x000010},
    {"bit 3 reaches blue bit 4", 0x0008, 0x000010},
    {"bits 3 and 1 are ORed", 0x000A, 0x000010},
    {"bit 0 is blue bit 3", 0x0001, 0x000008},
    {"bit 4 is blue bit 5", 0x0010, 0x000020},
    {"bit 5 is green bit 2", 0x0020, 0x000400},
    {"bit 8 is blue bit 6", 0x0100, 0x000040},
    {"bit 10 is red bit 5", 0x0400, 0x200000},
    {"high byte all ones", 0xFF00, 0xE0E0C0},
    {"every bit", 0xFFFF, 0xE0FCF8},
    {"red bits", 0x1C00, 0xE00000},
    {"high green bits", 0xE000, 0x00E000},
    {"low green bits", 0x00E0, 0x001C00},
};

// Where each code bit goes, one pair per bit (code bit 2 goes nowhere).
const int hostBitOfCodeBit[16] = {3, 4, -1, 4, 5, 10, 11, 12, 6, 7, 21, 22, 23, 13, 14, 15};

TEST(ColourTable, HandWorkedCodes) {
    ColourTable table;
    buildColourTable(table);
    for (const ColourCase& c : colourCases)
        EXPECT_EQ(table.colourTable[c.code], c.expected) << c.name;
}

TEST(ColourTable, EveryCodeFollowsTheBitMap) {
    ColourTable table;
    buildColourTable(table);
    // Stops here if the size is wrong, because the loop below indexes the table with every 16-bit
    // code.
    ASSERT_EQ(table.colourTable.size(), 65536u);
    int wrong = 0;
    for (uint32_t code = 0; code < 65536; ++code) {
        HostPixel expected = 0;
        for (int bit = 0; bit < 16; ++bit)
            if ((code >> bit & 1) && hostBitOfCodeBit[bit] >= 0)
                expected |= HostPixel(1) << hostBitOfCodeBit[bit];
        // The counter goes up only on a mismatch; five are printed, but the final check sees the
        // full count.
        if (table.colourTable[code] != expected && ++wrong <= 5)
            ADD_FAILURE() << std::hex << "code 0x" << code << ": 0x" << table.colourTable[code] << ", expected 0x"
                          << expected;
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace

} // namespace korvalith
