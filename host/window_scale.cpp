/*
 * Computes the picture's rectangle in the client area from the scale rule, the sizes and the
 * centre shift. The size is settled first, then each axis is placed by its centre, and last the
 * result is checked for uncovered client area.
 */
#include "host/window_scale.h"

#include <algorithm>

namespace korvalith {

const char* scaleRuleName(ScaleRule rule) {
    return rule == ScaleRule::fill ? "Scaling: fill\n" : "Scaling: whole multiples\n";
}

ScaleRule nextScaleRule(ScaleRule rule) {
    return rule == ScaleRule::fill ? ScaleRule::wholeMultiples : ScaleRule::fill;
}

namespace {

// One axis: `offset` is where the centre rule puts the start; a picture
// that fits is moved inside.
int place(int offset, int size, int client) {
    // A picture larger than the client keeps its offset, usually negative, and is cut at the
    // edges; clamp would also need a limit of at least 0.
    if (size > client)
        return offset;
    return std::clamp(offset, 0, client - size);
}

} // namespace

PictureLayout layoutPicture(ScaleRule rule, int clientWidth, int clientHeight, const PictureGeometry& picture) {
    PictureLayout layout;
    if (picture.width <= 0 || picture.height <= 0 || clientWidth <= 0 || clientHeight <= 0)
        return layout;
    const int64_t cw = clientWidth, ch = clientHeight, pw = picture.width, ph = picture.height;
    int64_t width = pw, height = ph;
    if (rule == ScaleRule::wholeMultiples) {
        // 832 x 600 in 1700 x 1250 gives k = 2, so 1664 x 1200; with shift 0, 1 it lies at 18, 26.
        const int64_t k = std::max<int64_t>(1, std::min(cw / pw, ch / ph));
        width = k * pw;
        height = k * ph;
    } else if (cw * ph <= ch * pw) { // the width decides
        width = cw;
        height = std::max<int64_t>(1, ph * cw / pw);
    } else {
        // 832 x 600 in 1920 x 1080 takes height 1080 and width 832 * 1080 / 600 = 1497.
        height = ch;
        width = std::max<int64_t>(1, pw * ch / ph);
    }
    layout.width = int(width);
    layout.height = int(height);
    layout.left = place(int(cw / 2 + picture.shiftX - width / 2), layout.width, clientWidth);
    layout.top = place(int(ch / 2 + picture.shiftY - height / 2), layout.height, clientHeight);
    layout.coversClient = layout.left <= 0 && layout.top <= 0 && layout.left + layout.width >= clientWidth &&
                          layout.top + layout.height >= clientHeight;
    return layout;
}

} // namespace korvalith
