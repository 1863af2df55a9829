/*
 * Draws the 832 x 300 frame from `generateFrame` into a centred rectangle of the back buffer,
 * scaled as the current mode asks. `drawPresentation` tests `pictureFits` before anything else,
 * because the drawing helpers write through raw pointers without bounds checks. Black scanlines go
 * straight into the back buffer; the other modes generate into `renderBuffer`, which a filter then
 * stretches into the back buffer. Drawing leaves the pixels around the picture alone, so
 * `cyclePresentationMode` clears the buffer whenever it changes the mode.
 */
#include "video/presentation.h"

#include <algorithm>

#include "video/filters.h"

namespace korvalith {

namespace {

// Indexed by the value of `PresentationMode`, so the order here must follow the enum.
constexpr const char* modeNames[4] = {
    "Black scanlines\n",
    "Smooth scanlines\n",
    "Double lines\n",
    "Zoom 1.5 x 1.5 & scanlines\n",
};

// Each 832-pixel line is generated at the right end of its 1248-pixel row and widened towards the
// row's start. Writing 3 pixels for every 2 read, a left-to-right pass has written 1.5 s pixels
// after reading s, and reaches the read position 416 + s only at s = 832, the end of the line.
constexpr uint32_t zoomOffset = zoomRowPixels - linePixels; // 416

FrameOutcome drawBlackScanlines(const VideoMemory& memory, const ColourTable& colourTable, const Surface& backBuffer,
                                const PictureRectangle& r) {
    // Half the pitch in pixels is one row of pixels after the 832 drawn: each
    // line starts two rows below the one before.
    const size_t lineGap = backBuffer.pitch / 2 - linePixels;
    // With a pitch of 5120 bytes the gap is 2560 - 832 = 1728 pixels, so the rows in between are
    // skipped, not blackened. The subtraction cannot wrap: `pictureFits` has ensured a pitch of at
    // least 4 x 832 bytes.
    return generateFrame(memory, colourTable, surfacePixel(backBuffer, r.left, r.top), lineGap);
}

FrameOutcome drawDoubled(Presentation& p, const VideoMemory& memory, const ColourTable& colourTable,
                         const Surface& backBuffer, const PictureRectangle& r, bool smooth) {
    HostPixel* picture = p.renderBuffer.data();
    // Lines are packed without a gap here, line n at n x 832. If the generator stops early, the
    // later rows keep their old contents and are still filtered.
    const FrameOutcome outcome = generateFrame(memory, colourTable, picture, 0);
    HostPixel* destination = surfacePixel(backBuffer, r.left, r.top);
    // The filters step through HostPixel pointers, so they take the pitch in pixels, not bytes.
    const size_t pitchPixels = backBuffer.pitch / 4;
    if (smooth) {
        // The blend row under the last line reads the row after the picture:
        // keep it black, so that the last line fades as if onto an empty line,
        // whatever an earlier zoom left there.
        std::fill_n(picture + frameLines * linePixels, linePixels, HostPixel(0));
        smoothScanlineFilter(picture, destination, linePixels, frameLines, 0, pitchPixels);
    } else {
        doubleLineFilter(picture, destination, linePixels, frameLines, 0, pitchPixels);
    }
    return outcome;
}

FrameOutcome drawZoom(Presentation& p, const VideoMemory& memory, const ColourTable& colourTable,
                      const Surface& backBuffer, const PictureRectangle& r, FilterPath filterPath) {
    HostPixel* rows = p.renderBuffer.data();
    const FrameOutcome outcome = generateFrame(memory, colourTable, rows + zoomOffset, zoomOffset);
    // Rows the generator did not reach still hold last frame's widened lines:
    // widening them again would smear them, so only the new lines are widened.
    zoomWidthFilter(rows + zoomOffset, rows, linePixels, outcome.linesCompleted, zoomOffset, 0, filterPath);
    // Runs over all 300 rows, not just the new ones, to fill the full 900 rows of the picture.
    zoomHeightFilter(rows, surfacePixel(backBuffer, r.left, r.top), zoomRowPixels, frameLines, 0, backBuffer.pitch / 4,
                     filterPath);
    return outcome;
}

} // namespace

// The mask keeps the index inside the table whatever value is passed.
const char* presentationModeName(PresentationMode mode) { return modeNames[uint32_t(mode) & 3]; }

PresentationMode nextPresentationMode(PresentationMode mode) { return PresentationMode((uint32_t(mode) + 1) % 4); }

PictureRectangle pictureRectangle(PresentationMode mode, uint32_t width, uint32_t height) {
    // Signed 64-bit, so that a centre nearer to the edge than half the picture goes negative and
    // is clamped to 0 instead of wrapping. In a 1280 x 960 buffer the centre is (640, 480): zoom
    // starts at (16, 30), the other modes at (224, 181).
    const int64_t cx = width / 2, cy = height / 2;
    PictureRectangle r;
    if (mode == PresentationMode::zoomScanlines) {
        r.width = zoomRowPixels;
        r.height = 3 * frameLines;
        r.left = uint32_t(std::max<int64_t>(cx - 624, 0));
        r.top = uint32_t(std::max<int64_t>(cy - 450, 0));
    } else {
        r.width = linePixels;
        r.height = 2 * frameLines;
        r.left = uint32_t(std::max<int64_t>(cx - 416, 0));
        r.top = uint32_t(std::max<int64_t>(cy - 299, 0));
    }
    return r;
}

bool pictureFits(PresentationMode mode, const Surface& backBuffer) {
    if (!surfaceIsUsable(backBuffer))
        return false;
    // Works the position out again without the clamp of `pictureRectangle`, which would hide a
    // negative left or top. At height 600 a doubled picture has top 300 - 299 = 1 and bottom 601,
    // so it does not fit.
    const int64_t cx = backBuffer.width / 2, cy = backBuffer.height / 2;
    const bool zoom = mode == PresentationMode::zoomScanlines;
    const int64_t left = cx - (zoom ? 624 : 416);
    const int64_t top = cy - (zoom ? 450 : 299);
    const int64_t right = left + (zoom ? zoomRowPixels : linePixels);
    const int64_t bottom = top + 2 * frameLines + (zoom ? frameLines : 0);
    return left >= 0 && top >= 0 && right <= backBuffer.width && bottom <= backBuffer.height;
}

// Both widths put the left column at 0, and 900 / 2 - 450 puts zoom's top at 0 too, so just the
// doubled modes need a spare row.
ClientSize pictureSurfaceSize(PresentationMode mode) {
    // The picture's top row lies 299 (or 450) rows above the centre row,
    // halves rounded down: 601 rows hold the 600 from row 1.
    if (mode == PresentationMode::zoomScanlines)
        return {zoomRowPixels, 3 * frameLines};
    return {linePixels, 2 * frameLines + 1};
}

// Modes 0 to 2 share one rectangle, so the client size has to change just on entering zoom and on
// wrapping back to black scanlines.
CycledMode cyclePresentationMode(Presentation& presentation, const Surface& backBuffer) {
    clearSurface(backBuffer);
    presentation.presentationMode = nextPresentationMode(presentation.presentationMode);
    CycledMode cycled;
    cycled.name = presentationModeName(presentation.presentationMode);
    if (presentation.presentationMode == PresentationMode::blackScanlines)
        cycled.clientSize = ClientSize{832, 600};
    else if (presentation.presentationMode == PresentationMode::zoomScanlines)
        cycled.clientSize = ClientSize{1248, 900};
    return cycled;
}

DrawOutcome drawPresentation(Presentation& presentation, const VideoMemory& memory, const ColourTable& colourTable,
                             const Surface& backBuffer, FilterPath filterPath) {
    const PresentationMode mode = presentation.presentationMode;
    if (!pictureFits(mode, backBuffer))
        return {};
    FrameOutcome frame;
    const PictureRectangle r = pictureRectangle(mode, backBuffer.width, backBuffer.height);
    switch (mode) {
    case PresentationMode::blackScanlines:
        frame = drawBlackScanlines(memory, colourTable, backBuffer, r);
        break;
    case PresentationMode::smoothScanlines:
        frame = drawDoubled(presentation, memory, colourTable, backBuffer, r, true);
        break;
    case PresentationMode::doubleLines:
        frame = drawDoubled(presentation, memory, colourTable, backBuffer, r, false);
        break;
    default:
        frame = drawZoom(presentation, memory, colourTable, backBuffer, r, filterPath);
        break;
    }
    // A frame cut short by an unsupported segment still counts as drawn; its message tells the two
    // apart.
    return {true, frame.message};
}

} // namespace korvalith
