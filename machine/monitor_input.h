// Reading the console monitor's commands. The input is read the way "%c"
// and "%x%*c" read a C stream, with one character of look-ahead put back,
// but with every number defined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace korvalith {

struct MonitorState;

// The input is read the way "%c" and "%x%*c" read a C stream, with one
// character of look-ahead put back, but with every number defined.

// A stream (the console, or any FILE*) or, when `stream` is null, a text.
struct MonitorInput {
    FILE* stream = nullptr;
    std::string_view text;
    size_t position = 0;
};

// The next character as an unsigned char value, or EOF at the end.
int readInputCharacter(MonitorInput& input);
// Gives back the character just read (EOF is ignored).
void unreadInputCharacter(MonitorInput& input, int character);

enum class NumberRead {
    converted,      // the number was stored and one more character skipped
    notHexadecimal, // nothing stored; the offending character stays unread
    endOfInput,     // the input ended before a number began; nothing stored
};

// "%x%*c": blanks (space, tab, line feed, vertical tab, form feed, carriage
// return) skipped, an optional sign, an optional "0x" or "0X" after a
// leading 0, hexadecimal digits, then one more character skipped. As the C
// library does it, "0x" with no digit after it reads as 0, and a sign alone
// stores nothing. A number beyond 64 bits counts as 0xFFFFFFFFFFFFFFFF, a
// negative one as its two's complement; `value` gets the low 32 bits.
NumberRead readHexNumber(MonitorInput& input, uint32_t& value);

// One prompt's reply: a command character ("%c") and, unless it is the line
// feed, a number into `address` ("%x%*c"). False when the input has ended
// before the command character; then nothing is stored. Every call that
// returns true has consumed at least one character.
bool readMonitorCommand(MonitorInput& input, char& command, uint32_t& address);

// The two commands that take a file name, the rest of their line, in place
// of a number: k FILE saves the machine's state (keep), o FILE loads one
// (open). The host carries them out after the prompt, since a state holds
// the host's part too (host/host_frame.cpp, servePrompt).
constexpr char saveStateCommand = 'k';
constexpr char loadStateCommand = 'o';
bool takesStateFileName(char command);

// The rest of the line, blanks at both ends left out; the line feed is read.
std::string readFileNameLine(MonitorInput& input);

// A whole reply into the monitor's state: the command and its number, and
// for 'd' also the listing's end address (a hexadecimal number and one more
// character), which the command takes after its one instruction. False when
// the input has ended before the command character.
bool readMonitorReply(MonitorInput& input, MonitorState& monitor);

} // namespace korvalith
