// The timing bar: a small overlay that shows, as parts of 76 pixels for one
// display refresh, the emulation share (yellow), the presentation share
// (peach) and the idle rest (azure), inside a frame that brightens at every
// paint.
#pragma once

#include <cstdint>
#include <vector>

#include "video/host_pixel.h"

namespace korvalith {

constexpr int timingBarWidth = 80;
constexpr int timingBarHeight = 14;
constexpr int timingBarScale = 76;
// Room kept between the bar and the top right corner of the client area.
constexpr int timingBarMargin = 4;
// Narrower windows show no bar.
constexpr int timingBarMinimumWindowWidth = 300;

constexpr HostPixel timingBarAzure = 0x0080FF;
constexpr HostPixel timingBarYellow = 0xFFFF00;
constexpr HostPixel timingBarPeach = 0xF9C09B;

struct TimingShares {
    int yellow;
    int peach;
    int blue;
};

// The line counts wrap in 32 bits: an emulation that ran past the end of the
// refresh shows a full yellow bar.
TimingShares timingBarShares(std::uint32_t emulationLines, std::uint32_t presentLines, std::uint32_t totalScanLines);

// Each channel below 0xF8 gains 4.
HostPixel brightenFrameColour(HostPixel colour);

// The bar's pixels, timingBarWidth x height, top row first.
void drawTimingBar(std::vector<HostPixel>& pixels, int height, const TimingShares& shares, HostPixel frameColour);

// Whether the bar is shown this paint.
bool timingBarVisible(bool timingBarShown, bool fullScreen, int windowWidth);

// Top-left corner of the bar in the client area.
int timingBarX(int clientWidth);
inline int timingBarY() { return timingBarMargin; }

} // namespace korvalith
