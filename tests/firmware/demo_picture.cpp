/*
 * Draws the screens the tests expect and compares them with the ones a run produced. The contents
 * of a screen become sixteen text rows, which go onto a Canvas together with the colour bands and
 * pointer field or the program's graphics field, coloured from the palette table kept here.
 * machinePicture supplies the other side by running the video generator over the machine's memory.
 * compare counts the unequal pixels and keeps the first; samePicture turns that into a test
 * result, and matchProgramPicture redraws the program screen for a range of step counts when the
 * number of moves is not known.
 */
#include "tests/firmware/demo_picture.h"

#include "machine/machine.h"
#include "video/video_generator.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace korvalith {

std::string demoFile(const char* name) { return std::string(DEMO_FILES_DIR) + "/" + name; }

Picture machinePicture(const Machine& machine) {
    // Built on the first call and reused by later ones.
    static const ColourTable table = [] {
        ColourTable t;
        buildColourTable(t);
        return t;
    }();
    Picture pixels(screenWidth * screenHeight, 0);
    const std::span<const uint8_t> memory = memoryBytes(machine);
    generateFrame(VideoMemory{memory.data(), memory.size()}, table, pixels.data(), 0);
    return pixels;
}

std::string readText(const std::string& name) {
    // Binary mode keeps disk images unchanged on their way through readImage. A file that cannot
    // be opened gives an empty string rather than an error.
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

const FontFile& font() {
    static const FontFile font = parseFontFile(readText(FONT_FILE), "font8x8.txt");
    return font;
}

// --- The firmware's design -------------------------------------------------

// A colour code as the host shows it: the high byte is green (3 bits), red
// (3), blue (2); the low byte adds lower green and blue bits.
uint32_t hostColour(uint16_t code) {
    // For 0x1C00 just the three red bits are set, so the result is 0xE00000. For 0xFFFF the parts
    // are 0xE0, 0xFC and 0xF8, so the brightest code is 0xE0FCF8, not 0xFFFFFF.
    const uint32_t red = ((code >> 10) & 7u) << 5;
    const uint32_t green = ((code >> 13) & 7u) << 5 | ((code >> 5) & 7u) << 2;
    const uint32_t blue = ((code >> 8) & 3u) << 6 | ((code >> 3) & 3u) << 4 | (code & 3u) << 3;
    return red << 16 | green << 8 | blue;
}

// Bank 0 of the firmware's palette; every entry not named is black.
uint32_t paletteEntry(int entry) {
    // Keys are palette entries, grouped by use: 14 and 15 text, 30 and 31 title, 46 and 47 the
    // 1-bit bands, 62 and 63 the mouse field, 76 to 79 the 2-bit bands, 128 to 143 the 4-bit
    // pixels. 76 and 128 are left out and so come out black.
    static const std::map<int, uint16_t> bank0 = {
        {14, 0x0200},  {15, 0xFFFF},  {30, 0x1000},  {31, 0xFCE0},  {46, 0x0300},  {47, 0xE000},  {62, 0x4900},
        {63, 0xFFFF},  {77, 0x1C00},  {78, 0xE000},  {79, 0x0300},  {129, 0x0200}, {130, 0x8000}, {131, 0x8200},
        {132, 0x1000}, {133, 0x1200}, {134, 0x9000}, {135, 0xB6FF}, {136, 0x4900}, {137, 0x4B00}, {138, 0xE900},
        {139, 0xEB00}, {140, 0x5D00}, {141, 0x5F00}, {142, 0xFC00}, {143, 0xFFFF}};
    auto found = bank0.find(entry);
    return hostColour(found == bank0.end() ? 0 : found->second);
}
// The 8-bit palette: entry e is the 3-3-2 colour e.
uint32_t eightBitEntry(int entry) { return hostColour(uint16_t(entry << 8)); }

const uint32_t black = hostColour(0);
constexpr int textBackground = 14, textForeground = 15;
constexpr int titleBackground = 30, titleForeground = 31;

constexpr int textLine0 = 4, textRows = 16, textColumns = 102;
// Eleven bands of 8 lines cover 136 to 223, which leaves four blank lines before the field at 228.
constexpr int bandLine0 = 136, bandCount = 11;
constexpr int fieldLine0 = 228, fieldLines = 48;
constexpr int programFieldLine0 = 136, programFieldLines = 128;

struct Band {
    const char* label;
    // A band's pixel p has the value (p * multiplier) >> shift, cut to bitsPerPixel bits: the
    // multiplier makes the colours change faster, the shift makes each one wider.
    int bitsPerPixel, bytesPerUnit, multiplier, shift;
};
const Band bands[bandCount] = {
    {"1 bit  1 byte", 1, 1, 1, 2},  {"1 bit  2 bytes", 1, 2, 1, 1}, {"2 bits 1 byte", 2, 1, 1, 3},
    {"2 bits 2 bytes", 2, 2, 1, 3}, {"2 bits 4 bytes", 2, 4, 1, 3}, {"4 bits 1 byte", 4, 1, 1, 1},
    {"4 bits 2 bytes", 4, 2, 1, 2}, {"4 bits 4 bytes", 4, 4, 1, 3}, {"8 bits 1 byte", 8, 1, 6, 0},
    {"8 bits 2 bytes", 8, 2, 3, 0}, {"8 bits 4 bytes", 8, 4, 3, 1},
};

// Bit 0 is the leftmost pixel, so the first row, 001, lights just the left edge and 077 lights six
// pixels.
const uint8_t pointerGlyph[8] = {001, 003, 007, 017, 037, 077, 015, 030};

const char titleText[] = "Korvalith demo firmware for the Soyuz-Neon PK-11/16";
// A const at namespace scope is private to its file unless it is declared extern first, and other
// tests link to this one.
extern const char clockText[];
const char clockText[] = "Date 2026-12-20 Sun  Time 19:55:43";
extern const LocalTime fixedTime;
// Second, minute, hour, weekday, day, month, year; it has to agree with clockText, as the expected
// screen prints that text and not this value.
const LocalTime fixedTime{43, 55, 19, 0, 20, 12, 2026};

using TextScreen = std::array<std::string, textRows>;

void put(TextScreen& screen, int row, int column, const std::string& text) {
    // The row is not checked and must be 0 to 15. A short line is padded with spaces up to the
    // column, and text already standing to the right of the new piece stays.
    std::string& line = screen[row];
    if (line.size() < size_t(column) + text.size())
        line.resize(column + text.size(), ' ');
    line.replace(column, text.size(), text);
}

std::string octal3(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%03o", value & 0377);
    return text;
}

TextScreen statusText(const StatusContent& c) {
    TextScreen s;
    put(s, 0, 1, titleText);
    put(s, 2, 0, clockText);
    std::string rows = "Keyboard rows: ";
    for (uint8_t row : c.keyRows)
        rows += octal3(row) + " ";
    put(s, 4, 0, rows);
    put(s, 5, 0, "Typed: " + c.typed);
    char mouse[96];
    // Reports and buttons are printed in octal, the pointer position in decimal.
    std::snprintf(mouse, sizeof mouse, "Mouse reports: X %03o  Y %03o  buttons %03o  pointer %03d,%03d", c.reportX,
                  c.reportY, c.buttons, c.pointerX, c.pointerY);
    put(s, 7, 0, mouse);
    std::string bytes = "Drive 0 sector 1: ", asText = "  as text: ";
    for (uint8_t b : c.sector) {
        bytes += octal3(b) + " ";
        asText += b >= 040 && b <= 0176 ? char(b) : '.';
    }
    put(s, 9, 0, bytes);
    put(s, 10, 0, asText);
    put(s, 11, 0, c.bootLine);
    put(s, 13, 0, "Colour bands: 1, 2, 4 and 8 bits a pixel at 1, 2 and 4 bytes a unit");
    put(s, 15, 0, "Mouse field: click in the window to trap the mouse, middle button to free it");
    return s;
}

// --- Drawing the expected picture ----------------------------------------

struct Canvas {
    // hostColour leaves the top byte zero, so a pixel that no drawing step reached can't equal a
    // real colour and shows up as a difference.
    Picture pixels = Picture(screenWidth * screenHeight, 0xDEADBEEF);
    void set(int x, int y, uint32_t colour) { pixels[y * screenWidth + x] = colour; }

    // A segment's lead-in unit: all three of its colours are black in
    // every segment of this firmware (entry 0 of each palette).
    void leadIn(int x, int y) {
        for (int i = 0; i < 16; ++i)
            set(x + i, y, black);
    }
    void blankLine(int y) {
        leadIn(0, y);
        for (int x = 16; x < screenWidth; ++x)
            set(x, y, paletteEntry(textBackground));
    }
    // One line of 1-bit text pixels from `x`, `columns` characters wide.
    void textLine(int x, int y, const std::string& text, int glyphRow, int columns, int background, int foreground) {
        for (int column = 0; column < columns; ++column) {
            // Text beyond the last column is dropped and short text is filled with spaces. The
            // character must lie in the font's range, since the row index below is not checked.
            const char c = column < int(text.size()) ? text[column] : ' ';
            const uint8_t bits = font().rows[c - fontFirstChar][glyphRow];
            for (int bit = 0; bit < 8; ++bit)
                set(x + column * 8 + bit, y, paletteEntry(bits >> bit & 1 ? foreground : background));
        }
    }
    void drawText(const TextScreen& text) {
        for (int line = 0; line < textRows * 8; ++line) {
            const int y = textLine0 + line, row = line / 8;
            leadIn(0, y);
            const bool title = row == 0;
            textLine(16, y, text[row], line % 8, textColumns, title ? titleBackground : textBackground,
                     title ? titleForeground : textForeground);
        }
    }
};

uint32_t bandColour(const Band& band, int value) {
    switch (band.bitsPerPixel) {
    case 1:
        // Value 1 gives entry 47. The 2-bit values 0 to 3 give 76 to 79 in the same way.
        return paletteEntry(32 + 14 + value);
    case 2:
        return paletteEntry(64 + 12 + value);
    case 4:
        return paletteEntry(128 + value);
    default:
        return eightBitEntry(value);
    }
}

Picture statusPicture(const StatusContent& content) {
    Canvas canvas;
    for (int y = 0; y < textLine0; ++y)
        canvas.blankLine(y);
    canvas.drawText(statusText(content));
    for (int y = textLine0 + textRows * 8; y < bandLine0; ++y)
        canvas.blankLine(y);
    for (int b = 0; b < bandCount; ++b) {
        const Band& band = bands[b];
        // Screen pixels per band pixel: 1 bit at 2 bytes gives 1, 8 bits at 1 byte gives 16. The
        // table holds no pair that would give 0, which the division below relies on.
        const int hostPixels = 2 * band.bitsPerPixel / band.bytesPerUnit;
        for (int k = 0; k < 8; ++k) {
            const int y = bandLine0 + 8 * b + k;
            canvas.leadIn(0, y);
            canvas.textLine(16, y, band.label, k, 22, textBackground, textForeground);
            // The label's 22 columns take 176 pixels, so a second lead-in stands at 192 and the
            // band runs from 208 to the right edge.
            canvas.leadIn(16 + 176, y);
            for (int x = 0; x < 39 * 16; ++x) {
                const int p = x / hostPixels;
                // In the band of 4 bits and 2 bytes, x = 100 is pixel 25 of 4 screen pixels each;
                // 25 >> 2 is 6, drawn with entry 134.
                const int value = ((p * band.multiplier) >> band.shift) & ((1 << band.bitsPerPixel) - 1);
                canvas.set(208 + x, y, bandColour(band, value));
            }
        }
    }
    for (int y = bandLine0 + 8 * bandCount; y < fieldLine0; ++y)
        canvas.blankLine(y);
    for (int line = 0; line < fieldLines; ++line) {
        const int y = fieldLine0 + line;
        canvas.leadIn(0, y);
        for (int x = 0; x < 816; ++x) {
            const int row = line - content.pointerY, column = x - content.pointerX;
            // The range tests come first because they guard the glyph index. A pointer partly
            // outside the field is simply cut, as just the field's own pixels are visited.
            const bool lit = row >= 0 && row < 8 && column >= 0 && column < 8 && (pointerGlyph[row] >> column & 1);
            canvas.set(16 + x, y, paletteEntry(lit ? 63 : 62));
        }
    }
    for (int y = fieldLine0 + fieldLines; y < screenHeight; ++y)
        canvas.blankLine(y);
    return canvas.pixels;
}

Picture programPicture(const ProgramContent& c) {
    TextScreen text;
    put(text, 0, 0, "Korvalith demo disk: this program runs in USER mode");
    put(text, 1, 0, "and the firmware serves its requests in HALT mode.");
    put(text, 3, 0, "Work disk: " + c.workLine);
    put(text, 5, 0, "Type on the keyboard:");
    put(text, 6, 0, "> " + c.typed);
    // Its field: 128 lines of 102 bytes, two 4-bit pixels a byte.
    std::vector<uint8_t> field(programFieldLines * 102);
    for (int y = 0; y < programFieldLines; ++y)
        for (int b = 0; b < 102; ++b) {
            // Sixteen bars across 102 bytes: byte 6 gives 30 >> 5 = 0, byte 7 gives 1, byte 101
            // gives 15. Multiplying by 0x11 puts the bar's number in both pixels of the byte.
            const int bar = (b * 5) >> 5;
            field[y * 102 + b] = y < 120 ? 0x88 : uint8_t(bar * 0x11);
        }
    int x = 10, y = 8, dx = 2, dy = 1;
    for (int i = 0; i < c.steps; ++i) {
        x += dx;
        if (x < 0 || x > 94) {
            dx = -dx;
            // Two steps back undo the one that left the range and make the first of the return:
            // from 94, x becomes 96, then 92.
            x += 2 * dx;
        }
        y += dy;
        if (y < 0 || y > 88) {
            dy = -dy;
            y += 2 * dy;
        }
    }
    for (int line = 0; line < 32; ++line)
        for (int b = 0; b < 8; ++b)
            field[(y + line) * 102 + x + b] = 0xEE;

    return programScreenPicture(text, field);
}

Picture programScreenPicture(const std::array<std::string, 16>& text, const std::vector<uint8_t>& field) {
    Canvas canvas;
    for (int line = 0; line < textLine0; ++line)
        canvas.blankLine(line);
    canvas.drawText(text);
    for (int line = textLine0 + textRows * 8; line < programFieldLine0; ++line)
        canvas.blankLine(line);
    for (int line = 0; line < programFieldLines; ++line) {
        const int screenY = programFieldLine0 + line;
        canvas.leadIn(0, screenY);
        for (int p = 0; p < 204; ++p) {
            const uint8_t byte = field[line * 102 + p / 2];
            // The low half of a byte is the left pixel: 0x21 shows 1, then 2. Each is four screen
            // pixels wide, so 204 of them fill the 816 after the lead-in.
            const int value = p % 2 ? byte >> 4 : byte & 15;
            for (int i = 0; i < 4; ++i)
                canvas.set(16 + 4 * p + i, screenY, paletteEntry(128 + value));
        }
    }
    for (int line = programFieldLine0 + programFieldLines; line < screenHeight; ++line)
        canvas.blankLine(line);
    return canvas.pixels;
}

// --- Comparing -----------------------------------------------------------

Difference compare(const Picture& got, const Picture& want, int skipFrom, int skipTo) {
    Difference d;
    for (int i = 0; i < screenWidth * screenHeight; ++i)
        if (i / screenWidth >= skipFrom && i / screenWidth < skipTo)
            continue;
        else if (got[i] != want[i] && d.count++ == 0) {
            d.x = i % screenWidth;
            d.y = i / screenWidth;
            d.got = got[i];
            d.want = want[i];
        }
    return d;
}

::testing::AssertionResult samePicture(const Picture& got, const Picture& want, int skipFrom, int skipTo) {
    Difference d = compare(got, want, skipFrom, skipTo);
    if (d.count == 0)
        return ::testing::AssertionSuccess();
    char text[160];
    std::snprintf(text, sizeof text, "%d pixels differ; the first at x %d, line %d: 0x%06X where 0x%06X was expected",
                  d.count, d.x, d.y, d.got, d.want);
    return ::testing::AssertionFailure() << text;
}

std::vector<uint8_t> readImage(const std::string& name) {
    std::string text = readText(name);
    return {text.begin(), text.end()};
}

std::string workDiskLine() {
    std::string work = readText(SOURCE_DIR "/firmware/work_disk.txt");
    // Without a line break find returns npos, and the minimum still limits the line to 70
    // characters.
    return work.substr(0, std::min(work.find('\n'), size_t(70)));
}

ProgramMatch matchProgramPicture(const Picture& got, ProgramContent content, int mostSteps) {
    ProgramMatch best;
    for (int steps = 0; steps <= mostSteps; ++steps) {
        content.steps = steps;
        Difference d = compare(got, programPicture(content));
        // The negative start value accepts the first try, and the strict comparison keeps the
        // smallest step count when several fit equally well.
        if (best.steps < 0 || d.count < best.difference.count) {
            best.steps = steps;
            best.difference = d;
        }
    }
    return best;
}

} // namespace korvalith
