// The four presentation modes: how the 832 x 300 picture of the generator is
// shown at double height in the back buffer, centred on its centre point
// (W / 2, H / 2, halves rounded down).
//
//   mode                 printed when chosen                client    picture rectangle
//   0 BlackScanlines     "Black scanlines\n"                832 x 600 W/2-416 .. W/2+415, H/2-299 .. H/2+300
//   1 SmoothScanlines    "Smooth scanlines\n"               (kept)    same
//   2 DoubleLines        "Double lines\n"                   (kept)    same
//   3 ZoomScanlines      "Zoom 1.5 x 1.5 & scanlines\n"     1248x900  W/2-624 .. W/2+623, H/2-450 .. H/2+449
//
// Everything outside the rectangle, and in BlackScanlines every second row
// inside it, stays as the last clear left it: black.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "video/colour_table.h"
#include "video/cpu_mode.h"
#include "video/surface.h"
#include "video/video_generator.h"
#include "video/video_memory.h"

namespace korvalith {

enum PresentationMode : uint32_t {
    BlackScanlines = 0,
    SmoothScanlines = 1,
    DoubleLines = 2,
    ZoomScanlines = 3,
};

constexpr uint32_t zoomRowPixels = 1248;
constexpr uint32_t renderBufferRows = 301;

struct Presentation {
    uint32_t presentationMode = BlackScanlines;
    // Two layouts share it: 832-pixel rows (modes 1 and 2) and 1248-pixel rows
    // (mode 3). Kept between frames and modes; each mode rewrites its part.
    std::vector<HostPixel> renderBuffer = std::vector<HostPixel>(zoomRowPixels * renderBufferRows, 0);
};

struct ClientSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

struct PictureRectangle {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The mode's name exactly as printed, final line break included.
const char* presentationModeName(uint32_t mode);

// Where the mode puts the picture in a back buffer of width x height. Only
// meaningful when `pictureFits` says so.
PictureRectangle pictureRectangle(uint32_t mode, uint32_t width, uint32_t height);
bool pictureFits(uint32_t mode, const Surface& backBuffer);

// The Delete key's action: clears the back buffer, advances the mode (3 wraps
// to 0), prints its name and returns the client size the host must apply
// (832 x 600 for BlackScanlines, 1248 x 900 for ZoomScanlines, nothing for the
// other two, which keep the client as it is).
std::optional<ClientSize> cyclePresentationMode(Presentation& presentation, const Surface& backBuffer);

// Draws the current frame in the current mode into the back buffer. A back
// buffer in which the mode's picture does not fit (or with an unusable pitch)
// is left alone and false is returned.
bool drawPresentation(Presentation& presentation, const VideoMemory& memory, const ColourTable& colourTable,
                      const Surface& backBuffer, CpuMode cpuMode);

} // namespace korvalith
