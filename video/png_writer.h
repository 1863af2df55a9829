// PNG pictures of a rectangle of host pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "video/host_pixel.h"

namespace korvalith {

struct PictureWriteResult {
    bool written = false;
    // Why the file could not be written; empty when it was.
    std::string error;
};

// Writes width x height pixels, row to row `pitch` bytes apart starting at
// `firstPixel`, as a 24-bit RGB PNG. The top byte of a HostPixel is not alpha
// and is not written.
PictureWriteResult writePng(const std::string& path, const HostPixel* firstPixel, uint32_t width, uint32_t height,
                            size_t pitch);

} // namespace korvalith
