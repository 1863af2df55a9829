// The same loop for SIMH's pdp11: a command script that deposits the
// loop's words on an unmapped 11/73 and runs it to its halt, and the
// reading of what SIMH printed at the halt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bench/simh/loop_program.h"

namespace korvalith {

// Deposits start..done with `passes` (1-65535) in the pass count's word,
// runs from start with the priority at 7 and, at the halt, examines r0, r5
// and pc and shows the simulated time, which SIMH counts in instructions.
std::string simhScript(const LoopProgram& program, uint16_t passes);

struct SimhHalt {
    uint16_t r0 = 0;
    uint16_t r5 = 0;
    uint16_t pc = 0;
    uint64_t instructions = 0; // SIMH's "Time:"
};

// Nullopt when the output lacks the halt or one of the values.
std::optional<SimhHalt> readSimhHalt(const std::string& output);

} // namespace korvalith
