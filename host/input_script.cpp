/*
 * Reads a text script of timed input and plays it back into the host state in place of live
 * events. parseInputScript cuts the text into lines, parseLine turns each remaining line into an
 * InputEvent, and either the event or an error naming file and line is kept in the InputScript.
 * applyInputEvents is then called with rising frame numbers: it walks the events from script.next
 * on, changes keys, mouse, focus and pending drop through applyInputEvent, and hands the run's own
 * events to the caller. inputEventLine goes the other way, from an event to a script line.
 */
#include "host/input_script.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

#include "base/file_read.h"
#include "base/number_text.h"
#include "host/emulated_clock.h"
#include "host/paste.h"

namespace korvalith {

namespace {

// Names must be in upper case: parseKey upper-cases the script's word and compares it exactly, so
// an entry with a small letter would not be found.
struct KeyName {
    const char* name;
    KeyIndex key;
};

// Names for the keys a script most often needs; any other key by number.
constexpr KeyName keyNames[] = {
    {"A", 0x1E},       {"B", 0x30},         {"C", 0x2E},          {"D", 0x20},         {"E", 0x12},
    {"F", 0x21},       {"G", 0x22},         {"H", 0x23},          {"I", 0x17},         {"J", 0x24},
    {"K", 0x25},       {"L", 0x26},         {"M", 0x32},          {"N", 0x31},         {"O", 0x18},
    {"P", 0x19},       {"Q", 0x10},         {"R", 0x13},          {"S", 0x1F},         {"T", 0x14},
    {"U", 0x16},       {"V", 0x2F},         {"W", 0x11},          {"X", 0x2D},         {"Y", 0x15},
    {"Z", 0x2C},       {"1", 0x02},         {"2", 0x03},          {"3", 0x04},         {"4", 0x05},
    {"5", 0x06},       {"6", 0x07},         {"7", 0x08},          {"8", 0x09},         {"9", 0x0A},
    {"0", 0x0B},       {"SPACE", 0x39},     {"ENTER", 0x1C},      {"BACKSPACE", 0x0E}, {"ESCAPE", 0x01},
    {"TAB", 0x0F},     {"LEFTSHIFT", 0x2A}, {"RIGHTSHIFT", 0x36}, {"LEFTCTRL", 0x1D},  {"RIGHTCTRL", 0x9D},
    {"LEFTALT", 0x38}, {"UP", 0xC8},        {"DOWN", 0xD0},       {"LEFT", 0xCB},      {"RIGHT", 0xCD},
};

// Octal, so bit 4 (16). It has to be one of the press bits 025 in rawButtonFlags, with its release
// flag one bit higher, at 040.
constexpr uint8_t middleButton = 020;
// Limit of one move in either direction. The message in parseLine spells the number out, so both
// change together.
constexpr int32_t largestMove = 1000000;
// Applies to screenshot and state names as well as drops, since all go through parseFileName,
// whose message also spells out 999.
constexpr size_t longestDropName = 999; // what the window accepts

// Shared by both size checks of loadInputScript: the size the system reports before reading, and
// the bytes in hand afterwards.
std::string tooLargeText(const std::string& fileName, uint64_t size) {
    return fileName + ": the input script is " + std::to_string(size) + " bytes, more than the " +
           std::to_string(inputScriptLimit) + " a script may hold";
}

// Makes the script's words case-insensitive. The cast matters: toupper is undefined for a negative
// char, which a byte above 127 can be.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Also removes a carriage return left at the end of a line, so scripts with CRLF line ends parse
// the same.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Splits off the first word of `rest`.
std::string_view nextWord(std::string_view& rest) {
    // Both ends of `rest` are trimmed here and again after the word is taken, so callers can test
    // rest.empty() to learn whether anything is left. With nothing left, the word comes back
    // empty.
    rest = trim(rest);
    size_t end = 0;
    while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end])))
        ++end;
    std::string_view word = rest.substr(0, end);
    rest = trim(rest.substr(end));
    return word;
}

