// The image pdp11_assemble built while building, against the library's
// assembly of the same source with the same options.
#include "tools/assembler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvalith {

namespace {

std::string readAll(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(Pdp11Assemble, BuildTimeImageMatchesTheLibrary) {
    const std::string image = readAll(FIXTURE_IMAGE);
    ASSERT_EQ(image.size(), 16384u);

    AssemblyOptions options;
    options.fileName = FIXTURE_SOURCE;
    options.length = 16384;
    options.fill = 0377;
    const AssemblyResult result = assemble(readAll(FIXTURE_SOURCE), options);
    ASSERT_TRUE(result.ok()) << result.errorText();
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), result.image);

    // The first instruction, the fill between code and the last word, the last word.
    EXPECT_EQ(uint8_t(image[0]) | uint8_t(image[1]) << 8, 012706);
    EXPECT_EQ(uint8_t(image[2]) | uint8_t(image[3]) << 8, 001000);
    EXPECT_EQ(uint8_t(image[010000]), 0377);
    EXPECT_EQ(uint8_t(image[037776]) | uint8_t(image[037777]) << 8, 0);
}

TEST(Pdp11Assemble, ListingWasWritten) {
    const std::string listing = readAll(FIXTURE_LISTING);
    EXPECT_NE(listing.find("000000  012706 001000"), std::string::npos) << listing;
    EXPECT_NE(listing.find("PUTC"), std::string::npos) << listing;
}

} // namespace

} // namespace korvalith
