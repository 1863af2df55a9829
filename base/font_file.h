// The demo firmware's character set as a text file: ASCII 32-126, each
// glyph a line with its code in octal followed by 8 rows of 8 columns
// ('X' lit, '.' dark); lines starting with ';' and empty lines are skipped.
// The leftmost column is the first pixel on screen, which is bit 0 of the
// glyph row's byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvalith {

constexpr int fontFirstChar = 32;
constexpr int fontLastChar = 126;
constexpr int fontCharCount = fontLastChar - fontFirstChar + 1;

struct FontFile {
    // rows[c - 32][y]: the 8 pixels of row y of character c, bit 0 leftmost.
    std::array<std::array<uint8_t, 8>, fontCharCount> rows{};
    // "NAME:LINE: text", one a problem; empty when the file is sound.
    std::vector<std::string> errors;

    bool ok() const { return errors.empty(); }
};

// Every character 32-126 must be given exactly once.
FontFile parseFontFile(std::string_view text, const std::string& name);

// The glyphs as assembler lines, ".byte" rows of 8 values each.
std::string fontAssemblerLines(const FontFile& font);

} // namespace korvalith