// Numbers as everywhere a user types one (base/number_text.h): frames and
// motion bare decimal, key numbers also C's 0-prefixed octal.
bool parseUnsigned(std::string_view word, BareNumbers bare, uint64_t limit, uint64_t& value) {
    // A word that is no number and a number above `limit` fail alike, and `value` is left as it
    // was.
    const Result<uint64_t> number = readNumber(word, bare);
    if (!number || *number > limit)
        return false;
    value = *number;
    return true;
}

bool parseSigned(std::string_view word, int32_t& value) {
    const Result<int64_t> number = readSignedNumber(word, BareNumbers::decimal);
    if (!number || *number < -largestMove || *number > largestMove)
        return false;
    value = int32_t(*number);
    return true;
}

// Names are tried before numbers, so a bare digit means the key with that label: "1" gives 0x02,
// not key number 1. "10" is no name and gives key 10 (0x0A), while "01" reads as octal and gives
// key 1.
bool parseKey(std::string_view word, KeyIndex& key) {
    const std::string name = upper(word);
    for (const KeyName& entry : keyNames)
        if (name == entry.name) {
            key = entry.key;
            return true;
        }
    uint64_t number = 0;
    if (!parseUnsigned(word, BareNumbers::decimalOrCOctal, 255, number))
        return false;
    key = KeyIndex(number);
    return true;
}

bool parseButton(std::string_view word, uint8_t& button) {
    const std::string name = upper(word);
    if (name == "LEFT")
        button = mouseLeftButton;
    else if (name == "RIGHT")
        button = mouseRightButton;
    else if (name == "MIDDLE")
        button = middleButton;
    else
        return false;
    return true;
}

// A quoted text at the start of `rest`, taken off it: "TEXT", with \n,
// \t, \" and \\ inside.
bool parseQuoted(std::string_view& rest, std::string& text, std::string& error) {
    rest = trim(rest);
    // On failure `text` is still untouched; it is cleared once an opening quote is found.
    if (rest.empty() || rest.front() != '"') {
        error = "expected a text in double quotes";
        return false;
    }
    text.clear();
    for (size_t i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '"') {
            // What follows the closing quote stays in `rest` for the caller: from "ok" within 5
            // frames, `text` becomes ok and `rest` starts at within.
            rest = trim(rest.substr(i + 1));
            return true;
        }
        if (c != '\\') {
            text += c;
            continue;
        }
        // Steps onto the character after the backslash. If the line ends there, this break leaves
        // the loop and the text counts as unclosed; the breaks in the switch below leave just the
        // switch.
        if (++i == rest.size())
            break;
        switch (rest[i]) {
        case 'n':
            text += '\n';
            break;
        case 't':
            text += '\t';
            break;
        case '"':
        case '\\':
            text += rest[i];
            break;
        default:
            error = std::string("unknown escape '\\") + rest[i] + "' (\\n, \\t, \\\" or \\\\)";
            return false;
        }
    }
    error = "the text has no closing double quote";
    return false;
}

// The rest of the line as a file name.
bool parseFileName(std::string_view& rest, InputEvent& event, const char* what, std::string& error) {
    // The caller's nextWord has already trimmed `rest`, so the name has no blanks around it, but
    // blanks inside it are kept and need no quotes.
    if (rest.empty()) {
        error = std::string(what) + " needs a file name";
        return false;
    }
    if (rest.size() > longestDropName) {
        // Wrapping the literals in string_view compares characters; a plain == between two const
        // char* would compare addresses.
        error = std::string(what == std::string_view("drop") || what == std::string_view("ctrl-drop") ? "a dropped file"
                                                                                                      : "a file") +
                " name has at most 999 characters";
        return false;
    }
    event.fileName = std::string(rest);
    // Marks the line as used up, otherwise parseLine would report the name as unexpected text.
    rest = {};
    return true;
}

