// The program's command line:
//   korvalith [--headless] [--frames N] [--rom FILE] [--screenshot FILE]
//             [SYSTEM_IMAGE [WORK_IMAGE]]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvalith {

extern const char usageText[];

struct CommandLine {
    bool headless = false;
    std::optional<uint64_t> frames;        // end normally after this many frames
    std::optional<std::string> rom;        // instead of PK11.rom in the program's directory
    std::optional<std::string> screenshot; // the last frame's picture, as a PNG
    std::optional<std::string> input;      // host events from a script (headless)
    std::vector<std::string> images;       // drive 0, drive 1; further names are ignored
    bool help = false;
    bool version = false;
    std::string error; // not empty: a usage error, reported with the usage
};

// `arguments` are the words after the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

} // namespace korvalith
