// The step loop's attention: one word that says whether an instruction
// boundary needs more than the next instruction, so that a boundary with
// nothing pending costs one test.
//
// The word is derived from the machine's state by `refreshAttention`, never
// kept by hand: whatever can make a boundary check act (an interrupt
// request, a PICMR that unmasks one, a HI-page event, a halt request, VIRQ
// with the priority bit clear, the trace, the monitor's commands, the
// debugger's breakpoints, watchpoints and runs, the watching slots, the
// fused path's switch) changes only
//   - outside the step loop (the frame's start, the host, the monitor's
//     prompt, a state load), and the loop refreshes the word when it is
//     entered;
//   - in an instruction or interrupt entry that the step machine runs (I/O
//     registers, the HI page, traps and returns, mtps, the watching
//     slots), after which the loop refreshes it;
//   - in the monitor's check, after which the loop refreshes it.
// The fused path changes none of these: it touches only registers, the
// condition codes of psw and plain memory.
#pragma once

#include <cstdint>

#include "machine/monitor_hook.h"

namespace korvalith {

struct Machine;

constexpr uint32_t attentionInterrupt = 1; // the interrupt check would act
constexpr uint32_t attentionTrace = 2;     // every boundary is traced
constexpr uint32_t attentionMonitor = 4;   // the monitor's whole check at every boundary
constexpr uint32_t attentionStepOnly = 8;  // no fused instruction: switched off, watching slots, other costs

// Beyond `word`, the monitor's plain 'r' is a compare: the boundary whose pc
// equals `monitorStopPc` is checked (noMonitorStop: none is).

struct Attention {
    uint32_t word = 0;
    uint32_t monitorStopPc = noMonitorStop;
};

// Derives the attention from the machine's state as it is now.
void refreshAttention(Machine& machine);

} // namespace korvalith
