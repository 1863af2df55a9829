// The console monitor's commands, its dump and its input.
//
// The check runs at instruction boundaries (the first one of a frame, then
// after every instruction while the budget lasts). Running commands ('r',
// 'e', 'f', and the debugger's g, t and n) let it return until their
// condition holds; every other command stops at once, through the prompt,
// which sets the next command. The prompt answers the debugger's other
// commands in place (debug/debugger.h).
//
// Every file is written whole into its place (base/atomic_file.h) and
// told with its size; one that cannot be written is reported with the
// reason, and the session goes on at the prompt: nothing is lost but the
// file. The trace streams into its file from the 'l' to the next stop.
#include "debug/monitor.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "debug/debugger.h"
#include "devices/interrupt_controller.h"
#include "machine/machine.h"
#include "devices/sound_counter.h"

namespace korvalith {

namespace {

constexpr char mmuDumpText[] = "HALT MMU: %03X, %03X, %03X, %03X, %03X, %03X, %03X, %03X\n"
                               "USER MMU: %03X, %03X, %03X, %03X, %03X, %03X, %03X, %03X\n";
constexpr char soundCounterText[] = "SNDC2R = %d\n";
constexpr char ppicText[] = "PPIC = %s\n";
constexpr char ppibText[] = "PPIB = %s\n";
constexpr char picIrqmText[] = "PIC_IRQM = %s\n";
constexpr char picmrText[] = "PICMR    = %s\n";
constexpr char registerLine1[] = " R0=%.4X  R4=%.4X  PSW =%.4X     ";
constexpr char registerLine2[] = " R1=%.4X  R5=%.4X  PSW'=%.4X     ";
constexpr char registerLine3[] = " R2=%.4X  SP=%.4X  PC' =%.4X     ";
constexpr char registerLine4[] = " R3=%.4X  PC=%.4X  Ctr=%.6d    ";
constexpr char registerLine5[] = " Flags = %s  %s";
constexpr char cantCreateMemoryText[] = "Can't create PK11Memory.bin file!\n";
constexpr char cantCreateListingText[] = "Can't create PK11DisDump.txt file!\n";
constexpr char cantCreateTraceText[] = "Can't create VORIDebugDump.txt file!\n";
constexpr char fileFailureText[] = "%s: %s\n";
constexpr char fileWrittenText[] = "%s written (%llu bytes)\n";
constexpr char traceLimitText[] = "The trace has reached its limit of %llu bytes and ends here\n";

// The next instruction is an RTS: 000200-000207.
constexpr uint16_t rtsMask = 0177770;
constexpr uint16_t rtsOpcode = 0000200;

// The listing reads every address through the mode's page table, the top
// 8 KB through page 7's entry: no register is read and no event is raised.
uint8_t readMappedByte(const void* context, uint16_t busAddress) {
    const Machine& m = *static_cast<const Machine*>(context);
    return peekBlockByte(m, pageTableOffset(currentPageTable(m), busAddress));
}

std::string monitorFilePath(const Machine& m, const char* name) {
    const std::string& directory = monitorOf(m).fileDirectory;
    if (directory.empty())
        return name;
    return directory + "/" + name;
}

void reportWritten(Console& console, const std::string& path, uint64_t bytes) {
    console.startLine();
    console.print(fileWrittenText, path.c_str(), static_cast<unsigned long long>(bytes));
}

// The line that names the failure, then the path and the system's reason.
void reportFailure(Console& console, const char* failure, const std::string& path, const std::string& reason) {
    console.startLine();
    console.write(failure);
    console.print(fileFailureText, path.c_str(), reason.c_str());
}

void printBitLetters(Console& console, const char* format, const char* letters, unsigned value) {
    char text[9];
    formatBitLetters(text, letters, value);
    console.print(format, text);
}

// A listing line in a dump file: operands padded, no line feed; the address
// after it.
uint32_t appendListingLine(std::string& text, const BusByteReader& memory, uint32_t address) {
    char line[disassemblyLineSize];
    const int length = formatDisassemblyLine(line, memory, address, true);
    text += line;
    return address + uint32_t(length);
}

// A listing line on the console, ended by a line feed; the address after it.
uint32_t printListingLine(Console& console, const BusByteReader& memory, uint32_t address) {
    char line[disassemblyLineSize];
    const int length = formatDisassemblyLine(line, memory, address, false);
    console.write(line);
    console.write('\n');
    return address + uint32_t(length);
}

unsigned frameNumber(uint16_t pageRegister) { return pageRegister >> 4; }

} // namespace

// --- The dump at the prompt -------------------------------------------------

BusByteReader monitorBusReader(const Machine& m) {
    BusByteReader reader;
    reader.read = readMappedByte;
    reader.context = &m;
    return reader;
}

void formatFlags(char* out, uint16_t psw) {
    out[0] = (psw & pswHalt) ? 'H' : 'U';
    formatBitLetters(out + 1, "P65TNZVC", psw & 0377u);
}

void printRegisterDump(Machine& m, const char* label) {
    const Cpu& cpu = m.cpu;
    Console& console = m.console;
    const BusByteReader memory = monitorBusReader(m);
    const uint32_t costUnit = cpu.costTick > 0 ? uint32_t(cpu.costTick) : 256u;
    const int counter = static_cast<int>(static_cast<uint32_t>(cpu.budget) / costUnit);
    char flags[10];
    formatFlags(flags, cpu.psw);

    uint32_t address = cpu.r[7];
    console.print(registerLine1, unsigned(cpu.r[0]), unsigned(cpu.r[4]), unsigned(cpu.psw));
    address = printListingLine(console, memory, address);
    console.print(registerLine2, unsigned(cpu.r[1]), unsigned(cpu.r[5]), unsigned(cpu.savedPsw));
    address = printListingLine(console, memory, address);
    console.print(registerLine3, unsigned(cpu.r[2]), unsigned(cpu.r[6]), unsigned(cpu.savedPc));
    address = printListingLine(console, memory, address);
    console.print(registerLine4, unsigned(cpu.r[3]), unsigned(cpu.r[7]), counter);
    address = printListingLine(console, memory, address);
    console.print(registerLine5, flags, label);
    printListingLine(console, memory, address);
    console.write("\n\n");
}

void printMonitorDump(Machine& m) {
    Console& console = m.console;
    console.startLine();
    const uint16_t* halt = m.registers.haltMmu;
    const uint16_t* user = m.registers.userMmu;
    console.print(mmuDumpText, frameNumber(halt[0]), frameNumber(halt[1]), frameNumber(halt[2]), frameNumber(halt[3]),
                  frameNumber(halt[4]), frameNumber(halt[5]), frameNumber(halt[6]), frameNumber(halt[7]),
                  frameNumber(user[0]), frameNumber(user[1]), frameNumber(user[2]), frameNumber(user[3]),
                  frameNumber(user[4]), frameNumber(user[5]), frameNumber(user[6]), frameNumber(user[7]));
    console.print(soundCounterText, static_cast<int>(soundCounterCount(m.sound, timerNow(m), m.cpu.costTick)));
    printBitLetters(console, ppicText, "IH10", m.ppi.ppicLatch & 017u);
    printBitLetters(console, ppibText, "HI10", m.ppi.PPIB & 017u);
    printBitLetters(console, picIrqmText, "76543210", m.interrupts.PIC_IRQM);
    printBitLetters(console, picmrText, "76543210", m.interrupts.PICMR & 0377u);
    console.write("\n");
    printRegisterDump(m, mainCpuLabel);
}

// --- Commands -----------------------------------------------------------------

namespace {

// The running commands' own test: true while the command runs on. A
// debugger stop ends any of them.
bool commandRunsOn(const Machine& m, bool debuggerStop) {
    const Cpu& cpu = m.cpu;
    switch (m.command.monitorCommand) {
    case 'r':
        return cpu.r[7] != m.command.monitorAddress && !debuggerStop;
    case 'e':
        return (cpu.prefetchWord & rtsMask) != rtsOpcode && !debuggerStop;
    case 'f':
        return !debuggerStop; // the frame loop ends the frame and clears the command
    default:
        return false;
    }
}

// The stop: what the stopping commands do at it, and the end of a trace.
void stopAtTheCommand(Machine& m) {
    MonitorState& s = monitorOf(m);
    Cpu& cpu = m.cpu;
    switch (m.command.monitorCommand) {
    case 'j':
        cpu.pc() = static_cast<uint16_t>(m.command.monitorAddress);
        cpu.slots.prefetch(cpu);
        break;
    case 'm':
        writeMemoryDump(m);
        m.command.monitorCommand = 0;
        break;
    case 'd':
        writeDisassemblyDump(m); // the end address came with the reply
        break;
    default:
        break; // 'r', 'e', 'f' at their stop, 'v', Enter and every other character
    }
    if (s.traceEnabled)
        endTrace(m);
}

// The check while something beyond the command may stop the machine:
// breakpoints, watchpoint hits, a stop asked for, the debugger's own runs.
[[gnu::noinline]] bool attentiveCheck(Machine& m) {
    MonitorState& s = monitorOf(m);
    const bool debuggerStop = debuggerStopDue(m);
    if (s.run != DebuggerRun::none) {
        if (!debuggerStop && !debuggerRunEnds(m))
            return false;
        s.run = DebuggerRun::none;
        if (s.traceEnabled)
            endTrace(m);
        return true;
    }
    if (commandRunsOn(m, debuggerStop))
        return false;
    stopAtTheCommand(m);
    return true;
}

} // namespace

// Without the debugger's attention the check is the command's own test, as
// cheap as it was before there was a debugger.
bool monitorCheck(Machine& m) {
    if (debuggerAttention(monitorOf(m))) [[unlikely]]
        return attentiveCheck(m);
    if (commandRunsOn(m, false))
        return false;
    stopAtTheCommand(m);
    return true;
}

bool debuggerAttention(const MonitorState& s) {
    return !s.breakpoints.points.empty() || !s.watchpoints.hits.empty() || s.stopRequested ||
           s.run != DebuggerRun::none;
}

void acceptMonitorReply(Machine& m) {
    MonitorState& s = monitorOf(m);
    s.run = DebuggerRun::none;
    if (m.command.monitorCommand == 'l')
        m.command.monitorCommand = startTrace(m) ? 'r' : 0;
}

PromptEnd answerMonitorPrompt(Machine& m, MonitorInput& input) {
    for (;;) {
        MonitorReply reply = readMonitorReply(input, m.command, monitorOf(m).symbols);
        switch (reply.kind) {
        case MonitorReply::Kind::command:
            acceptMonitorReply(m);
            return PromptEnd::resume;
        case MonitorReply::Kind::refused:
            m.console.startLine();
            m.console.print("%s\n", reply.line.c_str());
            m.console.flush();
            continue;
        case MonitorReply::Kind::debuggerLine:
            m.console.startLine();
            switch (runDebuggerCommand(m, reply.line)) {
            case DebuggerAction::stay:
                m.console.flush();
                continue;
            case DebuggerAction::resume:
                return PromptEnd::resume;
            case DebuggerAction::quit:
                return PromptEnd::quit;
            }
            break;
        case MonitorReply::Kind::endOfInput:
            return PromptEnd::endOfInput;
        case MonitorReply::Kind::pending:
            return PromptEnd::pending;
        }
    }
}

PromptEnd serveMonitorPrompt(Machine& m, MonitorInput& input) {
    printMonitorDump(m);
    m.console.flush();
    return answerMonitorPrompt(m, input);
}

void requestMonitorStop(Machine& m, const char* reason) {
    MonitorState& s = monitorOf(m);
    s.stopRequested = true;
    s.stopReason = reason;
}

void traceInstruction(Machine& m) {
    MonitorState& s = monitorOf(m);
    if (!s.traceEnabled)
        return;
    char line[disassemblyLineSize + 1];
    line[0] = '\n';
    formatDisassemblyLine(line + 1, monitorBusReader(m), m.cpu.pc(), true);
    const size_t length = 1 + std::strlen(line + 1);
    if (s.traceFile.size() + length > s.traceLimit) {
        m.console.startLine();
        m.console.print(traceLimitText, static_cast<unsigned long long>(s.traceLimit));
        endTrace(m);
        return;
    }
    s.traceFile.write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(line), length));
}