// The events of the run: type, clock, expect, screenshot, state.
bool parseRunEvent(const std::string& what, std::string_view& rest, InputEvent& event, std::string& error) {
    if (what == "TYPE") {
        event.kind = InputEventKind::type;
        return parseQuoted(rest, event.text, error);
    }
    if (what == "CLOCK") {
        event.kind = InputEventKind::clock;
        // Takes the whole rest of the line, not one word, because a date and a time are separated
        // by a blank, as inputEventLine writes them.
        const std::optional<uint64_t> clock = parseClockStart(std::string(rest), error);
        if (!clock)
            return false;
        event.clock = *clock;
        rest = {};
        return true;
    }
    if (what == "EXPECT") {
        event.kind = InputEventKind::expect;
        if (!parseQuoted(rest, event.text, error))
            return false;
        // Quotes with nothing between them parse well, and type accepts them; expect refuses them
        // here.
        if (event.text.empty()) {
            error = "expect needs a text that is not empty";
            return false;
        }
        const std::string within = upper(nextWord(rest));
        const std::string_view count = nextWord(rest);
        const std::string frames = upper(nextWord(rest));
        // Both FRAME and FRAMES are accepted, whatever the count. A missing word arrives as an
        // empty string and fails the same test.
        if (within != "WITHIN" ||
            !parseUnsigned(count, BareNumbers::decimal, std::numeric_limits<uint32_t>::max(), event.frames) ||
            event.frames == 0 || (frames != "FRAMES" && frames != "FRAME")) {
            error = "expect needs 'within N frames' after its text (N from 1)";
            return false;
        }
        return true;
    }
    // What remains is SCREENSHOT or STATE, because parseLine passes on five words and the other
    // three have returned above. A sixth word added there needs its own branch here, or it would
    // be taken for a state event.
    event.kind = what == "SCREENSHOT" ? InputEventKind::screenshot : InputEventKind::state;
    return parseFileName(rest, event, what == "SCREENSHOT" ? "screenshot" : "state", error);
}

// One line without its comment; false with `error` set when it is wrong.
bool parseLine(std::string_view rest, InputEvent& event, std::string& error) {
    // Each path that returns false must leave `error` non-empty: parseInputScript decides by
    // `error` alone whether to keep the event, so a silent failure would put a half-filled event
    // in the script.
    std::string_view frameWord = nextWord(rest);
    uint64_t frame = 0;
    if (!parseUnsigned(frameWord, BareNumbers::decimal, std::numeric_limits<uint32_t>::max(), frame) || frame == 0) {
        error = "expected a frame number (1 or more) first, not '" + std::string(frameWord) + "'";
        return false;
    }
    event.frame = frame;
    const std::string what = upper(nextWord(rest));
    if (what == "KEY") {
        const std::string direction = upper(nextWord(rest));
        if (direction != "DOWN" && direction != "UP") {
            error = "key needs 'down' or 'up'";
            return false;
        }
        event.kind = direction == "DOWN" ? InputEventKind::keyDown : InputEventKind::keyUp;
        std::string_view keyWord = nextWord(rest);
        if (keyWord.empty()) {
            error = "key needs a key after '" + std::string(direction == "DOWN" ? "down" : "up") + "'";
            return false;
        }
        if (!parseKey(keyWord, event.key)) {
            error = "unknown key '" + std::string(keyWord) + "'";
            return false;
        }
    } else if (what == "MOUSE") {
        const std::string action = upper(nextWord(rest));
        if (action == "MOVE") {
            event.kind = InputEventKind::mouseMove;
            std::string_view x = nextWord(rest);
            std::string_view y = nextWord(rest);
            if (!parseSigned(x, event.dx) || !parseSigned(y, event.dy)) {
                error = "mouse move needs two whole numbers from -1000000 to 1000000";
                return false;
            }
        } else if (action == "DOWN" || action == "UP") {
            event.kind = action == "DOWN" ? InputEventKind::mouseDown : InputEventKind::mouseUp;
            std::string_view buttonWord = nextWord(rest);
            if (!parseButton(buttonWord, event.button)) {
                error = "unknown mouse button '" + std::string(buttonWord) + "' (left, right or middle)";
                return false;
            }
        } else if (action == "TRAP") {
            event.kind = InputEventKind::mouseTrap;
        } else if (action == "UNTRAP") {
            event.kind = InputEventKind::mouseUntrap;
        } else if (action == "HOLD") {
            event.kind = InputEventKind::mouseHold;
        } else {
            error = "mouse needs move, down, up, trap, untrap or hold";
            return false;
        }
    } else if (what == "DROP" || what == "CTRL-DROP") {
        event.kind = InputEventKind::drop;
        // The drive is 0 for a plain drop and 1 with Ctrl; inputEventLine chooses its word by the
        // same value.
        event.drive = what == "DROP" ? 0 : 1;
        if (!parseFileName(rest, event, what == "DROP" ? "drop" : "ctrl-drop", error))
            return false;
    } else if (what == "FOCUS") {
        const std::string direction = upper(nextWord(rest));
        if (direction != "IN" && direction != "OUT") {
            error = "focus needs 'in' or 'out'";
            return false;
        }
        event.kind = direction == "IN" ? InputEventKind::focusIn : InputEventKind::focusOut;
    } else if (what == "TYPE" || what == "CLOCK" || what == "EXPECT" || what == "SCREENSHOT" || what == "STATE") {
        if (!parseRunEvent(what, rest, event, error))
            return false;
    } else if (what.empty()) {
        error = "expected an event after the frame number";
        return false;
    } else {
        error = "unknown event '" + what +
                "' (key, mouse, drop, ctrl-drop, focus, type, clock, expect, screenshot or state)";
        return false;
    }
    // Catches leftovers of every event kind in one place. It relies on the parsers above removing
    // from `rest` what they used.
    if (!rest.empty()) {
        error = "unexpected text '" + std::string(rest) + "'";
        return false;
    }
    return true;
}

