// The program's command line:
//   korvalith [--headless] [--frames N] [--rom FILE] [--screenshot FILE]
//             [--input FILE] [--monitor] [--writable[=DRIVE]] [--load-state FILE]
//             [--save-state FILE] [--clock 'YYYY-MM-DD HH:MM:SS']
//             [--record FILE] [--history MIB] [--symbols FILE]
//             [--no-native-code] [SYSTEM_IMAGE [WORK_IMAGE]]
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvalith {

extern const char usageText[];

// The machine has two drives.
constexpr size_t maximumImages = 2;

struct CommandLine {
    bool headless = false;
    bool monitor = false;                  // the monitor's prompt before the first instruction
    std::optional<uint64_t> frames;        // end normally after this many frames
    std::optional<std::string> rom;        // instead of the PK11.rom the program looks for
    std::optional<std::string> screenshot; // the last frame's picture, as a PNG
    std::optional<std::string> input;      // host events from a script (headless)
    std::vector<std::string> images;       // drive 0, drive 1; a third name is an error
    std::array<bool, 2> writable{};        // the drives whose writes go to their image files
    std::optional<std::string> loadState;  // start from this state
    std::optional<std::string> saveState;  // headless: save the state at the end
    std::optional<uint64_t> clockStart;    // the emulated clock's first frame (--clock)
    std::optional<std::string> record;     // the session's host input, as an --input script
    std::optional<uint64_t> historyMiB;    // the history's budget; 0: none
    std::optional<std::string> symbols;    // the debugger's labels, from pdp11asm's symbol file
    bool nativeCode = true;                // --no-native-code: threaded code only
    bool help = false;
    bool version = false;
    std::string error; // not empty: a usage error, reported with the usage
};

// `arguments` are the words after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

} // namespace korvalith
