// The console monitor: a debugger built into the frame loop. It stops the
// processor at an instruction address, before the next RTS or at the end of
// a frame, steps single instructions, sets the PC, writes the RAM or a
// disassembly listing to a file and traces every instruction into a file.
//
// When it stops it presents the picture, dumps the page registers, the sound
// counter, the interrupt and PPI bits and the registers with the next five
// instructions, then reads the next command from its input (the console).
//
// Commands, each one character, most followed by a hexadecimal number:
//   r N   run until the 16-bit PC equals N (above 0xFFFF: never)
//   l N   start the instruction trace, then as r
//   e N   run until the next instruction is an RTS
//   f N   run to the end of the frame, stop at the next one
//   j N   PC = N (its low 16 bits), stop
//   v N   stop
//   m N   write the RAM to "PK11Memory.bin", stop
//   d N E list the instructions from N to E into "PK11DisDump.txt", stop
//   Enter one instruction, stop; any other character reads N and does so too
// Every command takes effect after one more instruction, since the step loop
// runs one before the next check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "cpu/disassembler.h"

namespace korvalith {

struct Machine;

constexpr char memoryDumpFileName[] = "PK11Memory.bin";
constexpr char disassemblyDumpFileName[] = "PK11DisDump.txt";
constexpr char traceFileName[] = "VORIDebugDump.txt";
constexpr char mainCpuLabel[] = "CPU (Main)   ";

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

struct MonitorState {
    char monitorCommand = 'r';
    uint32_t monitorAddress = 1;    // stop address, new PC or listing start
    uint32_t monitorEndAddress = 0; // last address of a listing
    bool traceEnabled = false;      // set by 'l', never cleared
    FileHandle traceFile;           // the trace's own file; a listing never touches it
    bool inputEnded = false;        // the input ran out at a prompt: the program ends
    // Where the three files go; empty: the current directory, which is the
    // program's directory.
    std::string fileDirectory;
    // Hook points the frame loop calls; empty until installMonitor, so a
    // machine built for a test or a fuzzer runs with the monitor off.
    void (*check)(Machine&) = nullptr; // at the first boundary of a frame and after each instruction
    void (*trace)(Machine&) = nullptr; // at each boundary while traceEnabled
};

// Fills the two hooks with the monitor's check and trace.
void installMonitor(Machine& machine);

// --- Reading the commands ---------------------------------------------------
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

// --- The dump at the prompt -------------------------------------------------

// Reads the bus address space as the processor's current mode maps it,
// without side effects: no I/O register is read, no HI-page event is raised;
// 0160000 and up read through page 7's entry of the table.
BusByteReader monitorBusReader(const Machine& machine);

// Nine characters and a zero: 'H' or 'U' for PSW bit 8, then "P65TNZVC" for
// bits 7-0, '-' for each clear bit ("HP65-----" for 0740).
void formatFlags(char* out, uint16_t psw);

// The five register lines with the next five instructions, then "\n\n".
void printRegisterDump(Machine& machine, const char* label);

// Everything the prompt prints before it reads: the page registers, the
// sound counter, the PPI and interrupt bits, a blank line, the registers.
void printMonitorDump(Machine& machine);

// --- Commands -----------------------------------------------------------------

// The check at instruction boundaries: acts on monitorCommand and stops at
// the prompt when the command says so.
void monitorCheck(Machine& machine);

// Presents the picture, prints the dump and reads the next command. At the
// end of the input it sets inputEnded and reads nothing.
void showMonitorPrompt(Machine& machine);

// One trace line: "\n" and the listing line of the instruction at PC.
void traceInstruction(Machine& machine);

// "PK11Memory.bin": the 4,194,304 RAM bytes. False (after a message on the
// console) when the file cannot be created.
bool writeMemoryDump(Machine& machine);

// "PK11DisDump.txt": listing lines from monitorAddress while the 16-bit
// address stays at or below monitorEndAddress's low 16 bits and has not
// wrapped past 0177777; at least one line. monitorAddress ends after the
// last instruction listed. False (after a message) when the file cannot be
// created; then monitorAddress stays.
bool writeDisassemblyDump(Machine& machine);

// Opens "VORIDebugDump.txt" as the trace's file (closing the file of a trace
// already running) and sets traceEnabled. False (after a message) when it
// cannot be created; then no new trace starts and a running one goes on.
bool startTrace(Machine& machine);

} // namespace korvalith
