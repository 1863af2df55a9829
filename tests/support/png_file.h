// A PNG file read back as pixels, for tests that compare the pictures the
// program saves or that the tree keeps.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace korvalith {

struct PngPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba; // 4 bytes a pixel, rows from the top
    std::string problem;       // not empty: the file could not be read

    // The pixel at (x, y) as 0xRRGGBB, its alpha left out.
    uint32_t rgb(uint32_t x, uint32_t y) const;
};

PngPicture readPng(const std::filesystem::path& path);

// The picture's pixels as 0xRRGGBB, row by row.
std::vector<uint32_t> rgbPixels(const PngPicture& picture);

// The width and height in a PNG file's header chunk; 0 x 0 when the bytes
// are no PNG.
std::pair<uint32_t, uint32_t> pngSize(const std::string& file);

// Where two pictures differ, for a failure message: "" when they are the
// same size and every channel of every pixel is within `tolerance`, else
// the sizes, or the number of such pixels and the first of them.
std::string pictureDifference(const PngPicture& got, const PngPicture& want, unsigned tolerance = 0);

} // namespace korvalith
