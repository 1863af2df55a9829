/*
 * Decodes PNG files into RGBA bytes through libpng's simplified API and compares two such
 * pictures. readPng reports a failure in the picture's problem text, and pictureDifference looks
 * at that text and then at the sizes before it touches a pixel. pngSize stands apart: it takes the
 * size from the file's leading bytes and decodes nothing.
 */
#include "tests/support/png_file.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

namespace korvalith {

uint32_t PngPicture::rgb(uint32_t x, uint32_t y) const {
    // At width 10 the pixel at x 3, y 2 starts at byte (2 * 10 + 3) * 4 = 92. The caller must keep
    // x and y inside the picture.
    const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

PngPicture readPng(const std::filesystem::path& path) {
    PngPicture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        picture.problem = "cannot read " + path.string();
        return picture;
    }
    // Must be set between the two libpng calls: the second converts to this format, and the buffer
    // size below is computed from it.
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        picture.problem = "cannot decode " + path.string();
        picture.rgba.clear();
        return picture;
    }
    picture.width = image.width;
    picture.height = image.height;
    return picture;
}

std::vector<uint32_t> rgbPixels(const PngPicture& picture) {
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(picture.width) * picture.height);
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x)
            pixels.push_back(picture.rgb(x, y));
    return pixels;
}

std::string pictureDifference(const PngPicture& got, const PngPicture& want, unsigned tolerance) {
    if (!got.problem.empty() || !want.problem.empty())
        return got.problem + (got.problem.empty() || want.problem.empty() ? "" : "; ") + want.problem;
    if (got.width != want.width || got.height != want.height)
        return std::to_string(got.width) + " x " + std::to_string(got.height) + " against " +
               std::to_string(want.width) + " x " + std::to_string(want.height);
    size_t count = 0, first = 0;
    for (size_t i = 0; i < got.rgba.size(); i += 4) {
        bool differs = false;
        for (size_t c = 0; c < 4; ++c)
            differs |= unsigned(std::abs(int(got.rgba[i + c]) - int(want.rgba[i + c]))) > tolerance;
        // The count is still 0 just at the first differing pixel, so that index is kept; index 23
        // at width 10 becomes x 3, y 2.
        if (differs && count++ == 0)
            first = i / 4;
    }
    if (count == 0)
        return "";
    char where[160];
    const uint32_t x = uint32_t(first % got.width), y = uint32_t(first / got.width);
    std::snprintf(where, sizeof where, "%zu pixels differ, the first at x %u, y %u: %06X against %06X", count, x, y,
                  got.rgb(x, y), want.rgb(x, y));
    return where;
}

std::pair<uint32_t, uint32_t> pngSize(const std::string& file) {
    // The casts through uint8_t stop sign extension where char is signed; bytes 00 00 02 80 give
    // 640.
    auto be32 = [&file](size_t at) {
        return uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
               uint32_t(uint8_t(file[at + 2])) << 8 | uint8_t(file[at + 3]);
    };
    // The length test comes first, since the reads at 16 and 20 need 24 bytes.
    if (file.size() < 24 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || file.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    return {be32(16), be32(20)};
}

} // namespace korvalith
