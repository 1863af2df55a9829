// A plain model of the video generator, written pixel by pixel from the
// display-list rules, to compare the generator's pictures with.
#pragma once

#include <cstdint>
#include <vector>

#include "video/colour_table.h"
#include "video/filter_path.h"
#include "video/host_pixel.h"

namespace korvalith {

// Draws the 832 x 300 picture of `memory` over `picture` (which must hold
// 832 x 300 pixels); a mode-12 segment stops it after its lead-in unit.
// Returns the number of lines drawn in full.
uint32_t referenceFrame(const std::vector<uint8_t>& memory, const ColourTable& colourTable,
                        std::vector<HostPixel>& picture);

// The filters' arithmetic, channel by channel.
HostPixel referenceBlend(HostPixel a, HostPixel b);
HostPixel referenceMean(HostPixel a, HostPixel b, FilterPath mode);
HostPixel referenceHalf(HostPixel p, FilterPath mode);
HostPixel referenceThreeQuarter(HostPixel p, FilterPath mode);

} // namespace korvalith
