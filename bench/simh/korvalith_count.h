// The exact instruction count of korvalith's run of a loop ROM, from the
// machine library: the process the benchmark times runs the same ROM for
// the same frames and the machine is deterministic, so the library's run
// executes the same instructions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/simh/loop_program.h"

namespace korvalith {

// The console of the library's runs: nothing they print is wanted.
struct NullConsole {
    FILE* file = std::fopen("/dev/null", "w");
    ~NullConsole() {
        if (file)
            std::fclose(file);
    }
};

struct KorvalithCount {
    uint64_t instructions = 0;
    std::string error; // the loop ran out or left its instructions
};

// Runs `frames` frames of the loop's ROM as the program starts it (monitor
// on, default drives) and counts from the state at the end.
KorvalithCount countKorvalithRun(const LoopProgram& program, uint32_t frames);

// The count of a state the program saved (--save-state) after its run, to
// show that the timed process ran what the library counted.
KorvalithCount countSavedState(const LoopProgram& program, const std::string& statePath);

// Single-steps the ROM through the monitor for at least `instructions`
// instructions and compares the count read from the state at every stop
// with the stops counted; the error's text names the first stop that
// disagrees.
std::string checkCountByStepping(const LoopProgram& program, uint64_t instructions);

} // namespace korvalith
