// Where the picture goes in the client area, by each scaling rule.
#include <gtest/gtest.h>

#include <string>

#include "host/window_scale.h"

namespace korvalith {

namespace {

// Checks by plain arithmetic, with no window opened, where a picture lands in a client area and
// how the scaling rule is switched. One table pairs a rule, a picture and a client size with the
// expected rectangle, and a single loop passes each row to layoutPicture. The second test takes
// the rule round its cycle and checks the text for each.
constexpr PictureGeometry lines{832, 600, 0, 1}; // the three 832 x 600 modes
// The last value is 0 here and 1 above, which shows as one row in the results: filled into 1280 x
// 1024 both pictures are 923 high, this one from row 51, the other from row 52.
constexpr PictureGeometry zoom{1248, 900, 0, 0};

} // namespace

TEST(WindowScale, ThePictureByEachRule) {
    struct Case {
        const char* name;
        ScaleRule rule;
        PictureGeometry picture;
        int clientW, clientH;
        // The final flag is true only in rows where no black is left, even if the picture
        // overhangs the client.
        PictureLayout layout;
    };
    const ScaleRule whole = ScaleRule::wholeMultiples, fill = ScaleRule::fill;
    // The offsets fit halving client and picture separately, rounding down: 1024 / 2 - 923 / 2 =
    // 512 - 461 = 51, plus the extra row gives 52.
    const Case cases[] = {
        // At 1x the picture lies where the centred back buffer showed it.
        {"the mode's own client: row 0 stays black", whole, lines, 832, 601, {0, 1, 832, 600, false}},
        {"the zoom's own client: the last row stays black", whole, zoom, 1248, 901, {0, 0, 1248, 900, false}},
        {"a client just the zoom's size", whole, zoom, 1248, 900, {0, 0, 1248, 900, true}},
        {"no second multiple fits: 1x in the middle", whole, lines, 1200, 900, {184, 151, 832, 600, false}},
        {"twice the client: 2x, the 1x client doubled", whole, lines, 1664, 1202, {0, 2, 1664, 1200, false}},
        {"the width allows 3x, the height 2x", whole, lines, 2600, 1300, {468, 51, 1664, 1200, false}},
        {"full screen 1280 x 1024 at 1x", whole, lines, 1280, 1024, {224, 213, 832, 600, false}},
        {"the zoom full screen at 1x", whole, zoom, 1280, 1024, {16, 62, 1248, 900, false}},
        {"a client smaller than the picture shows its middle", whole, lines, 640, 480, {-96, -59, 832, 600, true}},
        // Fill: the proportions kept, the free side's rest black.
        {"full screen 1280 x 1024 filled by the width", fill, lines, 1280, 1024, {0, 52, 1280, 923, false}},
        {"the zoom filled by the width", fill, zoom, 1280, 1024, {0, 51, 1280, 923, false}},
        {"a wide client filled by the height", fill, lines, 1920, 1080, {212, 0, 1497, 1080, false}},
        {"an exact double fills all and is moved inside", fill, lines, 1664, 1200, {0, 0, 1664, 1200, true}},
        {"fill shrinks a picture larger than the client", fill, lines, 640, 480, {0, 11, 640, 461, false}},
        {"twice the client filled is 2x too", fill, lines, 1664, 1202, {0, 2, 1664, 1200, false}},
        {"no client", whole, lines, 0, 0, {0, 0, 0, 0, false}},
    };
    for (const Case& c : cases) {
        // The checks below are shared by all rows, so a failure needs the row's name to be traced.
        SCOPED_TRACE(c.name);
        const PictureLayout l = layoutPicture(c.rule, c.clientW, c.clientH, c.picture);
        EXPECT_EQ(l.left, c.layout.left);
        EXPECT_EQ(l.top, c.layout.top);
        EXPECT_EQ(l.width, c.layout.width);
        EXPECT_EQ(l.height, c.layout.height);
        EXPECT_EQ(l.coversClient, c.layout.coversClient);
    }
}

TEST(WindowScale, TheRuleSwitchesBackAndForthAndSaysSo) {
    EXPECT_EQ(nextScaleRule(ScaleRule::wholeMultiples), ScaleRule::fill);
    EXPECT_EQ(nextScaleRule(ScaleRule::fill), ScaleRule::wholeMultiples);
    // As std::string the characters are compared; EXPECT_EQ on two C strings would compare
    // addresses. The newline belongs to the text.
    EXPECT_EQ(std::string(scaleRuleName(ScaleRule::wholeMultiples)), "Scaling: whole multiples\n");
    EXPECT_EQ(std::string(scaleRuleName(ScaleRule::fill)), "Scaling: fill\n");
}

} // namespace korvalith
