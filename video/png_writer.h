// PNG pictures of a rectangle of host pixels, encoded in memory. Writing
// the file is the host's: it goes through the one writer that never leaves
// half a file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "video/host_pixel.h"

namespace korvalith {

// A PNG file's bytes, whole.
using EncodedPng = Result<std::vector<uint8_t>>;

// Encodes width x height pixels, row to row `pitch` bytes apart starting at
// `firstPixel`, as a 24-bit RGB PNG. The top byte of a HostPixel is not alpha
// and is not encoded.
EncodedPng encodePng(const HostPixel* firstPixel, uint32_t width, uint32_t height, size_t pitch);

} // namespace korvalith
