// The PK-11/16: the record that holds the whole machine, its assembly, its
// reset and one frame of its run.
//
// One frame is a fixed budget of processor time (160,000 ticks) spent bus
// step by bus step. The host drives the machine frame by frame with
// `runFrame`, handing it the host's part of the frame (keys, mouse, local
// time) and acting on how the frame ended: present the picture, serve the
// console monitor's prompt, or start the next frame. The machine never calls
// the host and prints only through its console.
//
// The record is created once and passed by reference; nothing here is
// global, so a test can build as many machines as it likes.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "machine/console.h"
#include "machine/attention.h"
#include "machine/disk_drives.h"
#include "machine/fast_path.h"
#include "machine/floppy.h"
#include "machine/interrupts.h"
#include "machine/io_page.h"
#include "machine/keyboard.h"
#include "machine/memory_map.h"
#include "machine/monitor.h"
#include "machine/ppi.h"
#include "machine/sound_counter.h"

namespace korvalith {

constexpr int32_t cyclesPerFrame = 160000;

constexpr uint16_t startSp = 01000;
constexpr uint16_t startPc = 0500;
constexpr uint16_t startPsw = 0740;

// Reaching this PC clears the RAM word at physical 017776.
constexpr uint16_t clearWordPc = 0210;
constexpr uint32_t clearedWordAddress = 017776;

// What the keys of a frame do to the machine, as the host decided from them.
enum class GuestKeys {
    scanMatrix,  // the keyboard matrix is rebuilt from the key snapshot
    holdMatrix,  // a host chord is held: the matrix keeps its rows
    systemReset, // both Ctrl keys: "System Reset..." and Reset, no instruction runs
};

// The host's part of a frame.
struct FrameInput {
    std::array<uint8_t, 256> keys{}; // the frame's key snapshot, by KeyIndex; keyDown = down
    GuestKeys guestKeys = GuestKeys::scanMatrix;
    MouseInput mouse;
    LocalTime localTime; // copied into the clock registers when the frame starts
};

enum class FrameEnd {
    budgetSpent, // the frame ran to its end
    monitorStop, // stopped at the console monitor's prompt, inside the frame
    systemReset, // the frame was a System Reset
};

struct FrameResult {
    FrameEnd end = FrameEnd::budgetSpent;
    // The picture is to be presented now. Only a frame run under the
    // monitor's 'r' command or a debugger run (g, t, n) is; 'e', 'f' and the
    // stopped commands run unpresented and unpaced.
    bool present = false;
};

struct FrameState {
    uint64_t elapsedUnits = 0; // time base of the sound counter, never reset
    bool inFrame = false;      // a frame stopped at the monitor is continued by the next runFrame
};

struct Machine final : Bus {
    explicit Machine(FILE* consoleStream) : console(consoleStream) {}
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void unrealizedInstruction(uint16_t code, uint16_t pc) override;

    Console console;
    Cpu cpu;
    std::unique_ptr<MemoryBlock> memory;
    MemoryMap map;
    std::unique_ptr<IoPage> io;
    SystemRegisters registers;
    InterruptController interrupts;
    Ppi ppi;
    SoundCounter sound;
    FrameState frame;
    MonitorState monitor;
    std::unique_ptr<FloppyController> floppy; // holds both drives' images
    std::array<DriveFile, 2> driveFiles;      // the files the images came from
    KeyboardMatrix keyboard;
    FusedPath fused;
    Attention attention; // the step loop's, derived anew whenever it may change
};

// The slots' way back to the machine that runs the processor.
inline Machine& machineOf(Cpu& cpu) { return busOwner<Machine>(cpu); }

// Allocates a machine with cleared memory, the start-up page tables and the
// processor bound to it, printing to `consoleStream` (null: a console that
// keeps its text for `take`). No file is read, the drives are not allocated
// and nothing is reset yet. Returns null when the memory cannot be allocated.
std::unique_ptr<Machine> createMachine(FILE* consoleStream);

// The floppy controller with both drives' images; false when it cannot be
// allocated.
bool allocateDrives(Machine& machine);

// The links a machine's record does not make by itself: the processor bound
// to the machine, the start-up page tables, and the drives (when allocated)
// printing to its console. createMachine and allocateDrives make them; a
// machine rebuilt in place on its old memory and drives makes them again here.
void connectMachineParts(Machine& machine);

struct MachineFiles {
    std::string romName = "PK11.rom";
    std::vector<std::string> imageNames; // drive 0, drive 1
    std::array<bool, 2> writable{};      // the drives whose writes go to their image files
    // A writable drive's copy of an image that is not the user's to change,
    // made at its first write (DriveFile::copyTo); empty: none.
    std::array<std::string, 2> copyOnWrite{};
    // A state to be loaded next gives the drives its disks: the lines of the
    // images loaded before it are left out, and the host names the state's.
    bool stateGivesDisks = false;
};

// The program's start-up of a created machine: the ROM, the drives with
// their images, the console's blank line, the monitor, Reset. Returns the
// fatal error's text when the machine cannot start.
std::optional<std::string> startMachine(Machine& machine, const MachineFiles& files);

// Handlers, processor set-up, drives, monitor state, the first prefetch and
// the sound counter's start. Memory, page tables, devices and events survive.
void resetMachine(Machine& machine);

// "System Reset...", then Reset: what both Ctrl keys do.
void systemReset(Machine& machine);

// A file dropped on the window: replaces drive 0's or drive 1's image, once
// the old image's writes are durable in its file.
void insertDiskImage(Machine& machine, int drive, const std::string& name);

// One frame, or the rest of a frame that stopped at the monitor's prompt.
// A new frame: the clock, the frame's budget and interrupt, the guest keys,
// the monitor check, the step loop, the end of the frame.
FrameResult runFrame(Machine& machine, const FrameInput& input);

// The whole memory block, for the picture: RAM from physical address 0 on.
std::span<const uint8_t> memoryBytes(const Machine& machine);

} // namespace korvalith
