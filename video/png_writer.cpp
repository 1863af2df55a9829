#include "video/png_writer.h"

#include <cstring>
#include <png.h>
#include <vector>

namespace korvalith {

PictureWriteResult writePng(const std::string& path, const HostPixel* firstPixel, uint32_t width, uint32_t height,
                            size_t pitch) {
    PictureWriteResult result;
    if (firstPixel == nullptr || width == 0 || height == 0) {
        result.error = "empty picture";
        return result;
    }
    if (pitch % 4 != 0 || pitch < size_t(width) * 4) {
        result.error = "row pitch smaller than a row";
        return result;
    }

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
    if (png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), int(width) * 3, nullptr) == 0) {
        result.error = image.message[0] != '\0' ? image.message : "PNG write failed";
        png_image_free(&image);
        return result;
    }
    result.written = true;
    return result;
}

} // namespace korvalith
