#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"

namespace korvalith {

namespace {

// Every format below takes at most two unsigned values.
std::string printfText(const char* format, unsigned value) {
    const int length = std::snprintf(nullptr, 0, format, value, value);
    std::vector<char> text(size_t(length) + 1);
    std::snprintf(text.data(), text.size(), format, value, value);
    return std::string(text.data(), size_t(length));
}

// The console formats the lines it prints most itself: whatever the
// conversion, the text must be the one printf gives, byte for byte.
TEST(Console, PrintGivesPrintfsText) {
    const std::string fullBuffer(256, '='), longLine = std::string(300, '-') + "%04X";
    const char* const formats[] = {
        "",
        "WARNING 020!!! Write to the ROM!\n",
        "100%% done",
        "%%X",
        "WARNING 00!!! at 0x%04X\n",
        "Unrealized instruction 0x%.4X on PC = 0x%.4X\n",
        "HALT MMU: %03X",
        "%X",
        "%x",
        "%o",
        "%u",
        "%0X",
        "%.X",
        "%.0X",
        "%.0o|",
        "%8X|",
        "%08X|",
        "%00006o|",
        "%6.4X|",
        "%06.4X|",
        "%.10u",
        "%012u",
        "%255X",
        fullBuffer.c_str(),
        // Beyond the console's own formatting: printf's flags, other
        // conversions and lines too long for the short buffer.
        "%-6X|",
        "%#o",
        "%+u",
        "% u",
        "%d",
        "%c!",
        "%256X",
        "%300.290X",
        longLine.c_str(),
    };
    const unsigned values[] = {0, 1, 7, 010, 9, 10, 0xF, 0x10, 0xABCD, 0xFFFF, 0x10000, 0x7FFFFFFF, 0xFFFFFFFF};
    for (const char* format : formats) {
        for (unsigned value : values) {
            SCOPED_TRACE(std::string("format \"") + format + "\", value " + std::to_string(value));
            Console console;
            console.print(format, value, value);
            EXPECT_EQ(console.take(), printfText(format, value));
        }
    }
}

// What the machine printed last decides whether a line of the monitor's
// needs a line feed before it: only after a line left open, and a text
// taken away still counts as printed.
TEST(Console, StartLineEndsOnlyALineLeftOpen) {
    struct Row {
        std::vector<std::string> before;
        std::string expected;
    };
    const Row rows[] = {
        {{}, "Line\n"},
        {{"done\n"}, "done\nLine\n"},
        {{"Demo boot: loading "}, "Demo boot: loading \nLine\n"},
        {{"H", ""}, "H\nLine\n"},
        {{"a\nb"}, "a\nb\nLine\n"},
    };
    for (const Row& row : rows) {
        Console console;
        for (const std::string& text : row.before)
            console.write(text);
        console.startLine();
        console.write("Line\n");
        EXPECT_EQ(console.take(), row.expected);
    }
    Console taken;
    taken.write("H");
    EXPECT_EQ(taken.take(), "H");
    taken.startLine();
    EXPECT_EQ(taken.take(), "\n");
}

} // namespace

} // namespace korvalith