// The sum is formed in 64 bits because overflow of a signed 32-bit addition is undefined. For
// example, 2147483000 + 1000 is held at 2147483647 instead of wrapping to a negative sum.
int32_t saturatingAdd(int32_t a, int32_t b) {
    int64_t sum = int64_t(a) + b;
    return int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// What a raw mouse packet with these button flags does.
void rawButtonFlags(MouseState& mouse, uint8_t flags) {
    mouse.lastRawButtonFlags = flags;
    // Bits 0, 2 and 4 (octal 025) are presses, and the bit above each is its release. For the
    // middle button, flags 020 set bit 020; flags 040 shifted right give 020, which is cleared.
    // Other held buttons stay, and if a packet has both flags for a button, the release wins.
    mouse.mouseButtons = uint8_t((mouse.mouseButtons | (flags & 025)) & ~((flags >> 1) & 025));
}

// The line without its comment: a '#' outside a quoted text starts one.
std::string_view withoutComment(std::string_view line) {
    // The escaped character is skipped inside quotes so that \" does not end the text early. File
    // names are not quoted by the format, so a '#' in one starts a comment too.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (quoted && line[i] == '\\')
            ++i;
        else if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == '#' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

// Any value other than left or right is called middle, which holds for the three buttons
// parseButton can give.
const char* buttonName(uint8_t button) {
    return button == mouseLeftButton ? "left" : button == mouseRightButton ? "right" : "middle";
}

} // namespace

// Sorts the events for applyInputEvents. A new kind meant for the run must be listed here;
// otherwise it goes to applyInputEvent, whose default case drops it without a word.
bool isRunEvent(InputEventKind kind) {
    switch (kind) {
    case InputEventKind::type:
    case InputEventKind::clock:
    case InputEventKind::expect:
    case InputEventKind::screenshot:
    case InputEventKind::state:
        return true;
    default:
        return false;
    }
}

// The inverse of parseQuoted: it writes the four escapes that one reads and copies all other
// characters unchanged.
std::string quotedScriptText(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\n')
            quoted += "\\n";
        else if (c == '\t')
            quoted += "\\t";
        else if (c == '"' || c == '\\')
            quoted += std::string("\\") + c;
        else
            quoted += c;
    }
    return quoted + "\"";
}

