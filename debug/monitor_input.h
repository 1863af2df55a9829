// Reading the console monitor's replies. The text comes in as the host's
// console gives it, a line at a time, and is read the way "%c" and "%x%*c"
// read a C stream, with one character of look-ahead put back, but with
// every number defined.
//
// A reply that runs out of text before it is complete is not half taken:
// the reading says so, the host waits for the next line, and the same reply
// is read again from its start. So a reply read from a live console gives
// exactly what it gives from the whole text read at once.
//
// A line whose first character is one of the debugger's letters (see
// debug/debugger.h) is a debugger command, read whole. Anywhere else, the
// same letter is read as the C library reads it: a command of its own that
// takes a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace korvalith {

struct MonitorCommand;

struct MonitorInput {
    std::string text; // what has come in, from `position` on not yet read
    size_t position = 0;
    bool more = false; // a live console may still add text: running out means "wait"
    // The text before `text` (dropped once read) ended a line, or nothing
    // came before it.
    bool startsLine = true;
};

// Adds what the console gave (whole lines, each with its line feed, and
// perhaps a last line without one), first dropping what has been read.
void appendInput(MonitorInput& input, std::string_view text);

// readInputCharacter's answer when the text has run out but more may come.
constexpr int inputPending = -2;

// The next character as an unsigned char value; EOF at the end of the
// input; inputPending when the text has run out while `more` is set.
int readInputCharacter(MonitorInput& input);
// Gives back the character just read (EOF and inputPending are ignored).
void unreadInputCharacter(MonitorInput& input, int character);

enum class NumberRead {
    converted,      // the number was stored and one more character skipped
    notHexadecimal, // nothing stored; the offending character stays unread
    endOfInput,     // the input ended before a number began; nothing stored
    pending,        // the text ran out while more may come; nothing stored
};

// "%x%*c": blanks (space, tab, line feed, vertical tab, form feed, carriage
// return) skipped, an optional sign, an optional "0x" or "0X" after a
// leading 0, hexadecimal digits, then one more character skipped. As the C
// library does it, "0x" with no digit after it reads as 0, and a sign alone
// stores nothing. A number beyond 64 bits counts as 0xFFFFFFFFFFFFFFFF, a
// negative one as its two's complement; `value` gets the low 32 bits. When
// it answers `pending`, the characters it took are not given back: the
// caller reads the whole reply again.
NumberRead readHexNumber(MonitorInput& input, uint32_t& value);

enum class ReplyRead {
    read,       // the reply was taken: at least one character
    endOfInput, // the input ended before the command character
    pending,    // the reply is not complete yet; nothing was taken
};

// One prompt's reply as the C library reads it: a command character ("%c")
// and, unless it is the line feed, a number into `address` ("%x%*c").
ReplyRead readMonitorCommand(MonitorInput& input, char& command, uint32_t& address);

struct MonitorReply {
    enum class Kind {
        command,      // monitorCommand and its numbers are set
        debuggerLine, // `line` is a debugger command
        endOfInput,
        pending,
    };
    Kind kind = Kind::endOfInput;
    std::string line; // the debugger command, without its line feed
};

// A whole reply: a debugger line, or the command, its number and for 'd'
// also the listing's end address (a hexadecimal number and one more
// character) into the machine's monitor command. Nothing is stored unless the reply
// is complete.
MonitorReply readMonitorReply(MonitorInput& input, MonitorCommand& command);

} // namespace korvalith
