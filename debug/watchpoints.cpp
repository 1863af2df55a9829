// The watching slots. Each one looks at the access before the plain slot
// makes it (where it lands, and for a write what was there), makes it, and
// then notes a hit against the watchpoints. Looking has no side effects: it
// reads the memory block directly, never an I/O register.
#include "debug/watchpoints.h"

#include "debug/monitor.h"
#include "machine/machine.h"

namespace korvalith {

namespace {

// Which data register a slot's value is in, and which page table it uses.
enum class Value { dataIn, dataOut };

struct Access {
    uint16_t busAddress;
    bool halt; // through HALT mode's map
    int64_t offset;
    uint16_t before;
};

bool covers(const Watchpoint& point, const Access& access) {
    if (point.physical())
        return access.offset >= 0 && access.offset < int64_t(ramBytes) &&
               (access.offset & ~int64_t(1)) == (point.where.value & ~1u);
    if ((point.where.value ^ access.busAddress) & 0177776u)
        return false;
    return point.where.space == AddressSpace::bare || (point.where.space == AddressSpace::halt) == access.halt;
}

// The access about to be made through `pages`, HALT mode's table when
// `halt`. Inlined into each watching slot, as every access runs through it.
template <bool Byte>
[[gnu::always_inline]] inline Access lookAtAccess(const Machine& m, const PagePointer* pages, bool halt) {
    const uint16_t a = m.cpu.address;
    const int64_t offset = accessOffset(Byte ? a : uint16_t(a & 0177776), pages);
    const uint16_t before = offset < 0 ? 0 : Byte ? peekBlockByte(m, offset) : peekBlockWord(m, offset);
    return {a, halt, offset, before};
}

bool sameWord(SpacedAddress a, SpacedAddress b) { return a.space == b.space && (a.value & ~1u) == (b.value & ~1u); }

// A hit, kept for the report; apart from the look at every access, which
// stays small.
[[gnu::noinline]] void noteHit(Watchpoints& w, const Watchpoint& point, const Access& access, bool write, bool byte,
                               uint16_t value) {
    if (w.hits.size() == maxWatchHits) {
        ++w.hitsDropped;
        return;
    }
    w.hits.push_back(WatchHit{point, write, byte, access.busAddress, access.halt, w.instructionPc, w.instructionHalt,
                              access.offset, access.before, byte ? uint16_t(value & 0377) : value});
}

void noteAccess(Machine& m, const Access& access, bool write, bool byte, uint16_t value) {
    Watchpoints& w = monitorOf(m).watchpoints;
    const uint8_t kind = write ? watchWrites : watchReads;
    for (const Watchpoint& point : w.points)
        if ((point.accesses & kind) && covers(point, access))
            noteHit(w, point, access, write, byte, value);
}

template <BusSlot Slot, bool Write, bool Byte, Value From, bool User = false>
void watching(Cpu& cpu);

// A read-modify-write's read half installs its write half; the watching one
// goes in its place.
template <BusSlot ReadHalf, BusSlot WriteHalf, bool Byte>
void watchingModify(Cpu& cpu) {
    watching<ReadHalf, false, Byte, Value::dataIn>(cpu);
    if (cpu.busOp == WriteHalf)
        cpu.busOp = &watching<WriteHalf, true, Byte, Value::dataIn>;
}

template <BusSlot Slot, bool Write, bool Byte, Value From, bool User>
void watching(Cpu& cpu) {
    Machine& m = machineOf(cpu);
    if (User && cpu.address >= ioPageStart) {
        Slot(cpu); // urd and uwr reach only memory: above it they only warn
        return;
    }
    const bool halt = !User && cpu.inHaltMode();
    const Access access = lookAtAccess<Byte>(m, User ? m.map.userPages : currentPageTable(m), halt);
    Slot(cpu);
    noteAccess(m, access, Write, Byte, From == Value::dataIn ? cpu.dataIn : cpu.dataOut);
}

void watchingFetch(Cpu& cpu) {
    Watchpoints& w = monitorOf(machineOf(cpu)).watchpoints;
    w.instructionPc = cpu.pc();
    w.instructionHalt = cpu.inHaltMode();
    fetchSlot(cpu);
}

} // namespace

int64_t accessOffset(uint16_t a, const PagePointer* pages) {
    if (a < ioPageStart)
        return pageTableOffset(pages, a);
    if (a < hiPageStart)
        return -1;
    return a & 07777;
}

bool setWatchpoint(Machine& m, const Watchpoint& point) {
    std::vector<Watchpoint>& points = monitorOf(m).watchpoints.points;
    for (Watchpoint& p : points) {
        if (!sameWord(p.where, point.where))
            continue;
        const bool changed = p.accesses != point.accesses;
        p = point;
        return changed;
    }
    points.push_back(point);
    monitorOf(m).watchpoints.hits.reserve(maxWatchHits);
    installWatchSlots(m);
    return true;
}

std::vector<SpacedAddress> clearWatchpoint(Machine& m, SpacedAddress where) {
    std::vector<Watchpoint>& points = monitorOf(m).watchpoints.points;
    const auto matches = [&](const Watchpoint& p) {
        if (where.space == AddressSpace::bare)
            return !p.physical() && (p.where.value & ~1u) == (where.value & ~1u);
        return sameWord(p.where, where);
    };
    std::vector<SpacedAddress> cleared;
    for (const Watchpoint& p : points)
        if (matches(p))
            cleared.push_back(p.where);
    if (!cleared.empty()) {
        std::erase_if(points, matches);
        installWatchSlots(m);
    }
    return cleared;
}

void installWatchSlots(Machine& m) {
    Cpu& cpu = m.cpu;
    const bool boundary = cpu.atInstructionBoundary();
    installBusSlots(cpu);
    if (!monitorOf(m).watchpoints.points.empty()) {
        BusSlots& s = cpu.slots;
        s.fetch = watchingFetch;
        s.readWord = watching<readWordSlot, false, false, Value::dataIn>;
        s.readWordSource = s.readWord;
        s.readWordMove = s.readWord;
        s.writeWord = watching<writeWordSlot, true, false, Value::dataOut>;
        s.rmwWord = watchingModify<rmwWordSlot, rmwWordWriteBack, false>;
        s.readByte = watching<readByteSlot, false, true, Value::dataIn>;
        s.readByteSource = s.readByte;
        s.rmwByte = watchingModify<rmwByteSlot, rmwByteWriteBack, true>;
        s.readWordUser = watching<readWordUserSlot, false, false, Value::dataIn, true>;
        s.writeWordUser = watching<writeWordUserSlot, true, false, Value::dataOut, true>;
    }
    if (boundary)
        cpu.busOp = cpu.slots.fetch;
}

} // namespace korvalith