// Gives the line without a line break, in a form parseLine reads.
std::string inputEventLine(const InputEvent& e) {
    std::string line = std::to_string(e.frame) + " ";
    char key[8];
    // Keys are written by number, named or not, so no lookup is needed. The 0x form cannot be
    // mistaken for a name when parseKey reads it back.
    std::snprintf(key, sizeof key, "0x%02X", unsigned(e.key));
    switch (e.kind) {
    case InputEventKind::keyDown:
        return line + "key down " + key;
    case InputEventKind::keyUp:
        return line + "key up " + key;
    case InputEventKind::mouseMove:
        return line + "mouse move " + std::to_string(e.dx) + " " + std::to_string(e.dy);
    case InputEventKind::mouseDown:
        return line + "mouse down " + buttonName(e.button);
    case InputEventKind::mouseUp:
        return line + "mouse up " + buttonName(e.button);
    case InputEventKind::mouseTrap:
        return line + "mouse trap";
    case InputEventKind::mouseUntrap:
        return line + "mouse untrap";
    case InputEventKind::mouseHold:
        return line + "mouse hold";
    case InputEventKind::drop:
        return line + (e.drive == 1 ? "ctrl-drop " : "drop ") + e.fileName;
    case InputEventKind::focusOut:
        return line + "focus out";
    case InputEventKind::focusIn:
        return line + "focus in";
    case InputEventKind::type:
        return line + "type " + quotedScriptText(e.text);
    case InputEventKind::clock: {
        const LocalTime t = emulatedLocalTime(e.clock);
        char text[40];
        std::snprintf(text, sizeof text, "clock %04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                      t.minute, t.second);
        return line + text;
    }
    case InputEventKind::expect:
        // The plural is written even for 1, which the parser accepts.
        return line + "expect " + quotedScriptText(e.text) + " within " + std::to_string(e.frames) + " frames";
    case InputEventKind::screenshot:
        return line + "screenshot " + e.fileName;
    case InputEventKind::state:
        return line + "state " + e.fileName;
    }
    return line;
}

// Keys go through recordKey, the same path as live events, so pressing a key that is already down
// changes nothing, and quick presses are spread over the following snapshots.
void applyInputEvent(const InputEvent& event, HostState& state) {
    MouseState& mouse = state.mouse;
    switch (event.kind) {
    case InputEventKind::keyDown:
        recordKey(state.keys, event.key, true);
        break;
    case InputEventKind::keyUp:
        recordKey(state.keys, event.key, false);
        break;
    case InputEventKind::mouseMove:
        // Motion adds up until the sums are restarted, so several moves in one frame combine.
        mouse.mouseSumX = saturatingAdd(mouse.mouseSumX, event.dx);
        mouse.mouseSumY = saturatingAdd(mouse.mouseSumY, event.dy);
        mouse.lastRawButtonFlags = 0;
        break;
    case InputEventKind::mouseDown:
        rawButtonFlags(mouse, event.button);
        break;
    case InputEventKind::mouseUp:
        // The release flag is the press flag one bit up: middle, 020, becomes 040.
        rawButtonFlags(mouse, uint8_t(event.button << 1));
        break;
    case InputEventKind::mouseTrap:
        // As a click that traps: motion from before the trap and the click
        // itself never reach the machine.
        mouse.mouseTrapped = true;
        restartMouseSums(mouse);
        mouse.mouseButtons = 0;
        break;
    case InputEventKind::mouseUntrap:
        mouse.mouseTrapped = false;
        break;
    case InputEventKind::mouseHold:
        restartMouseSums(mouse);
        break;
    case InputEventKind::drop:
        // One drop waits at a time, as in the window.
        if (!state.dropped.droppedFilePending) {
            state.dropped.droppedFilePending = true;
            state.dropped.droppedFileName = event.fileName;
            state.dropped.drive = event.drive;
        }
        break;
    case InputEventKind::focusOut:
        state.keys.keyboardCaptured = false;
        break;
    case InputEventKind::focusIn:
        state.keys.keyboardCaptured = true;
        break;
    default:
        break; // the run's events are the host's
    }
}

// Parsing goes on after a bad line, so one pass collects the errors of the whole script. Events
// from the good lines are kept beside them, and the caller has to look at `errors`.
InputScript parseInputScript(std::string_view text, const std::string& fileName) {
    InputScript script;
    script.fileName = fileName;
    int lineNumber = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The test for npos is needed: npos + 1 wraps to 0, and substr(0) would give the last line
        // again without end.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so the numbers in messages match the
        // file.
        ++lineNumber;
        line = withoutComment(line);
        if (trim(line).empty())
            continue;
        InputEvent event;
        event.line = lineNumber;
        std::string error;
        // The order is checked only for a line that parsed, so its message never replaces a parse
        // error. Equal frames are allowed. The comparison is with the last accepted event: after
        // frames 10 and 5, a line for frame 7 is refused too, because 5 was not kept.
        if (parseLine(line, event, error) && !script.events.empty() && event.frame < script.events.back().frame) {
            const InputEvent& before = script.events.back();
            error = "frame " + std::to_string(event.frame) + " comes after frame " + std::to_string(before.frame) +
                    " of line " + std::to_string(before.line) + ": frame numbers must not go backwards";
        }
        if (error.empty())
            script.events.push_back(std::move(event));
        else
            script.errors.push_back(fileName + ":" + std::to_string(lineNumber) + ": " + error);
    }
    return script;
}

