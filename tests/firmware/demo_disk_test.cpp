// The demo disk builder: which programs can be booted, and where the header
// and the program land in the image.
#include "firmware/demo_disk.h"

#include <gtest/gtest.h>

namespace korvalith {

namespace {

// Byte i is i * 7 + 1 modulo 256: 1, 8, 15 and so on. The pattern repeats only after 256 bytes, so
// a copy shifted by a few bytes fails the comparisons.
BootProgram program(size_t length, uint16_t load, uint16_t start) {
    BootProgram p;
    for (size_t i = 0; i < length; ++i)
        p.bytes.push_back(uint8_t(i * 7 + 1));
    p.loadAddress = load;
    p.startAddress = start;
    return p;
}

struct CheckCase {
    const char* name;
    BootProgram program;
    // The exact text checkBootProgram must return; an empty one means the program is accepted.
    const char* problem;
};

TEST(DemoDisk, ChecksWhatTheFirmwareChecks) {
    // Addresses are octal. 16 bytes from 01000 end at 01020, so 01016 is the last word a start may
    // name; from 02000 they end at 02020, which is already outside.
    const CheckCase cases[] = {
        {"the demo's own shape", program(1198, 01000, 01000), ""},
        {"start at the last word", program(16, 01000, 01016), ""},
        {"up to the I/O page exactly", program(0160000 - 01000, 01000, 01000), ""},
        {"empty", program(0, 01000, 01000), "the program is empty"},
        {"odd load", program(16, 01001, 01002), "the load address is odd"},
        {"load below 01000", program(16, 0776, 01000), "the load address is below 001000"},
        {"one byte into the I/O page", program(0160000 - 01000 + 1, 01000, 01000),
         "the program runs into the I/O page"},
        {"odd start", program(16, 01000, 01003), "the start address is odd"},
        {"start before the program", program(16, 02000, 01776), "the start address is outside the program"},
        {"start just after it", program(16, 02000, 02020), "the start address is outside the program"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkBootProgram(c.program), c.problem);
    }
}

TEST(DemoDisk, ChecksumAddsWordsAndPadsAnOddByte) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint16_t sum;
    };
    // Words are little-endian: 0x34, 0x12 adds 0x1234, and a lone last 0x01 counts as 0x0001,
    // giving 0x1235.
    const Case cases[] = {
        {{}, 0},
        {{0x34, 0x12}, 0x1234},
        {{0x34, 0x12, 0x01}, 0x1235},
        {{0xFF, 0xFF, 0x02, 0x00}, 0x0001}, // wraps at 16 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(bootChecksum(c.bytes), c.sum);
}

TEST(DemoDisk, SystemImageHoldsHeaderThenProgramFromSectorTwo) {
    // Start and load differ, so a header with the two exchanged fails.
    BootProgram p = program(700, 01000, 01004);
    std::vector<uint8_t> image = systemDiskImage(p);
    // An ASSERT, because the reads below index the image without a check of their own.
    ASSERT_EQ(image.size(), 819200u);
    EXPECT_EQ(std::string(image.begin(), image.begin() + 8), "KORVDEMO");
    // The offsets passed in are octal: 010 is byte 8, right behind the eight letters, and 016 is
    // byte 14, so the header ends where the zero check begins, at byte 16.
    auto word = [&](size_t at) { return uint16_t(image[at] | image[at + 1] << 8); };
    EXPECT_EQ(word(010), 01000);
    EXPECT_EQ(word(012), 700);
    EXPECT_EQ(word(014), 01004);
    EXPECT_EQ(word(016), bootChecksum(p.bytes));
    for (size_t i = 16; i < 512; ++i)
        ASSERT_EQ(image[i], 0) << "header sector byte " << i;
    for (size_t i = 0; i < p.bytes.size(); ++i)
        ASSERT_EQ(image[512 + i], p.bytes[i]) << "program byte " << i;
    for (size_t i = 512 + p.bytes.size(); i < image.size(); ++i)
        ASSERT_EQ(image[i], 0) << "byte " << i;
}

TEST(DemoDisk, DataImageStartsWithTheDataAndIsCutAtTheDisksEnd) {
    std::vector<uint8_t> small = {'h', 'i'};
    std::vector<uint8_t> image = dataDiskImage(small);
    ASSERT_EQ(image.size(), 819200u);
    EXPECT_EQ(image[0], 'h');
    EXPECT_EQ(image[1], 'i');
    EXPECT_EQ(image[2], 0);
    // 100 bytes more than the disk holds; the surplus must go without changing the image size.
    std::vector<uint8_t> large(819300, 0x55);
    EXPECT_EQ(dataDiskImage(large), std::vector<uint8_t>(819200, 0x55));
}

} // namespace

} // namespace korvalith
