// The machine's assembly, its Reset and the frame loop.
//
// One frame:
//   1  key snapshots             9  host hot-keys (a held chord skips 10)
//   2  window title, trap shown 10  guest keys: untrap, System Reset, matrix scan
//   3  middle button untraps    11  Page Up    } frame delay
//   4  dropped disk image       12  Page Down  }
//   5  clock from the host      13  Delete: next presentation mode
//   6  owed delay presentations 14  monitor check
//   7  one frame's budget       15  step loop until the budget is spent
//   8  frame interrupt (line 5) 16  end of frame: present (or the monitor's 'f')
#include "machine/machine.h"

#include <cstring>
#include <new>

#include "machine/device_registers.h"
#include "machine/files.h"

namespace korvalith {

namespace {

constexpr char systemResetText[] = "System Reset...\n";
constexpr char frameDelayText[] = "Frame Delay = %d\n";
constexpr char warningHaltText[] = "Warning HALT!\n";
constexpr char oneFrameDoneText[] = "One frame done...\n";
constexpr char allocateMemoryText[] = "Can't allocate memory!";
constexpr char allocateImageText[] = "Can't allocate Image memory";
constexpr char titleMachineName[] = " - \"Союз-Неон ПК-11/16\"";
constexpr char titleTrapHint[] = " - [MMB or LWin+M to untrap mouse]";

constexpr int clientWidth = 832;
constexpr int clientHeight = 600;

void presentFrame(Machine& m) {
    if (m.host.presentFrame)
        m.host.presentFrame();
}

// The monitor may end the session at its prompt when its input runs out;
// true then.
bool monitorCheckEnds(Machine& m) {
    if (m.monitor.check)
        m.monitor.check(m);
    return m.monitor.inputEnded;
}

void setTitle(Machine& m, bool trapped) {
    if (!m.host.setWindowTitle)
        return;
    std::string title = std::string(programTitle) + titleMachineName;
    if (trapped)
        title += titleTrapHint;
    m.host.setWindowTitle(title);
}

void untrapMouse(Machine& m) {
    m.hostState->mouse.mouseTrapped = false;
    if (m.host.untrapMouse)
        m.host.untrapMouse();
}

void systemReset(Machine& m) {
    std::fputs(systemResetText, m.console);
    resetMachine(m);
}

void changeFrameDelay(Machine& m, const FrameDelayChange& change) {
    if (change.pageUp) {
        ++m.frame.frameDelay;
        std::fprintf(m.console, frameDelayText, static_cast<int>(m.frame.frameDelay));
    }
    if (change.pageDown) {
        if (m.frame.frameDelay > 0)
            --m.frame.frameDelay;
        std::fprintf(m.console, frameDelayText, static_cast<int>(m.frame.frameDelay));
    }
}

void setProcessor(Machine& m) {
    Cpu& cpu = m.cpu;
    cpu.memoryBase = m.memory->ram;
    cpu.budget = 0;
    cpu.haltVectorBase = 0;
    cpu.costAdjust = -512;
    cpu.costTick = 256;
    cpu.costShort = 1024;
    cpu.costMedium = 1536;
    cpu.costFetch = 2048;
    cpu.costCycle = 3072;
    cpu.costLong = 3584;
    installBusSlots(cpu);
    cpu.nextStep = &Cpu::decode;
    cpu.busOp = cpu.slots.fetch;
    cpu.sp() = startSp;
    cpu.pc() = startPc;
    cpu.psw = startPsw;
}

MachineExit fatal(const MachineHost& host, const std::string& text) {
    if (host.fatalError)
        host.fatalError(text);
    return MachineExit::fatal;
}

} // namespace

std::unique_ptr<Machine> createMachine(const MachineHost& host, FILE* console) {
    std::unique_ptr<Machine> m(new (std::nothrow) Machine);
    if (!m)
        return nullptr;
    m->memory.reset(new (std::nothrow) MemoryBlock());
    m->io.reset(new (std::nothrow) IoPage());
    if (!m->memory || !m->io)
        return nullptr;
    m->host = host;
    if (host.state)
        m->hostState = host.state;
    m->console = console;
    m->cpu.busContext = m.get();
    initialisePageTables(m->map);
    return m;
}

bool allocateDrives(Machine& m) {
    m.floppy.reset(new (std::nothrow) FloppyController());
    if (!m.floppy)
        return false;
    m.floppy->console = m.console;
    return true;
}

void resetMachine(Machine& m) {
    installIoHandlers(m);
    setProcessor(m);
    if (m.floppy)
        resetFloppy(*m.floppy); // drive 0 keeps the System image, drive 1 the Work image
    m.monitor.monitorCommand = 'r';
    m.monitor.monitorAddress = 1;
    m.cpu.slots.prefetch(m.cpu);
    m.interrupts.timerStart = static_cast<uint64_t>(m.cpu.costTick) * cyclesPerFrame;
}

void runStepLoop(Machine& m) {
    Cpu& cpu = m.cpu;
    for (;;) {
        if (cpu.pc() == clearWordPc) {
            m.memory->ram[clearedWordAddress] = 0;
            m.memory->ram[clearedWordAddress + 1] = 0;
        }
        if (cpu.atInstructionBoundary()) {
            if (cpu.prefetchWord == 0)
                std::fputs(warningHaltText, m.console);
            interruptCheck(m);
            if (m.monitor.traceEnabled && m.monitor.trace && cpu.atInstructionBoundary())
                m.monitor.trace(m);
        }
        if (!cpu.runPass())
            continue;
        if (cpu.budget >= 0) {
            if (monitorCheckEnds(m))
                return;
            continue;
        }
        return;
    }
}

void runFrame(Machine& m) {
    HostState& in = *m.hostState;
    Cpu& cpu = m.cpu;

    rollKeySnapshots(in.keys);
    takeKeySnapshot(in.keys);

    if (in.mouse.mouseTrapped != m.frame.titleShowsTrap) {
        setTitle(m, in.mouse.mouseTrapped);
        m.frame.titleShowsTrap = in.mouse.mouseTrapped;
    }
    if ((in.mouse.lastRawButtonFlags & rawMiddleButtonDown) && in.mouse.mouseTrapped)
        untrapMouse(m);

    if (in.dropped.droppedFilePending) {
        bool toWork = m.host.ctrlHeld && m.host.ctrlHeld();
        loadDiskImage(m.floppy->diskImages[toWork ? 1 : 0], in.dropped.droppedFileName.c_str(), m.console);
        in.dropped.droppedFilePending = false;
    }

    if (m.host.localTime)
        setClock(m.registers.clock, m.host.localTime());

    for (uint32_t i = 0; i < m.frame.pendingDelayPresents; ++i)
        presentFrame(m);
    m.frame.pendingDelayPresents = m.frame.frameDelay;

    int32_t frameBudget = cpu.costTick * cyclesPerFrame;
    cpu.budget += frameBudget;
    m.frame.elapsedUnits += static_cast<uint32_t>(2 * frameBudget - cpu.budget);

    raiseInterruptRequest(m, irqFrame);

    HostHotKeyDecision hotKey = handleHostHotKeys(in.keys);
    if (hotKey.action != HostHotKeyAction::none && m.host.hostHotKey)
        m.host.hostHotKey(hotKey.action);
    if (!hotKey.chordHeld) {
        switch (decideGuestKeys(in.keys, in.mouse.mouseTrapped)) {
        case GuestKeyAction::untrapMouse:
            untrapMouse(m);
            break;
        case GuestKeyAction::holdMouseChord:
            break;
        case GuestKeyAction::systemReset:
            systemReset(m);
            ++m.frame.framesRun;
            return;
        case GuestKeyAction::scanKeyMatrix:
            scanKeyboard(m);
            break;
        }
    }

    changeFrameDelay(m, frameDelayKeys(in.keys));
    if (isKeyNewlyPressed(in.keys, deleteKey) && m.host.cyclePresentationMode)
        m.host.cyclePresentationMode();

    if (monitorCheckEnds(m))
        return;
    runStepLoop(m);
    if (m.monitor.inputEnded)
        return;

    if (m.monitor.monitorCommand == 'f') {
        std::fputs(oneFrameDoneText, m.console);
        m.monitor.monitorCommand = 0;
    } else if (m.monitor.monitorCommand == 'r') {
        presentFrame(m);
    }
    ++m.frame.framesRun;
}

MachineExit machineMain(const MachineHost& host, const MachineFiles& files, FILE* console) {
    std::unique_ptr<Machine> machine = createMachine(host, console);
    if (!machine)
        return fatal(host, allocateMemoryText);
    Machine& m = *machine;
    m.keyboard = KeyboardMatrix{};
    if (host.attachMemory)
        host.attachMemory(reinterpret_cast<const uint8_t*>(m.memory.get()), sizeof(MemoryBlock));
    if (host.setClientSize)
        host.setClientSize(clientWidth, clientHeight);

    RomLoad rom = loadRom(m.memory->rom, romBytes, files.romName);
    if (!rom.loaded)
        return fatal(host, rom.fatalText);

    if (!allocateDrives(m))
        return fatal(host, allocateImageText);
    ImageNames images{files.imageNames, 0};
    loadDiskImage(m.floppy->diskImages[0], nextImageName(images).value_or(defaultSystemImage).c_str(), m.console);
    loadDiskImage(m.floppy->diskImages[1], nextImageName(images).value_or(defaultWorkImage).c_str(), m.console);

    std::fputs("\n", m.console);
    if (host.showWindow)
        host.showWindow();
    m.hostState->mouse.mouseTrapArmed = true;
    setTitle(m, false);

    installMonitor(m);
    resetMachine(m);
    do {
        runFrame(m);
    } while (!m.monitor.inputEnded && (!host.keepRunning || host.keepRunning()));
    return MachineExit::quit;
}

} // namespace korvalith
