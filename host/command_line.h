// The program's command line:
//   korvalith [--headless] [--frames N] [--rom FILE] [--screenshot FILE]
//             [--input FILE] [--monitor] [SYSTEM_IMAGE [WORK_IMAGE]]
#pragma once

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
    bool help = false;
    bool version = false;
    std::string error; // not empty: a usage error, reported with the usage
};

// `arguments` are the words after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

} // namespace korvalith
