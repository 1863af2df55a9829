// The console monitor: a debugger built into the frame loop. It stops the
// processor at an instruction address, before the next RTS or at the end of
// a frame, steps single instructions, sets the PC, writes the RAM or a
// disassembly listing to a file and traces every instruction into a file.
// Beside its own commands it takes the debugger's (debug/debugger.h):
// breakpoints, watchpoints, examine, deposit, step and step over.
//
// When it stops, the host presents the picture and prints the dump (the page
// registers, the sound counter, the interrupt and PPI bits and the registers
// with the next five instructions), then reads replies from the console
// (debug/monitor_input.h) until one lets the machine run again.
//
// Commands, each one character and its number on one line (a line is a
// command or it is refused, debug/monitor_input.h):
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
//   Enter one instruction, stop
// Every command takes effect after one more instruction, since the step loop
// runs one before the next check. A breakpoint, a watchpoint hit or a
// break-in stops the running ones (r, l, e, f) too.
//
// The trace ends at the next stop, or when its file reaches `traceLimit`.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cpu/disassembler.h"
#include "base/atomic_file.h"
#include "debug/breakpoints.h"
#include "debug/debugger_words.h"
#include "debug/monitor_input.h"
#include "debug/watchpoints.h"
#include "machine/machine.h"
#include "machine/monitor_hook.h"

namespace korvalith {

struct History;
struct Machine;

constexpr char memoryDumpFileName[] = "PK11Memory.bin";
constexpr char disassemblyDumpFileName[] = "PK11DisDump.txt";
constexpr char traceFileName[] = "VORIDebugDump.txt";
constexpr char mainCpuLabel[] = "CPU (Main)   ";

// A trace is ended when its file would grow beyond this: 256 MiB, some four
// million instructions, about a second of the machine's time.
constexpr uint64_t traceLimitBytes = uint64_t(256) << 20;

// The debugger's own ways of running, which stand beside the command.
enum class DebuggerRun : uint8_t {
    none,     // the monitor's command decides
    go,       // 'g': until a breakpoint, a watchpoint or a break-in
    steps,    // 't N': N instructions
    stepOver, // 'n': until the instruction after a call
};

// Where a call that 'n' steps over comes back: the address after the call,
// with the stack where it was (or above: the return has popped) and the
// same processor mode.
struct StepOver {
    uint16_t returnPc = 0;
    uint16_t sp = 0;
    bool haltMode = false;
};

// The state files the monitor's k and o name. A state holds the host's
// part too, so the host carries them out; each says on the console what it
// did. Load gives true when the machine is now the state's.
class StateFiles {
public:
    virtual void save(const std::string& path) = 0;
    virtual bool load(const std::string& path) = 0;

protected:
    ~StateFiles() = default;
};

// The monitor's own state; its command is the machine's (machine/monitor_hook.h).
struct MonitorState {
    bool traceEnabled = false; // set by 'l', cleared at the next stop
    AtomicFile traceFile;      // the trace's own file; a listing never touches it
    uint64_t traceLimit = traceLimitBytes;
    // Where the files go; empty: the current directory.
    std::string fileDirectory;
    // Where k and o go; none: they are refused.
    StateFiles* stateFiles = nullptr;
    // The session's history, for the commands that go back (p, a, h); none:
    // they are refused.
    History* history = nullptr;

    DebuggerRun run = DebuggerRun::none;
    uint32_t stepsLeft = 0; // of a 't'
    StepOver stepOver;
    Breakpoints breakpoints;
    Watchpoints watchpoints;
    DebugSymbols symbols; // the labels names stand for and stops show
    // A stop asked for from outside the machine's run (Ctrl-C, the start
    // under --monitor), taken at the next check; `stopReason` (may be null)
    // is printed then.
    bool stopRequested = false;
    const char* stopReason = nullptr;
};

// Something beyond the command may stop the machine at the next check: a
// breakpoint is set, a watchpoint was hit, a stop was asked for or a
// debugger run goes on. When nothing does, the check is the command's own
// test.
bool debuggerAttention(const MonitorState& monitor);

// The monitor as the machine's hook: the checks of the step loop's
// boundaries, the trace, the end of a frame and Reset.
class Monitor : public MonitorHook {
public:
    MonitorState state;

    MonitorWatch watch(const Machine& machine) const override;
    bool reachedBoundary(Machine& machine) override;
    void traceBoundary(Machine& machine) override;
    bool frameEnded(Machine& machine) override;
    void machineReset(Machine& machine) override;
};

// Puts a monitor on the machine (the program's start-up does; a test may).
MonitorState& attachMonitor(Machine& machine);

// The state of the monitor that watches the machine. The debug room's
// functions are called only for a machine that has one; the watching slots
// are installed by it. Inline: the watching slots reach it at every access.
inline MonitorState& monitorOf(Machine& machine) {
    assert(machine.monitor);
    return static_cast<Monitor&>(*machine.monitor).state;
}
inline const MonitorState& monitorOf(const Machine& machine) {
    assert(machine.monitor);
    return static_cast<const Monitor&>(*machine.monitor).state;
}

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

// The check at instruction boundaries: acts on monitorCommand (or the
// debugger's run) and says whether the machine stops at the prompt now. At
// a stop a running trace ends, and the host serves the prompt.
bool monitorCheck(Machine& machine);

// The reply read at a prompt: 'l' starts the trace and becomes 'r'.
void acceptMonitorReply(Machine& machine);

enum class PromptEnd {
    resume,     // a reply lets the machine run
    quit,       // the debugger's 'q'
    endOfInput, // the input has ended: the session is over
    pending,    // the input has no complete reply yet: wait for more
};

// Answers replies from `input` until one lets the machine run, the session
// ends, or the input has no complete reply yet. Debugger commands that do
// not run the machine are answered in place, without another dump.
PromptEnd answerMonitorPrompt(Machine& machine, MonitorInput& input);

// The prompt on an input given whole: the dump, the console flushed, the
// replies answered.
PromptEnd serveMonitorPrompt(Machine& machine, MonitorInput& input);

// Asks for a stop at the next check, with a line saying why (`reason` may
// be null: no line).
void requestMonitorStop(Machine& machine, const char* reason);

// One trace line: "\n" and the listing line of the instruction at PC; at
// the limit the trace ends instead.
void traceInstruction(Machine& machine);

// "PK11Memory.bin": the 4,194,304 RAM bytes. False (after a message on the
// console) when the file cannot be written.
bool writeMemoryDump(Machine& machine);

// "PK11DisDump.txt": listing lines from monitorAddress while the 16-bit
// address stays at or below monitorEndAddress's low 16 bits and has not
// wrapped past 0177777; at least one line. monitorAddress ends after the
// last instruction listed. False (after a message) when the file cannot be
// written; then monitorAddress stays.
bool writeDisassemblyDump(Machine& machine);

// Starts writing "VORIDebugDump.txt" (ending a trace already running) and
// sets traceEnabled. False (after a message) when it cannot be created.
bool startTrace(Machine& machine);

// Ends a running trace: its file is put in place and its size told. The
// monitor does it at every stop; the host at the end of the run.
void endTrace(Machine& machine);

} // namespace korvalith
