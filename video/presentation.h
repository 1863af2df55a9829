// The four presentation modes: how the 832 x 300 picture of the generator is
// shown at double height in the back buffer, centred on its centre point
// (W / 2, H / 2, halves rounded down).
//
//   mode                 printed when chosen                client    picture rectangle
//   0 blackScanlines   "Black scanlines\n"              832 x 600 W/2-416 .. W/2+415, H/2-299 .. H/2+300
//   1 smoothScanlines  "Smooth scanlines\n"             (kept)    same
//   2 doubleLines      "Double lines\n"                 (kept)    same
//   3 zoomScanlines    "Zoom 1.5 x 1.5 & scanlines\n"   1248x900  W/2-624 .. W/2+623, H/2-450 .. H/2+449
//
// Everything outside the rectangle, and in blackScanlines every second row
// inside it, stays as the last clear left it: black.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "video/colour_table.h"
#include "video/filter_path.h"
#include "video/surface.h"
#include "video/video_generator.h"
#include "video/video_memory.h"

namespace korvalith {

enum class PresentationMode : uint32_t {
    blackScanlines = 0,
    smoothScanlines = 1,
    doubleLines = 2,
    zoomScanlines = 3,
};

constexpr uint32_t zoomRowPixels = 1248;
constexpr uint32_t renderBufferRows = 301;

struct Presentation {
    PresentationMode presentationMode = PresentationMode::blackScanlines;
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
const char* presentationModeName(PresentationMode mode);

// The mode after `mode`; the last wraps to the first.
PresentationMode nextPresentationMode(PresentationMode mode);

// Where the mode puts the picture in a back buffer of width x height. Only
// meaningful when `pictureFits` says so.
PictureRectangle pictureRectangle(PresentationMode mode, uint32_t width, uint32_t height);
bool pictureFits(PresentationMode mode, const Surface& backBuffer);

// The smallest surface the mode's picture fits in (832 x 601, 1248 x 900):
// a window that draws straight into a texture of its own uses one of this
// size, and `pictureRectangle` of it says where the picture lies.
ClientSize pictureSurfaceSize(PresentationMode mode);

// What the Delete key's cycle leads to: the new mode's name, for the caller
// to print, and the client size the host must apply (832 x 600 for
// blackScanlines, 1248 x 900 for zoomScanlines, nothing for the other two,
// which keep the client as it is).
struct CycledMode {
    const char* name = nullptr;
    std::optional<ClientSize> clientSize;
};

// The Delete key's action: clears the back buffer and advances the mode.
CycledMode cyclePresentationMode(Presentation& presentation, const Surface& backBuffer);

// How a drawing went: whether the mode's picture fitted the back buffer,
// and the generator's line for the caller to print (or null).
struct DrawOutcome {
    bool drawn = false;
    const char* message = nullptr;
};

// Draws the current frame in the current mode into the back buffer. A back
// buffer in which the mode's picture does not fit (or with an unusable pitch)
// is left alone and nothing is drawn.
DrawOutcome drawPresentation(Presentation& presentation, const VideoMemory& memory, const ColourTable& colourTable,
                             const Surface& backBuffer, FilterPath filterPath);

} // namespace korvalith
