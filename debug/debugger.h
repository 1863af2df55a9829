// The debugger's commands at the monitor's prompt: breakpoints, watchpoints,
// examine, deposit, listings, symbols, step, step over, go, reset, quit and
// help.
//
// Each is one line that begins with its letter as a word of its own; the
// letters are those the monitor's own commands leave free (r l e f j v m d
// are the monitor's). Words that users of other debuggers type stand for
// the letters (debuggerCommandOfWord). Addresses and numbers are read as
// debug/debugger_words.h says: bare numbers hexadecimal, counts decimal,
// u:, h: and p: for the spaces, labels of a loaded symbol file.
//
//   g                        run until a breakpoint, a watchpoint or a break-in
//   t [N]                    run N instructions (1)
//   n                        step over a call: run until the instruction after it
//   b [ADDR]                 a breakpoint on PC = ADDR; alone: the list
//   w [-p] ADDR [r|w|rw]     a watchpoint; alone: the list
//   u [-p] ADDR              clear the breakpoint and the watchpoint at ADDR
//   x [-p] ADDR [N]          N words (8) from ADDR; x r: the registers
//   x i [ADDR] [N]           N instructions (10) from ADDR (the PC), the PC marked
//   s [-b] [-p] ADDR VALUE   store a word (or byte); s REG VALUE: a register
//   y [-h] [FILE]            load a symbol file; alone: what is loaded
//   z                        reset, and stop before the first instruction
//   k FILE                   save the machine's state (the host carries it out)
//   o FILE                   load a saved state
//   q                        end the session
//   ?                        the help
//
// The commands that only look or change (b w u x s y k o ?) are answered at
// the prompt without running an instruction; g t n z let the machine run.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace korvalith {

struct Machine;

// The debugger's command letters. A reply line that begins with one of them
// is the debugger's.
bool isDebuggerCommandLetter(int c);

// The command a word in lower case stands for ("help" for "?", "break"
// for "b", "list" for "x i"); null for any other word.
const char* debuggerCommandOfWord(std::string_view word);

// The symbol file the debugger takes names from: read and put in place of
// the one loaded (its labels are `halt` mode's addresses, else USER
// mode's), with a line on the console that says what was loaded. A file
// that cannot be read, or has a bad line, changes nothing: the reason is
// the file's errors, "FILE: REASON" or "FILE:LINE: WHAT", one a line.
Status loadDebuggerSymbols(Machine& machine, const std::string& path, bool halt);

enum class DebuggerAction {
    stay,   // answered: the prompt reads the next reply
    resume, // the machine runs
    quit,   // the session ends
};

// The two commands that name a state file, the rest of their line: k FILE
// saves the machine's state (keep), o FILE loads one (open).
constexpr char saveStateCommand = 'k';
constexpr char loadStateCommand = 'o';

// Carries out one debugger line (without its line feed), printing what it
// did on the console.
DebuggerAction runDebuggerCommand(Machine& machine, std::string_view line);

// The check's look beyond the command, while the monitor's `attention` is
// set: a stop asked for, the watchpoint hits of the instruction just run,
// a breakpoint at PC. Prints why it stops; true when it does.
bool debuggerStopDue(Machine& machine);

// The debugger's run has come to its own end: the last of a 't', or the
// return from the call an 'n' stepped over.
bool debuggerRunEnds(Machine& machine);

} // namespace korvalith
