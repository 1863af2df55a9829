/*
 * Turns the text form of a font into rows of bits, and such rows back into text for the assembler.
 * The parser cuts one line at a time off the text and tracks the glyph being read, the rows it has
 * and the rows still to pass over. A problem is recorded and reading goes on, so the font is
 * returned even then: check ok() before using its rows.
 */
#include "base/font_file.h"

#include <cstdio>

namespace korvalith {

namespace {

// A last line without a line feed is still returned, and a final line feed yields no extra empty
// line. One '\r' at the end is dropped, so CRLF text reads the same.
std::string_view nextLine(std::string_view& text) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The limit of 4 digits keeps the code small: 07777 is 4095. "101" gives (1 * 8 + 0) * 8 + 1 = 65.
bool parseOctalCode(std::string_view line, int& code) {
    if (line.empty() || line.size() > 4)
        return false;
    code = 0;
    for (char c : line) {
        if (c < '0' || c > '7')
            return false;
        code = code * 8 + (c - '0');
    }
    return true;
}

} // namespace

FontFile parseFontFile(std::string_view text, const std::string& name) {
    FontFile font;
    std::array<bool, fontCharCount> seen{};
    auto fail = [&](int line, const std::string& message) {
        font.errors.push_back(name + ":" + std::to_string(line) + ": " + message);
    };
    int lineNumber = 0;
    int current = -1; // character being read
    int rowsRead = 0;
    int rowsToSkip = 0; // the rows of a glyph whose code was refused
    while (!text.empty()) {
        std::string_view line = nextLine(text);
        ++lineNumber;
        if (rowsToSkip > 0 && !line.empty() && line[0] != ';') {
            --rowsToSkip;
            continue;
        }
        // Tested before blank and comment lines are passed over, so inside a glyph every line
        // counts as a row.
        if (current >= 0 && rowsRead < 8) {
            if (line.size() != 8) {
                fail(lineNumber, "a glyph row has 8 columns of 'X' or '.'");
                // Unmarking the code lets a later glyph supply it; otherwise the closing loop
                // reports it missing too.
                seen[current - fontFirstChar] = false;
                current = -1;
                continue;
            }
            uint8_t bits = 0;
            bool good = true;
            for (int x = 0; x < 8; ++x) {
                // Column x sets bit x: ".X.....X" gives 2 + 128 = 0202.
                if (line[x] == 'X')
                    bits |= uint8_t(1u << x);
                else if (line[x] != '.')
                    good = false;
            }
            if (!good) {
                fail(lineNumber, "a glyph row has 8 columns of 'X' or '.'");
                seen[current - fontFirstChar] = false;
                current = -1;
                continue;
            }
            font.rows[current - fontFirstChar][rowsRead++] = bits;
            continue;
        }
        if (line.empty() || line[0] == ';')
            continue;
        int code = 0;
        if (!parseOctalCode(line, code)) {
            fail(lineNumber, "expected a character code in octal");
            continue;
        }
        if (code < fontFirstChar || code > fontLastChar) {
            fail(lineNumber, "character code outside 040-0176");
            current = -1;
            rowsToSkip = 8;
            continue;
        }
        // The first glyph stands; the second one's 8 rows are skipped so that they are not taken
        // for codes.
        if (seen[code - fontFirstChar]) {
            fail(lineNumber, "character given twice");
            current = -1;
            rowsToSkip = 8;
            continue;
        }
        seen[code - fontFirstChar] = true;
        current = code;
        rowsRead = 0;
    }
    if (current >= 0 && rowsRead < 8) {
        fail(lineNumber, "the last glyph has fewer than 8 rows");
        seen[current - fontFirstChar] = false;
    }
    for (int c = 0; c < fontCharCount; ++c)
        if (!seen[c]) {
            char message[64];
            std::snprintf(message, sizeof message, "character %03o is missing", c + fontFirstChar);
            font.errors.push_back(name + ": " + message);
        }
    return font;
}

std::string fontAssemblerLines(const FontFile& font) {
    std::string out;
    char line[96];
    for (int c = 0; c < fontCharCount; ++c) {
        const auto& r = font.rows[c];
        // A byte takes at most 3 octal digits, so the line is 61 characters and fits.
        std::snprintf(line, sizeof line, "        .byte   %03o, %03o, %03o, %03o, %03o, %03o, %03o, %03o ; %03o\n",
                      r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], c + fontFirstChar);
        out += line;
    }
    return out;
}

} // namespace korvalith
