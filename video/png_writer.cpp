#include "video/png_writer.h"

#include <png.h>

#include <cstring>

namespace korvalith {

EncodedPng encodePng(const HostPixel* firstPixel, uint32_t width, uint32_t height, size_t pitch) {
    if (firstPixel == nullptr || width == 0 || height == 0)
        return failure("empty picture");
    if (pitch % 4 != 0 || pitch < size_t(width) * 4)
        return failure("row pitch smaller than a row");

    // The simplified writer has no format with an ignored fourth byte, so the
    // rows are repacked as RGB.
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    const size_t pitchPixels = pitch / 4;
    uint8_t* out = rgb.data();
    for (uint32_t y = 0; y < height; ++y) {
        const HostPixel* row = firstPixel + y * pitchPixels;
        for (uint32_t x = 0; x < width; ++x) {
            const HostPixel p = row[x];
            *out++ = uint8_t(p >> 16);
            *out++ = uint8_t(p >> 8);
            *out++ = uint8_t(p);
        }
    }

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // The bound covers a picture that does not compress at all, so one pass
    // is enough.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<uint8_t> bytes(size);
    const int encoded =
        png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), png_int_32(width) * 3, nullptr);
    if (encoded == 0) {
        std::string reason = image.message[0] != '\0' ? image.message : "the PNG encoder failed";
        png_image_free(&image);
        return failure(std::move(reason));
    }
    bytes.resize(size);
    return bytes;
}

} // namespace korvalith
