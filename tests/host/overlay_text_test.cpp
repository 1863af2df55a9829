// The text drawn over the picture: the built-in character set, the box,
// the wrapping of long lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/overlay_text.h"

namespace korvalith {

// Checks the way from text to pixels and the sums that fit text to a window. The built-in font
// must load without errors, and drawTextBox is then compared pixel by pixel with a picture worked
// out here from the font's own rows. Wrapping is checked on plain strings, scale and column counts
// on plain widths. No state is shared between the tests.
TEST(OverlayText, TheBuiltInCharacterSetIsWhole) {
    const FontFile font = overlayFont();
    ASSERT_TRUE(font.ok()) << font.errors.front();
    int lit = 0;
    for (uint8_t row : font.rows['A' - fontFirstChar])
        lit += __builtin_popcount(row);
    // A rough sign that the glyph is not blank; its shape is not checked.
    EXPECT_GT(lit, 10) << "A is drawn";
}

// Every pixel of the box: the glyph's lit pixels as squares of the scale,
// everything else the box's colour.
TEST(OverlayText, GlyphsAreDrawnAtTheScaleInsideThePadding) {
    const FontFile font = overlayFont();
    for (int scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        const TextPicture box = drawTextBox(font, {"Ab", "g"}, scale);
        const int cell = glyphSize * scale;
        ASSERT_EQ(box.width, 2 * cell + 2 * textBoxPadding);
        ASSERT_EQ(box.height, 2 * cell + 2 * textBoxPadding);
        // The shorter line is filled up with a space, so that the cell after g looks up the glyph
        // of a space and not of the string's end.
        const char* lines[2] = {"Ab", "g "};
        std::size_t wrong = 0;
        for (int y = 0; y < box.height; ++y)
            for (int x = 0; x < box.width; ++x) {
                const int tx = x - textBoxPadding, ty = y - textBoxPadding;
                bool on = false;
                if (tx >= 0 && ty >= 0 && tx < 2 * cell && ty < 2 * cell) {
                    const char c = lines[ty / cell][tx / cell];
                    // The lowest bit of a row is the leftmost pixel. At scale 3, column 7 of a
                    // cell gives 7 / 3 = 2 and so tests bit 2.
                    on = font.rows[std::size_t(c - fontFirstChar)][std::size_t(ty % cell / scale)] >>
                             (tx % cell / scale) &
                         1;
                }
                // Wrong pixels are counted and reported once for each scale, not one failure for
                // each pixel.
                wrong += box.pixels[std::size_t(y) * box.width + x] != (on ? textColour : textBoxColour);
            }
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_EQ(drawTextBox(font, {}, 2).pixels.size(), 0u) << "no lines, no box";
}

TEST(OverlayText, BytesWithoutAGlyphShowAsOneQuestionMark) {
    const FontFile font = overlayFont();
    // C3 A9 is one letter in UTF-8 and gives one question mark; the control byte 01 gives the
    // second.
    const TextPicture accented = drawTextBox(font, {"caf\xC3\xA9\x01"}, 1);
    const TextPicture plain = drawTextBox(font, {"caf??"}, 1);
    EXPECT_EQ(accented.width, plain.width);
    EXPECT_EQ(accented.pixels, plain.pixels);
}

TEST(OverlayText, LongLinesGoOnOverTheNext) {
    struct Case {
        std::vector<std::string> lines;
        int columns;
        std::vector<std::string> wrapped;
    };
    // A line of exactly 10 characters leaves no empty rest, and 31 characters break into 10, 10,
    // 10 and 1. Empty lines are kept. The last row has four letters of two bytes each, which count
    // as four columns and not eight.
    const Case cases[] = {
        {{"short"}, 10, {"short"}},
        {{"exactly10!"}, 10, {"exactly10!"}},
        {{"/a/long/path/ScreenShot_000.png"}, 10, {"/a/long/pa", "th/ScreenS", "hot_000.pn", "g"}},
        {{"one", "", "two"}, 10, {"one", "", "two"}},
        {{"\xD0\xA1\xD0\xBE\xD1\x8E\xD0\xB7"}, 3, {"???", "?"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapLines(c.lines, c.columns), c.wrapped) << c.lines.front();
}

TEST(OverlayText, TheScaleAndTheColumnsOfAClient) {
    EXPECT_EQ(textScale(832), 2) << "the machine's own client takes the larger text";
    EXPECT_EQ(textScale(831), 1);
    EXPECT_EQ(columnsFitting(832 - 16, 2), 50);
    EXPECT_EQ(columnsFitting(400, 1), 48);
    EXPECT_EQ(columnsFitting(10, 2), 1) << "at least one column";
}

} // namespace korvalith
