// The machine's assembly, its Reset and one frame.
//
// A frame, as the host and the machine share it (the host's steps are in
// host/host_frame.cpp):
//   host     key snapshots, window title, middle button untraps, dropped
//            disk image, owed delay presentations, hot-keys, Left Windows + M,
//            frame delay, Delete
//   machine  clock from the host's local time, one frame's budget, frame
//            interrupt (line 5), System Reset or the matrix scan, monitor
//            check, step loop until the budget is spent, end of frame
//   host     presentation (only under the monitor's 'r')
// The monitor's prompt stops the frame inside the step loop: the host serves
// it and the next runFrame goes on where the frame stopped.
#include "machine/machine.h"

#include <new>

#include "cpu/costs.h"
#include "machine/attention.h"
#include "machine/fast_path.h"
#include "machine/files.h"
#include "machine/interrupt_check.h"

namespace korvalith {

namespace {

constexpr char systemResetText[] = "System Reset...\n";
constexpr char warningHaltText[] = "Warning HALT!\n";

void setProcessor(Machine& m) {
    Cpu& cpu = m.cpu;
    cpu.budget = 0;
    cpu.haltVectorBase = 0;
    installCosts(cpu);
    installBusSlots(cpu);
    cpu.nextStep = &Cpu::decode;
    cpu.busOp = cpu.slots.fetch;
    cpu.sp() = startSp;
    cpu.pc() = startPc;
    cpu.psw = startPsw;
}

void scanKeyboard(Machine& m, const std::array<uint8_t, 256>& keys) {
    if (scanKeyMatrix(m.keyboard, std::span<const uint8_t, 256>(keys)))
        raiseInterruptRequest(m.interrupts, irqKeyboard);
}

// The frame's new budget; the sound counter's time base counts the units of
// the frame before (its budget less its overrun).
void addFrameBudget(Machine& m) {
    Cpu& cpu = m.cpu;
    const int32_t frameBudget = cpu.costTick * cyclesPerFrame;
    cpu.budget += frameBudget;
    m.frame.elapsedUnits += static_cast<uint32_t>(2 * frameBudget - cpu.budget);
}

bool monitorStops(Machine& m) { return m.monitor && m.monitor->reachedBoundary(m); }

void clearWord(Machine& m) {
    m.memory->ram[clearedWordAddress] = 0;
    m.memory->ram[clearedWordAddress + 1] = 0;
}

// What a boundary with attention does before its instruction: the interrupt
// check (which may start an interrupt entry instead) and the trace.
[[gnu::noinline]] void attentiveBoundary(Machine& m) {
    if (m.attention.word & attentionInterrupt) {
        interruptCheck(m);
        // A request the check latched needs no check again until something
        // changes (an entry the check started is the step machine's, which
        // derives the attention when it ends).
        if (m.cpu.atInstructionBoundary())
            refreshAttention(m);
    }
    if ((m.attention.word & attentionTrace) && m.cpu.atInstructionBoundary())
        m.monitor->traceBoundary(m);
}

// The step machine's passes up to the next boundary. The first pass's
// start has been checked for the cleared word; every later one is checked
// here.
[[gnu::noinline]] void stepToBoundary(Machine& m) {
    Cpu& cpu = m.cpu;
    while (!cpu.runPass()) {
        if (cpu.pc() == clearWordPc)
            clearWord(m);
    }
    ++m.fused.steppedInstructions;
    refreshAttention(m);
}

// The step loop until the frame's budget is spent (false) or the monitor
// stops at its prompt (true). Entered again after a stop, it goes on with
// the next instruction, so at least one instruction runs before the next
// check. Each turn runs from a pass start (a boundary, but for the first
// turn after a state taken mid-instruction) to a boundary: by the fused
// path when the attention allows and the instruction is plain (as many
// instructions as need no check between them), else one instruction pass
// by pass. The budget is tested only at boundaries, the monitor only
// while the budget lasts.
bool runStepLoop(Machine& m) {
    Cpu& cpu = m.cpu;
    const Attention& attention = m.attention;
    refreshAttention(m);
    // A batch that ended on an instruction it cannot run leaves that one to
    // the step machine: trying it again would only refuse it again.
    bool refused = false;
    for (;;) {
        if (cpu.pc() == clearWordPc)
            clearWord(m);
        bool fused = false;
        if (cpu.atInstructionBoundary()) {
            if (cpu.prefetchWord == 0)
                m.console.write(warningHaltText);
            if (attention.word & (attentionInterrupt | attentionTrace)) [[unlikely]]
                attentiveBoundary(m);
            if (!refused && !(attention.word & attentionStepOnly) && cpu.atInstructionBoundary()) {
                const FusedBatch batch = runFusedInstructions(m);
                fused = batch.ran;
                refused = batch.refusedNext;
                if (batch.modeSwitched)
                    refreshAttention(m);
            } else {
                refused = false;
            }
        }
        if (!fused)
            stepToBoundary(m);
        if (cpu.budget < 0)
            return false;
        if ((attention.word & attentionMonitor) || cpu.pc() == attention.monitorStopPc) [[unlikely]] {
            if (monitorStops(m))
                return true;
            refreshAttention(m);
        }
    }
}

// The end of a frame that ran to its budget: the monitor decides whether
// its picture is presented. Apart from the step loop, so that the loop's
// code stays as it is.
[[gnu::noinline]] FrameResult endOfFrame(Machine& m) {
    return {FrameEnd::budgetSpent, !m.monitor || m.monitor->frameEnded(m)};
}

} // namespace

std::unique_ptr<Machine> createMachine(FILE* consoleStream) {
    std::unique_ptr<Machine> m(new (std::nothrow) Machine(consoleStream));
    if (!m)
        return nullptr;
    m->memory.reset(new (std::nothrow) MemoryBlock());
    m->io.reset(new (std::nothrow) IoPage());
    m->floppy.reset(new (std::nothrow) FloppyController());
    if (!m->memory || !m->io || !m->floppy)
        return nullptr;
    connectMachineParts(*m);
    return m;
}

void connectMachineParts(Machine& m) {
    m.cpu.bus = &m;
    initialisePageTables(m.map);
    m.floppy->console = &m.console;
}

Status startMachine(Machine& m, const std::string& romName) {
    const Result<uint64_t> rom = loadRom(m.memory->rom, romBytes, romName);
    if (!rom)
        return rom.failed();
    m.console.write(romLoadedText(romName, *rom, romBytes));
    resetMachine(m);
    return {};
}

void resetMachine(Machine& m) {
    installIoHandlers(*m.io);
    setProcessor(m);
    resetFloppy(*m.floppy); // drive 0 keeps the System image, drive 1 the Work image
    m.command.monitorCommand = 'r';
    m.command.monitorAddress = 1;
    if (m.monitor)
        m.monitor->machineReset(m); // the debugger's watchpoints outlive a reset
    m.cpu.slots.prefetch(m.cpu);
    m.sound.timerStart = static_cast<uint64_t>(m.cpu.costTick) * cyclesPerFrame;
    m.frame.inFrame = false;
}

void systemReset(Machine& m) {
    m.console.write(systemResetText);
    resetMachine(m);
}

FrameResult runFrame(Machine& m, const FrameInput& in) {
    takeMouseInput(m.ppi, in.mouse);
    if (!m.frame.inFrame) {
        setClock(m.registers.clock, in.localTime);
        addFrameBudget(m);
        raiseInterruptRequest(m.interrupts, irqFrame);
        switch (in.guestKeys) {
        case GuestKeys::systemReset:
            systemReset(m);
            return {FrameEnd::systemReset, false};
        case GuestKeys::scanMatrix:
            scanKeyboard(m, in.keys);
            break;
        case GuestKeys::holdMatrix:
            break;
        }
        m.frame.inFrame = true;
        if (monitorStops(m))
            return {FrameEnd::monitorStop, false};
    }
    if (runStepLoop(m))
        return {FrameEnd::monitorStop, false};
    m.frame.inFrame = false;
    return endOfFrame(m);
}

std::span<const uint8_t> memoryBytes(const Machine& m) {
    return {reinterpret_cast<const uint8_t*>(m.memory.get()), sizeof(MemoryBlock)};
}

} // namespace korvalith
