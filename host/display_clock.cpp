/*
 * Turns a tick counter into a raster position and refresh deadlines. makeDisplayClock fixes the
 * period, anchor and line count; scanLineAt and nextRefreshAfter only read them, and their
 * divisions rely on its minimum period of 1. vsyncLooksReal stands apart and judges measured gaps
 * between presents.
 */
#include "host/display_clock.h"

#include <algorithm>

namespace korvalith {

std::uint32_t displayTotalLines(std::uint32_t visibleLines) { return visibleLines + visibleLines / 24; }

int pacingRefreshHz(int reportedHz) { return reportedHz > 0 ? reportedHz : defaultRefreshHz; }

DisplayClock makeDisplayClock(std::uint64_t ticksPerSecond, int refreshHz, std::uint32_t visibleLines,
                              std::uint64_t nowTicks) {
    DisplayClock clock;
    clock.ticksPerSecond = ticksPerSecond ? ticksPerSecond : 1;
    const std::uint64_t hz = static_cast<std::uint64_t>(pacingRefreshHz(refreshHz));
    // Whole ticks, rounded down: 1,000,000 ticks a second at 60 Hz give 16,666. The minimum of 1
    // covers a counter slower than the refresh rate.
    clock.periodTicks = std::max<std::uint64_t>(1, clock.ticksPerSecond / hz);
    clock.anchorTicks = nowTicks;
    clock.visibleLines = visibleLines;
    clock.totalLines = std::max<std::uint32_t>(1, displayTotalLines(visibleLines));
    return clock;
}

std::uint32_t scanLineAt(const DisplayClock& clock, std::uint64_t nowTicks) {
    // Before the anchor (a clock read just ahead of a present's return) the
    // raster is at the top.
    if (nowTicks < clock.anchorTicks)
        return 0;
    const std::uint64_t into = (nowTicks - clock.anchorTicks) % clock.periodTicks;
    // into < period, so the product stays far below 2^64 for any real clock.
    return static_cast<std::uint32_t>(into * clock.totalLines / clock.periodTicks);
}

std::uint64_t nextRefreshAfter(const DisplayClock& clock, std::uint64_t nowTicks) {
    if (nowTicks < clock.anchorTicks)
        return clock.anchorTicks;
    // The + 1 moves a time exactly on a boundary to the next one: with anchor 100 and period 10,
    // 120 gives 130.
    const std::uint64_t periods = (nowTicks - clock.anchorTicks) / clock.periodTicks + 1;
    return clock.anchorTicks + periods * clock.periodTicks;
}

bool vsyncLooksReal(const std::string& videoDriver, int reportedHz, const std::vector<std::uint64_t>& intervals,
                    std::uint64_t ticksPerSecond) {
    if (videoDriver == "dummy" || videoDriver == "offscreen" || videoDriver == "evdev")
        return false;
    if (reportedHz <= 0 || intervals.empty() || ticksPerSecond == 0)
        return false;
    std::vector<std::uint64_t> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    // The median keeps a few stray gaps from deciding; at 60 Hz and 1,000,000 ticks, it must lie
    // between 12,500 and about 20,833.
    const double median = static_cast<double>(sorted[sorted.size() / 2]);
    const double expected = static_cast<double>(ticksPerSecond) / reportedHz;
    return median > expected * 0.75 && median < expected * 1.25;
}

} // namespace korvalith
