#include "host/command_line.h"

#include <charconv>

namespace korvalith {

const char usageText[] = "usage: korvalith [--headless] [--frames N] [--rom FILE] [--screenshot FILE]\n"
                         "                 [--input FILE] [--monitor] [SYSTEM_IMAGE [WORK_IMAGE]]\n"
                         "  --headless   no window, no sound, no pacing: frames run back to back\n"
                         "  --monitor    stop at the console monitor's prompt before the first instruction\n"
                         "  --frames N   end normally after N frames\n"
                         "  --rom FILE   read the ROM from FILE instead of PK11.rom beside the program\n"
                         "  --screenshot FILE  headless: save the last frame's picture as a PNG\n"
                         "  --input FILE  headless: keys, mouse and dropped files from a script\n"
                         "  --help       show this text\n"
                         "  --version    show the version\n"
                         "Ctrl-C in a terminal (or with --monitor), and Left Windows + D in the window,\n"
                         "stop the machine at the monitor's prompt; there ? lists the commands and q\n"
                         "ends the program.\n";

namespace {

std::optional<uint64_t> parseCount(const std::string& text) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [position, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || position != end || value == 0)
        return std::nullopt;
    return value;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
            if (line.images.size() == maximumImages) {
                line.error = "too many disk images ('" + word + "'): the machine has two drives";
                return line;
            }
            line.images.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
        } else if (word == "--headless") {
            line.headless = true;
        } else if (word == "--monitor") {
            line.monitor = true;
        } else if (word == "--help") {
            line.help = true;
        } else if (word == "--version") {
            line.version = true;
        } else if (word == "--frames" || word == "--rom" || word == "--screenshot" || word == "--input") {
            if (i + 1 == arguments.size()) {
                line.error = "option " + word + " needs a value";
                return line;
            }
            const std::string& value = arguments[++i];
            if (word == "--rom") {
                line.rom = value;
                continue;
            }
            if (word == "--input") {
                line.input = value;
                continue;
            }
            if (word == "--screenshot") {
                line.screenshot = value;
                continue;
            }
            line.frames = parseCount(value);
            if (!line.frames) {
                line.error = "bad number for --frames: '" + value + "'";
                return line;
            }
        } else {
            line.error = "unknown option '" + word + "'";
            return line;
        }
    }
    return line;
}

} // namespace korvalith