bool writeMemoryDump(Machine& m) {
    const std::string path = monitorFilePath(m, memoryDumpFileName);
    const Status written = writeFileAtomically(path, std::span<const uint8_t>(m.memory->ram, ramBytes));
    if (!written) {
        reportFailure(m.console, cantCreateMemoryText, path, written.error());
        return false;
    }
    reportWritten(m.console, path, ramBytes);
    return true;
}

bool writeDisassemblyDump(Machine& m) {
    const BusByteReader memory = monitorBusReader(m);
    const uint16_t last = static_cast<uint16_t>(m.command.monitorEndAddress);
    std::string listing;
    uint32_t address = m.command.monitorAddress;
    for (;;) {
        const uint16_t before = static_cast<uint16_t>(address);
        address = appendListingLine(listing, memory, address);
        listing += '\n';
        const uint16_t after = static_cast<uint16_t>(address);
        if (after < before || after > last) // wrapped past 0177777, or past the end
            break;
    }
    const std::string path = monitorFilePath(m, disassemblyDumpFileName);
    const Status written = writeFileAtomically(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(listing.data()), listing.size()));
    if (!written) {
        reportFailure(m.console, cantCreateListingText, path, written.error());
        return false;
    }
    reportWritten(m.console, path, listing.size());
    m.command.monitorAddress = address;
    return true;
}

