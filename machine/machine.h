// The PK-11/16: the record that holds the whole machine, its assembly, its
// reset and the frame loop that runs it.
//
// One frame is a fixed budget of processor time (160,000 ticks) spent bus
// step by bus step, followed by one presentation of the picture. The record
// is created once and passed by reference; nothing here is global, so a test
// can build as many machines as it likes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "machine/host_interface.h"
#include "machine/floppy.h"
#include "machine/interrupts.h"
#include "machine/io_page.h"
#include "machine/keyboard.h"
#include "machine/memory_map.h"
#include "machine/monitor.h"

namespace korvalith {

constexpr char programVersion[] = "0.15d";
constexpr char programTitle[] = "Korvalith v0.15d";

constexpr int32_t cyclesPerFrame = 160000;

constexpr uint16_t startSp = 01000;
constexpr uint16_t startPc = 0500;
constexpr uint16_t startPsw = 0740;

// Reaching this PC clears the RAM word at physical 017776.
constexpr uint16_t clearWordPc = 0210;
constexpr uint32_t clearedWordAddress = 017776;

struct FrameState {
    uint64_t elapsedUnits = 0; // time base of the sound counter, never reset
    uint32_t frameDelay = 0;   // extra presentations of each picture
    uint32_t pendingDelayPresents = 0;
    bool titleShowsTrap = false;
    uint64_t framesRun = 0;
};

struct Machine {
    Cpu cpu;
    std::unique_ptr<MemoryBlock> memory;
    MemoryMap map;
    std::unique_ptr<IoPage> io;
    SystemRegisters registers;
    InterruptState interrupts;
    FrameState frame;
    MonitorState monitor;
    std::unique_ptr<FloppyController> floppy; // holds both drives' images
    KeyboardMatrix keyboard;
    MachineHost host;
    HostState ownHostState; // used when the host gives none
    HostState* hostState = &ownHostState;
    FILE* console = stdout;
    FILE* monitorInput = stdin; // where the console monitor reads its commands

    Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
};

// Allocates a machine with cleared memory and the start-up page tables, its
// processor bound to it. No file is read and nothing is reset yet: call
// resetMachine before running it. Returns null when the memory cannot be
// allocated.
std::unique_ptr<Machine> createMachine(const MachineHost& host, FILE* console);

// The floppy controller with both drives' images; false when it cannot be
// allocated.
bool allocateDrives(Machine& machine);

// Handlers, processor set-up, drives, monitor state, the first prefetch and
// the sound counter's start. Memory, page tables, devices and events survive.
void resetMachine(Machine& machine);

// One frame of the loop, from the key snapshots to the presentation.
void runFrame(Machine& machine);

// The step loop until the frame's budget is spent.
void runStepLoop(Machine& machine);

struct MachineFiles {
    std::string romName = "PK11.rom";
    std::vector<std::string> imageNames; // drive 0, drive 1
};

enum class MachineExit { quit, fatal };

// Builds the machine, loads the ROM and the disk images, and runs frames
// until the host's keepRunning says no (quit) or a fatal condition (fatal,
// after the host's fatalError was called).
MachineExit machineMain(const MachineHost& host, const MachineFiles& files, FILE* console);

inline Machine& machineOf(Cpu& cpu) { return *static_cast<Machine*>(cpu.busContext); }

} // namespace korvalith
