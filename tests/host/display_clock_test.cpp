// The display clock that stands in for the raster's scan line.
#include <gtest/gtest.h>

#include "host/display_clock.h"

namespace korvalith {

// The line is the elapsed part of the current refresh scaled to the total lines and rounded down:
// 10000 of 20000 ticks times 625 is 312.5, giving 312.
TEST(DisplayClock, ScanLinesFollowTheTimeSinceTheRefreshBegan) {
    // 1 MHz ticks, 50 Hz: 20000 ticks a refresh; 600 visible lines, 625 in all.
    const DisplayClock clock = makeDisplayClock(1000000, 50, 600, 1000);
    EXPECT_EQ(clock.totalLines, 625u);
    struct Case {
        std::uint64_t now;
        std::uint32_t line;
    };
    const Case cases[] = {{1000, 0},         {1000 + 10000, 312}, {1000 + 19999, 624},
                          {1000 + 20000, 0}, {1000 + 45000, 156}, {999, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(scanLineAt(clock, c.now), c.line) << "tick " << c.now;
}

// The answer is strictly later than now: exactly on 21000 it is 41000. Boundaries already missed
// are skipped, so 75000 gives 81000, and a time before the start gives the start itself.
TEST(DisplayClock, ALateFrameWaitsForTheNextBoundary) {
    const DisplayClock clock = makeDisplayClock(1000000, 50, 600, 1000);
    struct Case {
        std::uint64_t now, next;
    };
    const Case cases[] = {{500, 1000}, {1000, 21000}, {20999, 21000}, {21000, 41000}, {75000, 81000}};
    for (const Case& c : cases)
        EXPECT_EQ(nextRefreshAfter(clock, c.now), c.next) << "tick " << c.now;
}

TEST(DisplayClock, NoReportedRateMeansSixtyHertz) {
    EXPECT_EQ(pacingRefreshHz(0), 60);
    EXPECT_EQ(pacingRefreshHz(-1), 60);
    EXPECT_EQ(pacingRefreshHz(75), 75);
    // A rate of 0 is paced as 60, and 600000 / 60 is 10000 ticks.
    EXPECT_EQ(makeDisplayClock(600000, 0, 768, 0).periodTicks, 10000u);
}

// The blank adds a twenty-fourth of the visible lines here: 1080 + 45 and 768 + 32.
TEST(DisplayClock, TotalLinesAddTheBlank) {
    EXPECT_EQ(displayTotalLines(1080), 1125u);
    EXPECT_EQ(displayTotalLines(768), 800u);
    EXPECT_EQ(displayTotalLines(0), 0u);
    // The clock keeps at least one line even where the plain count gives 0.
    EXPECT_EQ(makeDisplayClock(1000, 60, 0, 0).totalLines, 1u);
}

TEST(DisplayClock, VsyncIsTrustedOnlyWhenPresentsKeepTheReportedRate) {
    // With a million ticks a second the intervals are microseconds; a 60 Hz refresh takes about
    // 16667.
    const std::uint64_t tps = 1000000;
    const std::vector<std::uint64_t> at60 = {16600, 16700, 16650, 16680, 16640};
    // These sit near the 60 Hz default used for pacing, yet a reported rate of 0 must still be
    // refused.
    const std::vector<std::uint64_t> fakeDelay = {16000, 16000, 16000};
    const std::vector<std::uint64_t> noWait = {300, 250, 400, 350, 280};
    struct Case {
        const char* name;
        const char* driver;
        int hz;
        const std::vector<std::uint64_t>* intervals;
        bool real;
    };
    const Case cases[] = {
        {"x11 at 60 Hz", "x11", 60, &at60, true},
        {"wayland at 60 Hz", "wayland", 60, &at60, true},
        {"no reported rate: SDL fakes vsync", "x11", 0, &fakeDelay, false},
        {"dummy driver", "dummy", 60, &at60, false},
        {"offscreen driver", "offscreen", 60, &at60, false},
        {"presents that do not wait", "x11", 60, &noWait, false},
        {"a 144 Hz display presenting at 60", "x11", 144, &at60, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vsyncLooksReal(c.driver, c.hz, *c.intervals, tps), c.real) << c.name;
    // With no intervals measured there is no evidence, so the answer is no.
    EXPECT_FALSE(vsyncLooksReal("x11", 60, {}, tps));
}

} // namespace korvalith
