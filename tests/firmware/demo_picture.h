// The demo firmware's screens as its design says they look: drawn from
// its layout, its palette, its character set (font8x8.txt) and its texts,
// without asking the video code how a colour or a mode looks. Shared by the
// tests that run the demo files in the machine and in the program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/font_file.h"
#include "bus/io_page.h"

namespace korvalith {

constexpr int screenWidth = 832;
constexpr int screenHeight = 300;
using Picture = std::vector<uint32_t>; // 0x00RRGGBB, 832 x 300

std::string demoFile(const char* name);
std::string readText(const std::string& name);
std::vector<uint8_t> readImage(const std::string& name);
const FontFile& font();

struct Machine;
// The picture the video generator makes of the machine's memory.
Picture machinePicture(const Machine& machine);

// The host colour of a 16-bit colour code.
uint32_t hostColour(uint16_t code);

// The machine clock the tests run with, and how the firmware shows it.
extern const LocalTime fixedTime;
extern const char clockText[];
// The text lines of the status screen's clock row.
constexpr int clockLine0 = 4 + 2 * 8;

struct StatusContent {
    std::array<uint8_t, 8> keyRows{};
    std::string typed;
    unsigned reportX = 0200, reportY = 0200, buttons = 0140;
    int pointerX = 404, pointerY = 20;
    std::vector<uint8_t> sector; // the first 16 bytes of drive 0
    std::string bootLine;
};
Picture statusPicture(const StatusContent& content);

// The demo program's picture after `steps` moves of its square.
struct ProgramContent {
    std::string workLine;
    std::string typed;
    int steps = 0;
};
Picture programPicture(const ProgramContent& content);
// Any program's screen: its 16 text rows (row 0 in the title colours) and
// its graphics field, 128 lines of 102 bytes of 4-bit pixels.
Picture programScreenPicture(const std::array<std::string, 16>& text, const std::vector<uint8_t>& field);
// The work disk's line as the demo program shows it.
std::string workDiskLine();

struct Difference {
    int count = 0;
    int x = 0, y = 0;
    uint32_t got = 0, want = 0;
};
// Lines in [skipFrom, skipTo) are left out.
Difference compare(const Picture& got, const Picture& want, int skipFrom = 0, int skipTo = 0);
::testing::AssertionResult samePicture(const Picture& got, const Picture& want, int skipFrom = 0, int skipTo = 0);

// The step count of the demo program's square that explains the picture
// best, and the difference that remains with it.
struct ProgramMatch {
    int steps = -1;
    Difference difference;
};
ProgramMatch matchProgramPicture(const Picture& got, ProgramContent content, int mostSteps);

} // namespace korvalith
