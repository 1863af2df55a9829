// Text the window draws over the picture: lines in the project's own 8x8
// character set (the demo firmware's, built in), each font pixel a square
// of `scale` x `scale`, white on a dark translucent box. Plain pixels; the
// SDL shell blends them over the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/font_file.h"

namespace korvalith {

constexpr int glyphSize = 8;
constexpr int textBoxPadding = 8;              // between the box's edge and the text, in window pixels
constexpr uint32_t textBoxColour = 0xC0101018; // 0xAARRGGBB: three quarters opaque, nearly black
constexpr uint32_t textColour = 0xFFFFFFFF;

// The built-in character set; `errors` would say what is wrong with it.
FontFile overlayFont();

// 2 where the client is wide enough for 50 columns of it, else 1.
int textScale(int clientWidth);

// Lines cut to at most `columns` characters a line (a long file name goes
// on over the next lines).
std::vector<std::string> wrapLines(const std::vector<std::string>& lines, int columns);

// How many columns a box of at most `width` window pixels holds.
int columnsFitting(int width, int scale);

struct TextPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, row by row
};

// The box around the lines. A byte outside 32-126 shows as '?', once for a
// whole UTF-8 sequence. No lines: an empty picture.
TextPicture drawTextBox(const FontFile& font, const std::vector<std::string>& lines, int scale);

} // namespace korvalith
