// The fused path: a second, fast form of the common instructions, run whole
// in one call at an instruction boundary instead of bus cycle by bus cycle.
//
// It offers exactly what the step machine (cpu/ with the slots of
// bus/memory_map.cpp) would do with the same instruction: the same bus
// accesses in the same order (the fetch's read-ahead, prefetch hits, index
// and pointer reads, the read-modify-write read without a hit test, the
// write's invalidation of the prefetch, the refill), the same charges, the
// same registers, psw, prefetch, latches and memory at the end. Only an
// instruction boundary can observe the budget, so charging the whole chain
// in one call is exact as long as nothing else sees the passes in between.
//
// It runs an instruction only when every access of it is plain memory or a
// register of the I/O page whose handler reaches no further than its own
// record (bus/io_page.h IoReach), made through that handler:
//   - every data address below 0160000, through the current mode's pages,
//     or such a register (no other register, no HI page with its event);
//   - the program counter below 0160000 whenever the chain reads ahead at
//     it (above, the step machine warns);
//   - no pass of the instruction starts with pc at 0210 (the step loop
//     clears a RAM word there); an instruction starts only at a pc from
//     0214 to 0157770, so that every pass before a jump is clear of both;
//   - no store to HALT pages 0 and 1, the ROM (the step machine warns);
// and only for the double- and single-operand instructions (byte and word,
// every mode), the branches, sob, jsr, rts, the flag codes, sxt, mfps, mul,
// div, ash, ashc, xor, urd, uwr, start and step (a batch ends after a start
// or step, which switches the mode). Everything else (traps, rti, the other
// HALT-mode instructions, mtps, mark, unrealized codes) and every
// instruction that meets anything else is left to the step machine,
// untouched: an instruction is tried on the processor itself and put back
// as it was when it cannot finish, which it always finds out before its one
// store and before any register read that changes its record.
//
// Instructions are decoded once: a batch runs them from translated blocks
// (machine/translated_code.h) as threaded code, and decodes them itself only
// while the monitor watches for a stop pc in the window or translation is
// switched off; either way each instruction is the same handler's.
//
// The caller decides the rest: the path is for the plain slots and the
// PK-11/16's cost table only (the debugger's watching slots see every
// access) and for a step loop that has made its boundary checks at the first
// boundary.
#pragma once

#include <cstdint>

namespace korvalith {

struct Machine;

// The switch and the tally, kept in the machine record.
struct FusedPath {
    // Off: every instruction runs on the step machine (the lockstep test
    // runs one machine each way).
    bool enabled = true;
    uint64_t fusedInstructions = 0;   // instructions the fused path ran
    uint64_t steppedInstructions = 0; // boundaries the step machine reached (interrupt entries too)
    // For the tests: the I/O-page handlers the fused path called, and the
    // starts it ran.
    uint64_t registerAccesses = 0;
    uint64_t modeSwitches = 0;
};

// What a batch did: whether it ran any instruction (none: nothing changed),
// whether it ended at one it found to be for the step machine, which the
// caller then leaves to the step machine instead of trying it again, and
// whether it ended after a start, which switched the mode (the caller
// derives the attention again, as after a step-machine instruction).
struct FusedBatch {
    bool ran = false;
    bool refusedNext = false;
    bool modeSwitched = false;
};

// Runs instructions from the boundary the processor stands at, as long as
// they are plain and their boundaries need none of the step loop's checks
// (machine/attention.h: with any attention but the fused path's switch, one
// instruction; the budget spent, pc at 0210 or at the monitor's stop pc, a
// zero read ahead end the batch too).
FusedBatch runFusedInstructions(Machine& machine);

// Whether the fused path has a handler of its own for the instruction
// `code` (it may still leave it to the step machine for its operands); every
// other code it leaves to the step machine at once.
bool fusedPathRuns(uint16_t code);

} // namespace korvalith
