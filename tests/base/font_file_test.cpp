// The character set file: the real one is complete, and a broken one says
// where it is broken.
#include "base/font_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace korvalith {

namespace {

// Feeds parseFontFile texts built in memory, and the real font at FONT_FILE, and checks the rows
// or the error list that come back. glyphText writes one glyph as an octal code line and eight
// equal rows; fullFont joins these into a complete font, or one with a chosen hole. Tests append
// lines after that font, so an expected line number follows from how many lines fullFont wrote.
std::string glyphText(int code, const char* row = "X.......") {
    char header[8];
    std::snprintf(header, sizeof header, "%03o\n", code);
    std::string text = header;
    for (int y = 0; y < 8; ++y)
        text += std::string(row) + "\n";
    return text;
}

// Each glyph takes ten lines: its code, eight rows and an empty line. The default -1 equals no
// character code, so nothing is left out.
std::string fullFont(int skip = -1) {
    std::string text = "; test font\n";
    for (int c = fontFirstChar; c <= fontLastChar; ++c)
        if (c != skip)
            text += glyphText(c) + "\n";
    return text;
}

TEST(FontFile, TheDemoFontIsCompleteAndItsSpaceIsBlank) {
    std::ifstream in(FONT_FILE);
    std::stringstream text;
    text << in.rdbuf();
    FontFile font = parseFontFile(text.str(), "font8x8.txt");
    // The message is evaluated when the assertion fails, so errors[0] is not touched on an empty
    // list.
    ASSERT_TRUE(font.ok()) << font.errors[0];
    for (uint8_t row : font.rows[0])
        EXPECT_EQ(row, 0);
    // Every other glyph lights something, and no two are the same.
    for (int c = 1; c < fontCharCount; ++c) {
        int lit = 0;
        for (uint8_t row : font.rows[c])
            lit += row != 0;
        EXPECT_GT(lit, 0) << "character " << c + fontFirstChar;
        for (int d = 0; d < c; ++d)
            EXPECT_NE(font.rows[c], font.rows[d]) << c + fontFirstChar << " " << d + fontFirstChar;
    }
}

TEST(FontFile, LeftmostColumnIsBitZero) {
    FontFile font = parseFontFile(fullFont(), "f");
    ASSERT_TRUE(font.ok());
    EXPECT_EQ(font.rows[0][0], 0x01);
    // The new A comes after the tilde, so its rows must be filed by character code and not by
    // position in the text.
    std::string text = fullFont('A') + glyphText('A', ".......X");
    font = parseFontFile(text, "f");
    ASSERT_TRUE(font.ok());
    EXPECT_EQ(font.rows['A' - fontFirstChar][3], 0x80);
}

TEST(FontFile, ReportsBrokenFiles) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a missing character", fullFont('~'), {"f: character 176 is missing"}},
        // A file of 95 glyphs ends at line 951, one of 94 at line 941.
        {"a character twice", fullFont() + glyphText('A'), {"f:952: character given twice"}},
        {"a code out of range", fullFont() + "0177\n", {"f:952: character code outside 040-0176"}},
        {"not a code", fullFont() + "A\n", {"f:952: expected a character code in octal"}},
        {"a short row",
         fullFont(' ') + "040\n........\n.......\n",
         {"f:944: a glyph row has 8 columns of 'X' or '.'", "f: character 040 is missing"}},
        {"a stray character",
         fullFont(' ') + "040\n....#...\n",
         {"f:943: a glyph row has 8 columns of 'X' or '.'", "f: character 040 is missing"}},
        {"too few rows at the end",
         fullFont(' ') + "040\n........\n",
         {"f:943: the last glyph has fewer than 8 rows", "f: character 040 is missing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole list is compared, so an extra error or another order fails too.
        EXPECT_EQ(parseFontFile(c.text, "f").errors, c.errors);
    }
}

TEST(FontFile, AssemblerLinesCarryEveryGlyphRow) {
    FontFile font = parseFontFile(fullFont(), "f");
    std::string lines = fontAssemblerLines(font);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), fontCharCount);
    EXPECT_EQ(lines.substr(0, lines.find('\n')), "        .byte   001, 001, 001, 001, 001, 001, 001, 001 ; 040");
}

} // namespace

} // namespace korvalith
