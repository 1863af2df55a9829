// A display clock of our own in place of the raster's scan-line counter:
// the time since the last refresh began, scaled to the scan lines of the
// display mode. The refresh is either the display's vsync (the moment a
// vsync'd present returns) or, where vsync is not real, a grid of refresh
// periods kept by the performance counter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvalith {

// Displays that report no refresh rate are paced at this rate.
constexpr int defaultRefreshHz = 60;

struct DisplayClock {
    std::uint64_t ticksPerSecond = 1;
    std::uint64_t periodTicks = 1; // one refresh
    std::uint64_t anchorTicks = 0; // a moment a refresh began
    std::uint32_t visibleLines = 0;
    std::uint32_t totalLines = 0;
};

// A display mode tells no blanking; count one line in 24 on top of the
// visible ones, as common video timings have (1080 visible of 1125).
std::uint32_t displayTotalLines(std::uint32_t visibleLines);

DisplayClock makeDisplayClock(std::uint64_t ticksPerSecond, int refreshHz, std::uint32_t visibleLines,
                              std::uint64_t nowTicks);

// 0 at the start of a refresh, counting up to totalLines - 1.
std::uint32_t scanLineAt(const DisplayClock& clock, std::uint64_t nowTicks);

// The first refresh boundary strictly after `nowTicks`; a late frame waits
// for the next boundary instead of running several frames to catch up.
std::uint64_t nextRefreshAfter(const DisplayClock& clock, std::uint64_t nowTicks);

// A vsync'd present just returned: a refresh begins now.
inline void anchorAtVsync(DisplayClock& clock, std::uint64_t nowTicks) { clock.anchorTicks = nowTicks; }

// The refresh rate to pace at: the reported one, or 60 Hz when none.
int pacingRefreshHz(int reportedHz);

// Whether a vsync'd renderer really waits for the display: not on drivers
// without a display, not when the display reports no rate (SDL then fakes
// vsync with a fixed delay), and not when presents come much faster or
// slower than the reported rate. `intervals` are the tick gaps between
// consecutive presents.
bool vsyncLooksReal(const std::string& videoDriver, int reportedHz, const std::vector<std::uint64_t>& intervals,
                    std::uint64_t ticksPerSecond);

} // namespace korvalith
