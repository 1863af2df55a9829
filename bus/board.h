// The PK-11/16's board: the processor and everything its bus reaches, in
// one record. The bus slots (bus/memory_map.cpp) and the I/O page's
// register handlers (bus/io_page.cpp) work on it; the devices keep records
// of their own inside it and never see it.
//
// The machine (machine/machine.h) is the board and the state of its frame
// loop; the board knows nothing of the machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/console.h"
#include "bus/io_page.h"
#include "bus/memory_map.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "devices/floppy.h"
#include "devices/interrupt_controller.h"
#include "devices/keyboard.h"
#include "devices/ppi.h"
#include "devices/sound_counter.h"

namespace korvalith {

constexpr int32_t cyclesPerFrame = 160000;

// The processor's time across frames, as the sound counter runs against it.
struct FrameState {
    uint64_t elapsedUnits = 0; // budget units of every frame before this one, never reset
    bool inFrame = false;      // a frame stopped at the monitor is continued by the next runFrame
};

// The fields a saved state holds, in its order. `a` is the state's reader
// or writer (storage/state_fields.h); `F` is the record, const for a save.
template <class A, class F>
void frameFields(A& a, F& frame) {
    a.u64(frame.elapsedUnits);
    a.flag(frame.inFrame);
}

struct Board : Bus {
    // The memory block, the I/O page's tables and the floppy controller with
    // both drives' images are allocated by the caller (createMachine), which
    // can refuse a machine it cannot allocate.
    explicit Board(FILE* consoleStream) : console(consoleStream) {}
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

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
    std::unique_ptr<FloppyController> floppy; // holds both drives' images
    KeyboardMatrix keyboard;
    FrameState frame;
};

// The slots' way back to the board the processor runs on.
inline Board& boardOf(Cpu& cpu) { return busOwner<Board>(cpu); }

// The time base the sound counter runs against, in budget units: the time
// spent in this frame on top of the units of all frames before it.
uint64_t timerNow(const Board& board);

} // namespace korvalith
