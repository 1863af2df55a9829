// A snapshot: the whole machine as it stands between two runFrame calls,
// kept in memory to be put back. The memory block and the drives' images
// are held in pages of 4 KB that a snapshot shares with the one before it
// wherever the page has not changed, so that a snapshot costs what changed
// since the last one (and one compare of every page) rather than the
// machine's 5.8 MB. The records beside them are copied whole.
//
// A snapshot is no state file: it lives in this process only, it keeps the
// records as they are in memory (the processor's step pointers included),
// and it never touches a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/machine.h"

namespace korvalith {

constexpr size_t snapshotPageBytes = 4096;

// The pages' bytes in use, counted as pages are made and freed.
struct PageTally {
    uint64_t bytes = 0;
    uint64_t pages = 0;
};

struct SnapshotPage {
    SnapshotPage(PageTally& tally, const uint8_t* from);
    ~SnapshotPage();
    SnapshotPage(const SnapshotPage&) = delete;
    SnapshotPage& operator=(const SnapshotPage&) = delete;

    std::array<uint8_t, snapshotPageBytes> bytes;
    PageTally& tally;
};

struct Snapshot {
    Cpu cpu;
    MemoryMap map;
    SystemRegisters registers;
    InterruptController interrupts;
    Ppi ppi;
    SoundCounter sound;
    KeyboardMatrix keyboard;
    FrameState frame;
    MonitorCommand command;
    uint64_t fusedInstructions = 0;
    uint64_t steppedInstructions = 0;
    std::vector<uint8_t> floppy; // the controller's fields, without the images
    // The memory block's pages, then drive 0's, then drive 1's.
    std::vector<std::shared_ptr<const SnapshotPage>> pages;
};

// The pages of the memory block and of the two images.
constexpr size_t memoryBlockPages = (sizeof(MemoryBlock) + snapshotPageBytes - 1) / snapshotPageBytes;
constexpr size_t diskImagePages = (diskImageSize + snapshotPageBytes - 1) / snapshotPageBytes;
constexpr size_t snapshotPages = memoryBlockPages + 2 * diskImagePages;

// What a snapshot costs beside its pages.
constexpr size_t snapshotOverheadBytes = sizeof(Snapshot) + snapshotPages * sizeof(std::shared_ptr<SnapshotPage>);

// The machine as it stands; pages equal to those of `previous` (may be
// null) are shared with it, the others are copied and counted in `tally`.
Snapshot takeSnapshot(const Machine& machine, const Snapshot* previous, PageTally& tally);

// Puts the snapshot back into the machine. The bus slots stay those the
// machine has (the debugger's watching slots among them), as do the
// floppy's writable flags, the sectors its files still owe and its
// console: they are the session's.
void restoreSnapshot(const Snapshot& snapshot, Machine& machine);

// The drive's image of the snapshot is byte for byte the machine's.
bool sameDiskImage(const Snapshot& snapshot, const Machine& machine, int drive);

// The count of boundaries the machine has passed: instructions and interrupt
// entries, by the fused path and the step machine together. It rises by one
// from each boundary to the next, so it names every place the monitor can
// stop at.
inline uint64_t boundaryCount(const Machine& machine) {
    return machine.fused.fusedInstructions + machine.fused.steppedInstructions;
}

} // namespace korvalith