InputScript loadInputScript(const std::string& fileName) {
    InputScript script;
    ReadableFile file;
    if (const Status opened = file.open(fileName); !opened) {
        script.errors.push_back(fileName + ": cannot read the input script: " + opened.error());
        return script;
    }
    // Refuses a file known to be too large before any of it is read.
    if (file.size() > inputScriptLimit) {
        script.errors.push_back(tooLargeText(fileName, file.size()));
        return script;
    }
    // Read in pieces rather than by the size the system gave: a file may grow
    // while it is read, and some report no size at all.
    std::string text;
    std::vector<uint8_t> piece(64 * 1024);
    // The <= is deliberate: with exactly the limit in hand, one more read tells whether the file
    // ends there or goes on. At most one piece beyond the limit is held in memory.
    while (text.size() <= inputScriptLimit) {
        const Result<size_t> got = file.read(piece);
        if (!got) {
            script.errors.push_back(fileName + ": cannot read the input script: " + got.error());
            return script;
        }
        text.append(reinterpret_cast<const char*>(piece.data()), *got);
        // A piece that is not full, an empty one included, is taken as the end of the file.
        if (*got < piece.size())
            break;
    }
    if (text.size() > inputScriptLimit) {
        script.errors.push_back(tooLargeText(fileName, text.size()));
        return script;
    }
    return parseInputScript(text, fileName);
}

void applyInputEvents(InputScript& script, uint64_t frame, HostState& state, std::vector<InputEvent>* runEvents) {
    // Done once, before the first events: without the focus takeKeySnapshot shows every key as up.
    // Repeating it on each call would undo a scripted focus out, while a focus out on the first
    // frame still takes effect.
    if (!script.focusGiven) {
        state.keys.keyboardCaptured = true;
        script.focusGiven = true;
    }
    // Takes everything due up to `frame`, so events of skipped frames are caught up in script
    // order. With events at 3, 5, 5 and 9, a call for frame 5 handles three and leaves `next` at
    // the one for 9.
    for (; script.next < script.events.size() && script.events[script.next].frame <= frame; ++script.next) {
        const InputEvent& event = script.events[script.next];
        if (!isRunEvent(event.kind))
            applyInputEvent(event, state);
        else if (runEvents)
            runEvents->push_back(event);
    }
}

} // namespace korvalith
