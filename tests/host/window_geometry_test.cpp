// Window sizes, the copy of the picture and the timing bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/client_size.h"
#include "host/timing_bar.h"

namespace korvalith {

// One row per call of setClientSize in a sequence that shares one state.
struct SizeStep {
    const char* name;
    // A zero width or height asks for the one last requested.
    std::uint32_t width, height;
    bool fullScreen, maximised;
    int currentW, currentH;
    ClientSizeAction action;
    // The window size expected from the decision, one row taller than the client size; compared
    // only for Resize and LeaveFullScreen.
    int resultW, resultH;
    // The request the state must hold after the step, whether or not the window was changed.
    std::uint32_t requestedW, requestedH;
};

TEST(ClientSize, ASequenceOfRequests) {
    const SizeStep steps[] = {
        {"start-up size", 832, 600, false, false, 640, 480, ClientSizeAction::Resize, 832, 601, 832, 600},
        {"zoom mode", 1248, 900, false, false, 832, 601, ClientSizeAction::Resize, 1248, 901, 1248, 900},
        {"0 x 0 asks again for the last size", 0, 0, false, false, 1248, 901, ClientSizeAction::Resize, 1248, 901, 1248,
         900},
        {"full screen on keeps the windowed size", 0, 0, true, false, 1248, 901, ClientSizeAction::EnterFullScreen, 0,
         0, 1248, 900},
        {"a mode change while full screen only records the size", 832, 600, true, false, 1920, 1080,
         ClientSizeAction::None, 0, 0, 832, 600},
        {"full screen off restores the earlier size, not the new mode's", 0, 0, false, false, 1920, 1080,
         ClientSizeAction::LeaveFullScreen, 1248, 901, 832, 600},
        {"a maximised window keeps its size", 832, 600, false, true, 1920, 1050, ClientSizeAction::None, 0, 0, 832,
         600},
        {"one zero argument takes the other from the last request", 0, 900, false, false, 832, 601,
         ClientSizeAction::Resize, 832, 901, 832, 900},
    };
    // The steps can't be reordered, since each builds on the state left by those before. Leaving
    // full screen, for example, gives 1248 x 901 from before the switch, although the request has
    // meanwhile become 832 x 600.
    ClientSizeState state;
    for (const SizeStep& step : steps) {
        const ClientSizeDecision decision = setClientSizeDecision(state, step.width, step.height, step.fullScreen,
                                                                  step.maximised, step.currentW, step.currentH);
        EXPECT_EQ(decision.action, step.action) << step.name;
        if (step.action == ClientSizeAction::Resize || step.action == ClientSizeAction::LeaveFullScreen) {
            EXPECT_EQ(decision.width, step.resultW) << step.name;
            EXPECT_EQ(decision.height, step.resultH) << step.name;
        }
        EXPECT_EQ(state.requestedClientWidth, step.requestedW) << step.name;
        EXPECT_EQ(state.requestedClientHeight, step.requestedH) << step.name;
    }
}

TEST(TimingBar, Shares) {
    struct Case {
        const char* name;
        // Line counts are unsigned, so a small negative one arrives as a huge value: 0xFFFFFFFB is
        // -5 wrapped round.
        std::uint32_t emulation, present, total;
        int yellow, peach, blue;
    };
    // The three shares add up to 76 in each row. In the first, 403 * 76 / 806 is 38, 100 * 76 /
    // 806 is 9.4 and drops to 9, and blue gets the remaining 29. In the third, 300 lines would
    // come to 28, but yellow's 66 leaves only 10. A total of 0 must not be divided by.
    const Case cases[] = {
        {"806 lines, 403 emulation, 100 presentation", 403, 100, 806, 38, 9, 29},
        {"emulation past the end of the refresh wraps to a full bar", 0xFFFFFFFBu, 100, 806, 76, 0, 0},
        {"presentation cut to what emulation leaves", 700, 300, 806, 66, 10, 0},
        {"idle", 0, 0, 806, 0, 0, 76},
        {"no total yet", 1, 0, 0, 76, 0, 0},
    };
    for (const Case& c : cases) {
        const TimingShares shares = timingBarShares(c.emulation, c.present, c.total);
        EXPECT_EQ(shares.yellow, c.yellow) << c.name;
        EXPECT_EQ(shares.peach, c.peach) << c.name;
        EXPECT_EQ(shares.blue, c.blue) << c.name;
    }
}

TEST(TimingBar, TheFrameBrightensByFourPerChannelUpTo0xF8) {
    struct Case {
        HostPixel before, after;
    };
    // Each channel is judged by itself and before the addition: in 0xF7F8F9 only 0xF7 is below
    // 0xF8, so it rises to 0xFB while the other two stay.
    const Case cases[] = {
        {0x000000, 0x040404}, {0xF4F4F4, 0xF8F8F8}, {0xF8F8F8, 0xF8F8F8}, {0xF7F8F9, 0xFBF8F9}, {0x00F800, 0x04F804}};
    for (const Case& c : cases)
        EXPECT_EQ(brightenFrameColour(c.before), c.after) << std::hex << c.before;
    HostPixel colour = 0;
    int paints = 0;
    // The limit of 100 ends the loop even if the colour never arrives at 0xF8F8F8.
    while (colour != 0xF8F8F8 && paints < 100) {
        colour = brightenFrameColour(colour);
        ++paints;
    }
    // 248 / 4 is 62 paints from black.
    EXPECT_EQ(paints, 0xF8 / 4);
}

TEST(TimingBar, RowsFromTheOutsideIn) {
    const HostPixel frame = 0x101010;
    std::vector<HostPixel> pixels;
    // The vector goes in empty; the drawing gives it its size, which is checked before rows are
    // cut out of it.
    drawTimingBar(pixels, timingBarHeight, {38, 9, 29}, frame);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(timingBarWidth * timingBarHeight));
    auto row = [&](int y) { return std::vector<HostPixel>(pixels.begin() + y * 80, pixels.begin() + y * 80 + 80); };
    std::vector<HostPixel> outer(80, frame);
    // Azure fills columns 1 to 78, with one frame pixel at either end.
    std::vector<HostPixel> inner(80, timingBarAzure);
    inner.front() = inner.back() = frame;
    std::vector<HostPixel> middle = inner;
    // Yellow takes columns 2 to 39 and peach 40 to 48. The 29 blue columns, 49 to 77, need no loop
    // because the row is azure already, as are the margins at 1 and 78.
    for (int x = 2; x < 2 + 38; ++x)
        middle[x] = timingBarYellow;
    for (int x = 40; x < 40 + 9; ++x)
        middle[x] = timingBarPeach;
    EXPECT_EQ(row(0), outer);
    EXPECT_EQ(row(1), inner);
    for (int y = 2; y < timingBarHeight - 2; ++y)
        EXPECT_EQ(row(y), middle) << "row " << y;
    EXPECT_EQ(row(timingBarHeight - 2), inner);
    EXPECT_EQ(row(timingBarHeight - 1), outer);
}

TEST(TimingBar, ShownOnlyWhenAskedWindowedAndWide) {
    // The width has to exceed 300, so 301 is the narrowest window that shows the bar.
    EXPECT_TRUE(timingBarVisible(true, false, 301));
    EXPECT_FALSE(timingBarVisible(true, false, 300));
    EXPECT_FALSE(timingBarVisible(true, true, 1920));
    EXPECT_FALSE(timingBarVisible(false, false, 832));
}

} // namespace korvalith
