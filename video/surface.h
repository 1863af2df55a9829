// Pictures in memory that the presentation draws into, and the back buffer.
//
// A `Surface` is a view: the address of pixel (0, 0), the pitch in bytes from
// one row to the next (a multiple of 4, at least 4 x width), and the size. The
// `BackBuffer` owns such a picture; the host copies a rectangle of it to the
// window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/host_pixel.h"

namespace korvalith {

struct Surface {
    uint8_t* pixels = nullptr;
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// A pitch that whole HostPixel rows fit.
bool surfaceIsUsable(const Surface& surface);

inline HostPixel* surfacePixel(const Surface& surface, uint32_t x, uint32_t y) {
    return reinterpret_cast<HostPixel*>(surface.pixels + size_t(y) * surface.pitch) + x;
}

// Fills every pixel of the surface with colour 0.
void clearSurface(const Surface& surface);

constexpr uint32_t minimumBackBufferWidth = 1280;
constexpr uint32_t minimumBackBufferHeight = 960;

// The display size, but at least 1280 x 960, so that every presentation mode
// fits.
struct BackBuffer {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    std::vector<HostPixel> pixels;

    Surface surface() {
        return Surface{reinterpret_cast<uint8_t*>(pixels.data()), backBufferWidth * 4, backBufferWidth,
                       backBufferHeight};
    }
};

// A black back buffer for a display of the given size.
BackBuffer makeBackBuffer(uint32_t screenWidth, uint32_t screenHeight);

} // namespace korvalith
