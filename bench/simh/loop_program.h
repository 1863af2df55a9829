// One benchmark loop as both emulators run it: the assembled image, where
// its instructions are, and the exact number of instructions a run has
// executed when it stands at a given pc with given registers.
//
// The loops share one shape, which the count relies on:
//   start .. outer   set-up, run once
//   outer .. loop    the head of a pass
//   loop .. tail     the inner loop, ITERATIONS times round; COUNTER is the
//                    instruction in it that decrements r0
//   tail             sob r5, outer: PASSES passes
//   done             halt
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvalith {

struct LoopProgram {
    std::string name;            // "tight", "mixed"
    std::string romPath;         // the image pdp11asm built, as korvalith reads it
    std::vector<uint8_t> image;  // the ROM's bytes from address 0
    std::vector<uint16_t> setup; // instruction addresses of each segment, in order
    std::vector<uint16_t> head;
    std::vector<uint16_t> body;
    size_t counterIndex = 0; // the body's instruction that decrements r0
    uint16_t start = 0;
    uint16_t tail = 0;
    uint16_t done = 0;
    uint16_t passesAddress = 0; // the immediate word of `mov #passes, r5`
    uint32_t iterations = 0;    // of the inner loop, 1-65536

    uint16_t word(uint16_t address) const;
    uint32_t passes() const; // as assembled, 1-65536
    uint64_t instructionsPerPass() const { return head.size() + body.size() * iterations + 1; }
    // The instructions up to and including the halt of a run of `passes`.
    uint64_t instructionsToHalt(uint32_t passes) const;
};

// Reads the image at `romPath` and assembles `sourcePath` again for its
// symbols and instruction addresses; the error's text names the file and
// what is wrong with it.
struct LoopLoad {
    std::optional<LoopProgram> program;
    std::string error;
};
LoopLoad loadLoopProgram(const std::string& name, const std::string& sourcePath, const std::string& romPath);

// The registers the count reads, at an instruction boundary.
struct LoopState {
    uint16_t pc = 0;
    uint16_t r0 = 0;
    uint16_t r5 = 0;
};

// The instructions a run that started at `start` with `passes` passes has
// executed when it stands at `state` (the halt not counted: it has not run);
// nullopt when the pc is outside the loop's instructions.
std::optional<uint64_t> instructionsExecuted(const LoopProgram& program, uint32_t passes, const LoopState& state);

} // namespace korvalith
