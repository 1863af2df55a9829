// Reading the console monitor's replies: one line a reply. The text comes
// in as the host's console gives it, a line at a time or in pieces, and a
// line is taken once its line feed has come (or the input has ended): a
// reply is never half taken, and each character is looked at once, however
// the text is cut into pieces.
//
// A line is a command or it is refused with a line that says why, and a
// refused line changes nothing:
//   - blank (Enter alone, or only blanks): the monitor's Enter, one step;
//   - a monitor command: one of its letters r l e f j v m d and its numbers
//     on the same line ("r 200", or "r200" as the C library read it), the
//     numbers bare hexadecimal or marked (base/number_text.h), a label
//     where an address goes; r, l and j need their address and d its two,
//     e, f, v and m take theirs or none (it is not used);
//   - a debugger command: its letter as a word of its own, or one of the
//     words that stand for a letter ("help", "quit", "break", ...; see
//     debug/debugger.h);
//   - anything else: "unknown command".
// The command's letter or word reads the same in upper case.
//
// A line longer than monitorLineLimit is not taken: it is dropped whole,
// up to its line feed, as it comes, and refused with its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvalith {

struct MonitorCommand;
struct DebugSymbols;

// The longest line a reply may be.
constexpr size_t monitorLineLimit = 4096;

struct MonitorInput {
    std::string text; // what has come in, from `position` on not yet taken
    size_t position = 0;
    bool more = false; // a live console may still add text: running out means "wait"
    // From `position` up to here the text holds no line feed.
    size_t searched = 0;
    // The line being read has grown beyond the limit: what came of it is
    // dropped, and how long it is so far.
    bool dropping = false;
    uint64_t droppedLength = 0;
};

// Adds what the console gave, first dropping what has been read.
void appendInput(MonitorInput& input, std::string_view text);

struct InputLine {
    enum class Kind {
        line,       // `text` is the line, without its line feed
        tooLong,    // a line of `length` characters was dropped
        endOfInput, // no line is left
        pending,    // the line has not ended yet, and more may come
    };
    Kind kind = Kind::endOfInput;
    std::string_view text; // valid until the input changes
    uint64_t length = 0;
};

// The next line: up to its line feed, or to the end of an input that has
// ended.
InputLine takeInputLine(MonitorInput& input);

struct MonitorReply {
    enum class Kind {
        command,      // the machine's monitor command and its numbers are set
        debuggerLine, // `line` is a debugger command: its letter, in lower case, first
        refused,      // `line` says why the line is not a command; nothing is set
        endOfInput,
        pending,
    };
    Kind kind = Kind::endOfInput;
    std::string line;
};

// One reply. A monitor command sets the machine's monitor command, its
// number and for 'd' the listing's end address; labels are read through
// `symbols`. Nothing is stored unless the line is a whole command.
MonitorReply readMonitorReply(MonitorInput& input, MonitorCommand& command, const DebugSymbols& symbols);

} // namespace korvalith
