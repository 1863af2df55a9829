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

#include "base/result.h"
#include "bus/board.h"
#include "machine/attention.h"
#include "machine/fast_path.h"
#include "machine/monitor_hook.h"

namespace korvalith {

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

// The board and what its frame loop keeps.
struct Machine final : Board {
    explicit Machine(FILE* consoleStream) : Board(consoleStream) {}

    MonitorCommand command;
    // The console monitor, when one watches the machine (the program's
    // does; a machine built for a test or a fuzzer runs without one).
    std::unique_ptr<MonitorHook> monitor;
    FusedPath fused;
    Attention attention; // the step loop's, derived anew whenever it may change
};

// The slots' way back to the machine that runs the processor.
inline Machine& machineOf(Cpu& cpu) { return busOwner<Machine>(cpu); }

// Allocates a machine with cleared memory and idle drives with zeroed
// images, the start-up page tables and the processor bound to it, printing
// to `consoleStream` (null: a console that keeps its text for `take`). No
// file is read and nothing is reset yet. Returns null when the memory cannot
// be allocated.
std::unique_ptr<Machine> createMachine(FILE* consoleStream);

// The links a machine's record does not make by itself: the processor bound
// to the machine, the start-up page tables, and the drives printing to its
// console. createMachine makes them; a machine rebuilt in place on its old
// memory and drives makes them again here.
void connectMachineParts(Machine& machine);

// The program's start-up of a created machine: the ROM, with the line that
// names it, then Reset. The failure's text is the fatal error's. The
// drives' images come from their files (storage/disk_drives.h).
Status startMachine(Machine& machine, const std::string& romName);

// Handlers, processor set-up, drives, the monitor's command, the first
// prefetch and the sound counter's start. Memory, page tables, devices and events survive.
void resetMachine(Machine& machine);

// "System Reset...", then Reset: what both Ctrl keys do.
void systemReset(Machine& machine);

// One frame, or the rest of a frame that stopped at the monitor's prompt.
// A new frame: the clock, the frame's budget and interrupt, the guest keys,
// the monitor check, the step loop, the end of the frame.
FrameResult runFrame(Machine& machine, const FrameInput& input);

// The whole memory block, for the picture: RAM from physical address 0 on.
std::span<const uint8_t> memoryBytes(const Machine& machine);

} // namespace korvalith
