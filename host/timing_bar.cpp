/*
 * Turns scan-line counts into the pixels of a small bar. timingBarShares scales the counts to
 * widths that add up to 76, and drawTimingBar relies on that sum to stay inside each row. The
 * frame colour and the choice of whether and where to show the bar come from separate functions
 * that keep no state.
 */
#include "host/timing_bar.h"

namespace korvalith {

TimingShares timingBarShares(std::uint32_t emulationLines, std::uint32_t presentLines, std::uint32_t totalScanLines) {
    // The total is at least the visible lines once start-up is done; a zero
    // here would only come from a display without a mode.
    const std::uint32_t total = totalScanLines ? totalScanLines : 1;
    // Of 525 lines, 262 of emulation give 19912 / 525 = 37 and 100 of presentation give 14, which
    // leaves 25 blue.
    std::uint32_t yellow = (emulationLines * timingBarScale) / total;
    if (yellow > timingBarScale)
        yellow = timingBarScale;
    std::uint32_t peach = (presentLines * timingBarScale) / total;
    // Yellow has priority: peach gets what is left, so the rest never goes negative.
    if (yellow + peach > timingBarScale)
        peach = timingBarScale - yellow;
    const int y = static_cast<int>(yellow), p = static_cast<int>(peach);
    return {y, p, timingBarScale - y - p};
}

HostPixel brightenFrameColour(HostPixel colour) {
    HostPixel result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        HostPixel channel = (colour >> shift) & 0xFF;
        // The highest value raised is 0xF7, to 0xFB, so a channel can't carry into its neighbour.
        if (channel < 0xF8)
            channel += 4;
        result |= channel << shift;
    }
    return result;
}

void drawTimingBar(std::vector<HostPixel>& pixels, int height, const TimingShares& shares, HostPixel frameColour) {
    pixels.assign(static_cast<std::size_t>(timingBarWidth) * height, frameColour);
    for (int row = 1; row + 1 < height; ++row) {
        HostPixel* line = pixels.data() + static_cast<std::size_t>(row) * timingBarWidth;
        // line[0] and line[79] keep the frame colour.
        for (int x = 1; x < timingBarWidth - 1; ++x)
            line[x] = timingBarAzure;
        if (row == 1 || row == height - 2)
            continue;
        // Columns 2 to 77 hold the 76 parts; columns 1 and 78 stay azure as a margin.
        int x = 2;
        for (int i = 0; i < shares.yellow; ++i)
            line[x++] = timingBarYellow;
        for (int i = 0; i < shares.peach; ++i)
            line[x++] = timingBarPeach;
    }
}

bool timingBarVisible(bool timingBarShown, bool fullScreen, int windowWidth) {
    return timingBarShown && !fullScreen && windowWidth > timingBarMinimumWindowWidth;
}

int timingBarX(int clientWidth) { return clientWidth - timingBarWidth - timingBarMargin; }

} // namespace korvalith
