/*
 * Prepares text and rasterises it into a pixel buffer. A caller can pick a scale, derive the
 * columns that fit, wrap the lines to that count and draw the box. Wrapping and drawing both pass
 * text through printable, so one character of its result is one glyph cell.
 */
#include "host/overlay_text.h"

#include <algorithm>

#include "host/overlay_font_text.h"

namespace korvalith {

FontFile overlayFont() { return parseFontFile(overlayFontText, "font8x8.txt"); }

// The threshold is 50 * 2 * 8 + 4 * 8 = 832 pixels: 832 gives scale 2, 831 gives 1.
int textScale(int clientWidth) { return clientWidth >= 50 * 2 * glyphSize + 4 * textBoxPadding ? 2 : 1; }

// At least one, even for a width smaller than the padding.
int columnsFitting(int width, int scale) { return std::max(1, (width - 2 * textBoxPadding) / (glyphSize * scale)); }

namespace {

// One character a shown glyph: a UTF-8 sequence is one '?'.
std::string printable(const std::string& line) {
    std::string out;
    for (unsigned char c : line) {
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte of the '?' already put
        out += c >= fontFirstChar && c <= fontLastChar ? char(c) : '?';
    }
    return out;
}

} // namespace

std::vector<std::string> wrapLines(const std::vector<std::string>& lines, int columns) {
    std::vector<std::string> wrapped;
    const std::size_t width = std::size_t(std::max(columns, 1));
    for (const std::string& raw : lines) {
        // Replaced before cutting, so a cut can't fall inside a UTF-8 sequence.
        const std::string line = printable(raw);
        // The loop below adds nothing for an empty line, so its blank row is added here.
        if (line.empty())
            wrapped.emplace_back();
        for (std::size_t at = 0; at < line.size(); at += width)
            wrapped.push_back(line.substr(at, width));
    }
    return wrapped;
}

TextPicture drawTextBox(const FontFile& font, const std::vector<std::string>& lines, int scale) {
    TextPicture picture;
    if (lines.empty())
        return picture;
    std::size_t columns = 0;
    for (const std::string& line : lines)
        columns = std::max(columns, printable(line).size());
    const int cell = glyphSize * scale;
    picture.width = int(columns) * cell + 2 * textBoxPadding;
    picture.height = int(lines.size()) * cell + 2 * textBoxPadding;
    picture.pixels.assign(std::size_t(picture.width) * picture.height, textBoxColour);
    for (std::size_t row = 0; row < lines.size(); ++row) {
        const std::string line = printable(lines[row]);
        for (std::size_t column = 0; column < line.size(); ++column) {
            // printable keeps every character in the font's range, so the index can't go negative.
            const auto& glyph = font.rows[std::size_t(line[column] - fontFirstChar)];
            const int left = textBoxPadding + int(column) * cell, top = textBoxPadding + int(row) * cell;
            // Bit 0 is the leftmost pixel; at scale 2, x = 0 and x = 1 both read it.
            for (int y = 0; y < glyphSize * scale; ++y)
                for (int x = 0; x < glyphSize * scale; ++x)
                    if (glyph[std::size_t(y / scale)] >> (x / scale) & 1)
                        picture.pixels[std::size_t(top + y) * picture.width + left + x] = textColour;
        }
    }
    return picture;
}

} // namespace korvalith
