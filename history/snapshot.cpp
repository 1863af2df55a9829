// Snapshots: the records copied, the pages compared with the snapshot
// before and shared where equal. The floppy's record holds both images, so
// its other fields go through their own field list (devices/floppy.h).
#include "history/snapshot.h"

#include <algorithm>
#include <cstring>

#include "storage/state_fields.h"

namespace korvalith {

namespace {

struct Area {
    uint8_t* bytes;
    size_t size;
};

// The three areas the pages cover, in their order.
std::array<Area, 3> areas(const Machine& m) {
    // The const is cast away because saving and restoring share this walk: takeSnapshot only reads
    // through the pointers, while restoreSnapshot writes through them.
    auto* block = reinterpret_cast<uint8_t*>(const_cast<MemoryBlock*>(m.memory.get()));
    return {Area{block, sizeof(MemoryBlock)}, Area{m.floppy->diskImages[0].data(), diskImageSize},
            Area{m.floppy->diskImages[1].data(), diskImageSize}};
}

// The index runs on from one area to the next, so a page's number depends on the order in areas(),
// and sameDiskImage counts on that order. An area of one and a half pages gives two visits, the
// second with half a page as its size.
template <class Visit>
void forEachPage(const Machine& m, Visit visit) {
    size_t index = 0;
    for (const Area& area : areas(m))
        for (size_t offset = 0; offset < area.size; offset += snapshotPageBytes, ++index)
            visit(index, area.bytes + offset, std::min(snapshotPageBytes, area.size - offset));
}

} // namespace

// Reads a whole page from `from`, whatever the area had left. The page keeps a reference to the
// tally, which must therefore outlive it.
SnapshotPage::SnapshotPage(PageTally& counts, const uint8_t* from) : tally(counts) {
    std::memcpy(bytes.data(), from, bytes.size());
    tally.bytes += sizeof(SnapshotPage);
    ++tally.pages;
}

// A page shared by several snapshots was counted once and is taken off only when the last of them
// lets it go, so dropping a checkpoint frees just the pages no other snapshot holds.
SnapshotPage::~SnapshotPage() {
    tally.bytes -= sizeof(SnapshotPage);
    --tally.pages;
}

Snapshot takeSnapshot(const Machine& m, const Snapshot* previous, PageTally& tally) {
    Snapshot s;
    s.cpu = m.cpu;
    s.map = m.map;
    s.registers = m.registers;
    s.interrupts = m.interrupts;
    s.ppi = m.ppi;
    s.sound = m.sound;
    s.keyboard = m.keyboard;
    s.frame = m.frame;
    s.command = m.command;
    s.fusedInstructions = m.fused.fusedInstructions;
    s.steppedInstructions = m.fused.steppedInstructions;
    StateWriter floppy(s.floppy);
    floppyFields(floppy, *m.floppy);
    s.pages.resize(snapshotPages);
    // A short last page of an area keeps zeros in its tail.
    forEachPage(m, [&](size_t index, const uint8_t* bytes, size_t size) {
        // `previous` must be a filled snapshot, since its pages are indexed without a check.
        const std::shared_ptr<const SnapshotPage>* before = previous ? &previous->pages[index] : nullptr;
        if (before && std::memcmp((*before)->bytes.data(), bytes, size) == 0) {
            s.pages[index] = *before;
            return;
        }
        uint8_t page[snapshotPageBytes] = {};
        std::memcpy(page, bytes, size);
        s.pages[index] = std::make_shared<const SnapshotPage>(tally, page);
    });
    return s;
}

void restoreSnapshot(const Snapshot& s, Machine& m) {
    // The slots and the bus stay the machine's own: a replay installs plain slots before it
    // restores, and the snapshot may have been taken with others.
    const BusSlots slots = m.cpu.slots;
    Bus* const bus = m.cpu.bus;
    m.cpu = s.cpu;
    m.cpu.slots = slots;
    m.cpu.bus = bus;
    // At a boundary the saved busOp may belong to the slots of that time, so the fetch is taken
    // from the present ones.
    if (s.cpu.atInstructionBoundary())
        m.cpu.busOp = m.cpu.slots.fetch;
    m.map = s.map;
    m.registers = s.registers;
    m.interrupts = s.interrupts;
    m.ppi = s.ppi;
    m.sound = s.sound;
    m.keyboard = s.keyboard;
    m.frame = s.frame;
    m.command = s.command;
    m.fused.fusedInstructions = s.fusedInstructions;
    m.fused.steppedInstructions = s.steppedInstructions;
    StateReader floppy(s.floppy);
    floppyFields(floppy, *m.floppy);
    // Copies only the area's own bytes, leaving out a short page's zero tail.
    forEachPage(m, [&](size_t index, const uint8_t* bytes, size_t size) {
        std::memcpy(const_cast<uint8_t*>(bytes), s.pages[index]->bytes.data(), size);
    });
    refreshAttention(m);
}

bool sameDiskImage(const Snapshot& s, const Machine& m, int drive) {
    const uint8_t* image = m.floppy->diskImages[drive].data();
    // Drive 0's pages follow the memory block's; drive 1's start diskImagePages later.
    const size_t first = memoryBlockPages + size_t(drive) * diskImagePages;
    for (size_t i = 0; i < diskImagePages; ++i)
        if (std::memcmp(s.pages[first + i]->bytes.data(), image + i * snapshotPageBytes, snapshotPageBytes) != 0)
            return false;
    return true;
}

} // namespace korvalith