bool startTrace(Machine& m) {
    MonitorState& s = monitorOf(m);
    if (s.traceEnabled)
        endTrace(m);
    const std::string path = monitorFilePath(m, traceFileName);
    // The file is put in place only when the trace ends; what stands in the
    // way (a folder, a device) is refused by the open, so it is told now.
    if (const Status opened = s.traceFile.open(path); !opened) {
        reportFailure(m.console, cantCreateTraceText, path, opened.error());
        return false;
    }
    s.traceEnabled = true;
    return true;
}

void endTrace(Machine& m) {
    MonitorState& s = monitorOf(m);
    if (!s.traceEnabled)
        return;
    s.traceEnabled = false;
    const uint64_t bytes = s.traceFile.size();
    if (const Status committed = s.traceFile.commit(); !committed) {
        reportFailure(m.console, cantCreateTraceText, s.traceFile.path(), committed.error());
        return;
    }
    reportWritten(m.console, s.traceFile.path(), bytes);
}

// --- The monitor as the machine's hook -------------------------------------

namespace {

constexpr char oneFrameDoneText[] = "One frame done...\n";

} // namespace

MonitorWatch Monitor::watch(const Machine& m) const {
    MonitorWatch w;
    if (state.traceEnabled)
        w.boundaries |= watchTrace;
    // Without the debugger's attention, 'r' stops only at its address.
    if (debuggerAttention(state) || m.command.monitorCommand != 'r')
        w.boundaries |= watchEveryBoundary;
    else
        w.stopPc = m.command.monitorAddress;
    return w;
}

bool Monitor::reachedBoundary(Machine& m) { return monitorCheck(m); }

void Monitor::traceBoundary(Machine& m) { traceInstruction(m); }

// 'f' ends here; the picture is presented under 'r' and the debugger's runs.
bool Monitor::frameEnded(Machine& m) {
    if (state.run != DebuggerRun::none)
        return true;
    if (m.command.monitorCommand == 'f') {
        m.console.startLine();
        m.console.write(oneFrameDoneText);
        m.command.monitorCommand = 0;
        return false;
    }
    return m.command.monitorCommand == 'r';
}

void Monitor::machineReset(Machine& m) {
    state.run = DebuggerRun::none;
    installWatchSlots(m);
}

MonitorState& attachMonitor(Machine& m) {
    auto monitor = std::make_unique<Monitor>();
    MonitorState& state = monitor->state;
    m.monitor = std::move(monitor);
    return state;
}

} // namespace korvalith
