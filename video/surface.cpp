/*
 * Validates and clears pixel views and allocates the back buffer.
 */
#include "video/surface.h"

#include <algorithm>
#include <cstring>

namespace korvalith {

// The widths are compared in 64 bits because width x 4 can overflow 32.
bool surfaceIsUsable(const Surface& surface) {
    return surface.pixels != nullptr && surface.pitch % 4 == 0 &&
           uint64_t(surface.pitch) >= uint64_t(surface.width) * 4;
}

void clearSurface(const Surface& surface) {
    if (surface.pixels == nullptr)
        return;
    // Goes row by row so that bytes between the width and the pitch stay untouched.
    for (uint32_t y = 0; y < surface.height; ++y)
        std::memset(surface.pixels + size_t(y) * surface.pitch, 0, size_t(surface.width) * 4);
}

// Each side is raised separately: 1920 x 900 becomes 1920 x 960.
BackBuffer makeBackBuffer(uint32_t screenWidth, uint32_t screenHeight) {
    BackBuffer buffer;
    buffer.backBufferWidth = std::max(screenWidth, minimumBackBufferWidth);
    buffer.backBufferHeight = std::max(screenHeight, minimumBackBufferHeight);
    buffer.pixels.assign(size_t(buffer.backBufferWidth) * buffer.backBufferHeight, 0);
    return buffer;
}

} // namespace korvalith
