// The console monitor: a debugger built into the frame loop. It stops the
// processor at an instruction address, before the next RTS or at the end of
// a frame, steps single instructions, sets the PC, writes the RAM or a
// disassembly listing to a file and traces every instruction into a file.
//
// When it stops, the host presents the picture and prints the dump (the page
// registers, the sound counter, the interrupt and PPI bits and the registers
// with the next five instructions), then reads the next command from the
// console (machine/monitor_input.h) and hands it back.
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
//   k FILE save the machine's state into FILE, stop
//   o FILE load the machine's state from FILE, stop
//   Enter one instruction, stop; any other character reads N and does so too
// Every command takes effect after one more instruction, since the step loop
// runs one before the next check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cpu/disassembler.h"
#include "machine/files.h"
#include "machine/monitor_input.h"

namespace korvalith {

struct Machine;

constexpr char memoryDumpFileName[] = "PK11Memory.bin";
constexpr char disassemblyDumpFileName[] = "PK11DisDump.txt";
constexpr char traceFileName[] = "VORIDebugDump.txt";
constexpr char mainCpuLabel[] = "CPU (Main)   ";

struct MonitorState {
    // Off in a machine built for a test or a fuzzer; the program's start-up
    // turns it on.
    bool enabled = false;
    char monitorCommand = 'r';
    uint32_t monitorAddress = 1;    // stop address, new PC or listing start
    uint32_t monitorEndAddress = 0; // last address of a listing
    bool traceEnabled = false;      // set by 'l', never cleared
    FileHandle traceFile;           // the trace's own file; a listing never touches it
    // Where the three files go; empty: the current directory.
    std::string fileDirectory;
    std::string stateFileName; // the file of the last k or o reply
};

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

// The check at instruction boundaries: acts on monitorCommand and says
// whether the machine stops at the prompt now. At a stop the host presents
// the picture, prints the dump (printMonitorDump), reads the reply
// (readMonitorReply) and hands it over (acceptMonitorReply).
bool monitorCheck(Machine& machine);

// The reply read at a prompt: 'l' starts the trace and becomes 'r'.
void acceptMonitorReply(Machine& machine);

// The prompt after the picture is presented: the dump, the console flushed,
// the reply read from `input` and accepted. False when the input has ended,
// or when the console took no more (a reply to a prompt nobody saw is not
// waited for): then nothing was read and the session is over.
bool serveMonitorPrompt(Machine& machine, MonitorInput& input);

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
