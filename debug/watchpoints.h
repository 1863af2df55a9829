// The debugger's watchpoints: the monitor stops after an instruction that
// read or wrote a watched address, and shows the access.
//
// A watchpoint watches a bus address (what the processor puts on the bus,
// in either mode or only in the mode its space names, I/O-page registers
// and the HI page included) or a physical RAM address (whichever page or
// mode reaches it). A HALT-mode access to USER space (urd, uwr) is an
// access of USER mode. It covers the
// word its address lies in: a word access there, or a byte access to either
// of its bytes, is a hit. Instruction fetches are not data accesses and are
// never hits; the operand words an instruction reads after it (immediates,
// index words) are.
//
// While no watchpoint is set the processor runs on the plain bus slots and
// pays nothing. Setting one installs watching slots in their place: each
// makes the plain slot's access and then notes a hit, so the processor's
// cycles and the machine's state are the same as without them.
#pragma once

#include <cstdint>
#include <vector>

#include "bus/memory_map.h"
#include "debug/debugger_words.h"

namespace korvalith {

struct Machine;

constexpr uint8_t watchReads = 1;
constexpr uint8_t watchWrites = 2;

struct Watchpoint {
    SpacedAddress where;            // a 16-bit bus address (bare, user or halt), or a physical RAM address
    uint8_t accesses = watchWrites; // watchReads, watchWrites or both
    bool physical() const { return where.space == AddressSpace::physical; }
};

// One access to a watched address, kept until the monitor reports it at the
// next instruction boundary.
struct WatchHit {
    Watchpoint point;
    bool write = false;
    bool byte = false;
    uint16_t busAddress = 0;
    bool haltAccess = false;    // made through HALT mode's map
    uint16_t instructionPc = 0; // where the instruction that made it was fetched
    bool instructionHalt = false;
    int64_t blockOffset = -1; // its byte or word in the memory block; -1: an I/O register
    uint16_t before = 0;      // a memory write: what was there before
    uint16_t value = 0;       // a read: what was read; an I/O write: what was written
};

struct Watchpoints {
    std::vector<Watchpoint> points;
    std::vector<WatchHit> hits; // at most maxWatchHits since the last report
    uint32_t hitsDropped = 0;   // beyond those
    uint16_t instructionPc = 0; // of the instruction being run, noted at its fetch
    bool instructionHalt = false;
};

constexpr size_t maxWatchHits = 8;

// Adds the watchpoint, or changes the accesses of the one already on that
// address and space; false when it was already there with those accesses.
bool setWatchpoint(Machine& machine, const Watchpoint& point);
// Removes the watchpoint on that word and space (a bare bus address: those
// of every mode on it); the addresses of those removed.
std::vector<SpacedAddress> clearWatchpoint(Machine& machine, SpacedAddress where);

// The watching slots while any watchpoint is set, the plain ones otherwise.
// Called at an instruction boundary (at the prompt, and by Reset).
void installWatchSlots(Machine& machine);

// Where a data access at bus address `a` lands in the memory block: through
// `pages` below 0160000, the RAM of the HI page from 0170000; -1 for the
// I/O page.
int64_t accessOffset(uint16_t a, const PagePointer* pages);

} // namespace korvalith
