// Where the picture goes in the client area: at its own size as the
// presentation mode lays it out, or scaled. Plain geometry; the SDL shell
// copies the picture's texture to the rectangle.
//
// At 1x the picture lies where the back buffer's centred client rectangle
// always showed it (832 x 600 from row 1 of an 832 x 601 client; the zoom's
// 1248 x 900 from row 0). Scaled, its centre stays at that point, and a
// picture that fits is kept inside the client.
#pragma once

#include <cstdint>

namespace korvalith {

enum class ScaleRule {
    wholeMultiples, // the largest whole multiple that fits (at least 1x), nearest neighbour
    fill,           // as large as fits with the proportions kept
};

// "Scaling: whole multiples\n", "Scaling: fill\n".
const char* scaleRuleName(ScaleRule rule);
ScaleRule nextScaleRule(ScaleRule rule);

// The picture as the presentation draws it: its size and how far its centre
// lies right of and below the centre of the surface it is drawn in, whole
// pixels with halves rounded down (0, 1 for the 832 x 600 modes; 0, 0 for
// the zoom).
struct PictureGeometry {
    int width = 0, height = 0;
    int shiftX = 0, shiftY = 0;
};

struct PictureLayout {
    int left = 0, top = 0, width = 0, height = 0;
    bool coversClient = false; // nothing of the client is left to clear
};

PictureLayout layoutPicture(ScaleRule rule, int clientWidth, int clientHeight, const PictureGeometry& picture);

} // namespace korvalith
