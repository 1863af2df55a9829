/*
 * Turns the program's words into a CommandLine in one pass from left to right, and holds the usage
 * text. Each word is either an image name or an option, which may carry its value after an equals
 * sign or take the following word. The first mistake ends the pass with a message in `error`; the
 * fields set before it keep their values, so a caller has to look at `error` before using the
 * rest. File options go through a table, while the other options are matched by hand in
 * parseCommandLine.
 */
#include "host/command_line.h"

#include <string_view>

#include "base/number_text.h"
#include "host/emulated_clock.h"

namespace korvalith {

const char usageText[] = "usage: korvalith [-h] [--headless] [--frames N] [--rom FILE] [--screenshot FILE]\n"
                         "                 [--input FILE] [--monitor] [--writable[=DRIVE]] [--load-state FILE]\n"
                         "                 [--save-state FILE] [--clock 'YYYY-MM-DD HH:MM:SS']\n"
                         "                 [--record FILE] [--history MIB] [--symbols FILE]\n"
                         "                 [--no-native-code]\n"
                         "                 [SYSTEM_IMAGE [WORK_IMAGE]]\n"
                         "  --headless   no window, no sound, no pacing: frames run back to back\n"
                         "  --monitor    stop at the console monitor's prompt before the first instruction\n"
                         "  --frames N   end normally after N frames (in the window too)\n"
                         "  --rom FILE   read the ROM from FILE instead of looking for PK11.rom\n"
                         "  --screenshot FILE  save the last frame's picture as a PNG (in the window too)\n"
                         "  --input FILE  headless: keys, mouse and dropped files from a script\n"
                         "  --writable   disk writes go to the image files (--writable=0 or =1: one drive);\n"
                         "               without it the images are read-only and writes are not kept\n"
                         "  --load-state FILE  start from a saved state\n"
                         "  --save-state FILE  save the state after the last frame\n"
                         "  --clock 'YYYY-MM-DD HH:MM:SS'  the machine's clock starts at that time and\n"
                         "               runs with the emulated frames, 50 a second\n"
                         "  --record FILE  write the session's keys, mouse, drops and pastes as an\n"
                         "               --input script that replays it (the emulated clock is used)\n"
                         "  --history MIB  memory for going back (rewind, the monitor's p, a, h):\n"
                         "               256 in the window, and headless with --input or --monitor;\n"
                         "               0 keeps none\n"
                         "  --symbols FILE  the monitor takes names for addresses from a symbol file\n"
                         "               (pdp11asm writes prog.sym beside prog.dsk) and shows them\n"
                         "  --no-native-code  run the processor on threaded code only, never compiling\n"
                         "               it to the host's own instructions (the same results, slower)\n"
                         "  -h, --help   show this text\n"
                         "  --version    show the program's name and version\n"
                         "An option's value may also follow an equals sign: --frames=120.\n"
                         "Ctrl-C in a terminal (or with --monitor), and Ctrl + Pause (Break) or Left\n"
                         "Windows + D in the window, stop the machine at the monitor's prompt; there ?\n"
                         "lists the commands and q ends the program. Left Windows + H in the window\n"
                         "shows the hot-keys.\n";

namespace {

// A count, read as every number a user types is (bare: decimal).
std::optional<uint64_t> parseCount(const std::string& text) {
    const Result<uint64_t> value = readNumber(text, BareNumbers::decimal);
    // Zero is refused along with unreadable text, so a frame count that is present is at least 1.
    if (!value || *value == 0)
        return std::nullopt;
    return *value;
}

std::optional<uint64_t> parseMebibytes(const std::string& text) {
    const Result<uint64_t> value = readNumber(text, BareNumbers::decimal);
    // Zero passes here, unlike in parseCount, because a history of 0 MiB is the way to ask for
    // none.
    if (!value || *value > 65536)
        return std::nullopt;
    return *value;
}

// The options whose value is a file's name, and where it goes.
struct FileOption {
    // The name is matched without any attached value; the member pointer lets one assignment in
    // parseCommandLine serve every row.
    std::string_view name;
    std::optional<std::string> CommandLine::*value;
};

// A new file option needs a field in CommandLine and a row here, and the parser then accepts it in
// both spellings. The usage text is written separately and has to be extended by hand.
constexpr FileOption fileOptions[] = {
    {"--rom", &CommandLine::rom},
    {"--screenshot", &CommandLine::screenshot},
    {"--input", &CommandLine::input},
    {"--load-state", &CommandLine::loadState},
    {"--save-state", &CommandLine::saveState},
    {"--record", &CommandLine::record},
    {"--symbols", &CommandLine::symbols},
};

// Null means the word is no file option. The pointer leads into the constant table, so it stays
// valid after the call.
const FileOption* fileOption(const std::string& word) {
    for (const FileOption& option : fileOptions)
        if (option.name == word)
            return &option;
    return nullptr;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // An empty word and a lone "-" count as image names, and so does everything after "--",
        // which lets an image's name begin with a dash.
        if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
            // Checked before the push, so `images` never holds more than two names: the first is
            // drive 0, the second drive 1.
            if (line.images.size() == maximumImages) {
                line.error = "too many disk images ('" + word + "'): the machine has two drives";
                return line;
            }
            line.images.push_back(word);
            continue;
        }
        // "--name=value" is "--name value".
        const size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
        // Without an equals sign `equals` is npos and substr returns the whole word.
        // "--frames=120" splits into "--frames" and "120"; only the first equals sign counts, so
        // "--rom=a=b" names the file "a=b". Words with a single dash are not split.
        const std::string name = word.substr(0, equals);
        const std::optional<std::string> attached =
            equals == std::string::npos ? std::nullopt : std::optional<std::string>(word.substr(equals + 1));
        const FileOption* option = fileOption(name);
        const bool takesValue = option || name == "--frames" || name == "--clock" || name == "--history";
        const bool flag = name == "--headless" || name == "--monitor" || name == "--help" || name == "--version" ||
                          name == "--no-native-code";
        // Has to come before the chain below, which compares the whole word: "--headless=1" would
        // otherwise match nothing there and be reported as an unknown option.
        if (attached && flag) {
            line.error = "option " + name + " takes no value";
            return line;
        }
        if (word == "--") {
            optionsEnded = true;
        } else if (word == "--headless") {
            line.headless = true;
        } else if (word == "--monitor") {
            line.monitor = true;
        } else if (word == "--help" || word == "-h") {
            // Parsing goes on after this, so a bad word later in the line still sets `error`
            // beside `help`.
            line.help = true;
        } else if (word == "--version") {
            line.version = true;
        } else if (word == "--no-native-code") {
            line.nativeCode = false;
        } else if (word == "--writable") {
            // The bare form never takes the next word as its drive: in "--writable 1" both drives
            // become writable and "1" is an image name.
            line.writable = {true, true};
        } else if (word == "--writable=0" || word == "--writable=1") {
            // Only the named drive is set and the other is left alone, so giving both
            // "--writable=0" and "--writable=1" adds up to both drives.
            line.writable[word.back() == '1' ? 1 : 0] = true;
        } else if (name == "--writable") {
            // `attached` is sure to hold a value here, because the bare "--writable" was taken by
            // an earlier branch. Keep this branch after that one, or the dereference loses its
            // ground.
            line.error = "bad drive for --writable: '" + *attached + "' (the drives are 0 and 1)";
            return line;
        } else if (takesValue) {
            // Only a missing word is an error at this point; an empty one that was really given
            // goes on to the option's own check.
            if (!attached && i + 1 == arguments.size()) {
                line.error = "option " + name + " needs a value";
                return line;
            }
            // The increment consumes the next word so that the loop does not read it again as an
            // option or an image. It is taken whatever it looks like: "--rom --headless" asks for
            // a ROM file called "--headless".
            const std::string value = attached ? *attached : arguments[++i];
            if (option) {
                if (value.empty()) {
                    line.error = "option " + name + " needs a file name";
                    return line;
                }
                // Given twice, an option keeps its last value.
                line.*option->value = value;
            } else if (name == "--history") {
                line.historyMiB = parseMebibytes(value);
                if (!line.historyMiB) {
                    line.error = "bad size for --history: '" + value + "' (MiB, from 0 to 65536)";
                    return line;
                }
            } else if (name == "--clock") {
                // The parser receives `line.error` itself, which is why this branch, unlike its
                // neighbours, writes no message before returning.
                line.clockStart = parseClockStart(value, line.error);
                if (!line.clockStart)
                    return line;
            } else {
                // What remains of `takesValue` is --frames alone; another option added to that
                // condition needs its own branch above, or its value would be read as a frame
                // count.
                line.frames = parseCount(value);
                if (!line.frames) {
                    line.error = "bad number for --frames: '" + value + "'";
                    return line;
                }
            }
        } else {
            line.error = "unknown option '" + word + "'";
            return line;
        }
    }
    return line;
}

} // namespace korvalith
