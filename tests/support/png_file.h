// PNG files as the tests read them back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace korvalith {

// The width and height in a PNG file's header chunk; 0 x 0 when the bytes
// are no PNG.
std::pair<uint32_t, uint32_t> pngSize(const std::string& file);

// The file's picture as 0xRRGGBB pixels, row by row; empty when it cannot
// be read.
std::vector<uint32_t> readPng(const std::filesystem::path& path, uint32_t& width, uint32_t& height);

} // namespace korvalith
