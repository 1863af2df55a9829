/*
 * Prints the warning for an unrealized instruction, and derives the sound counter's time from the
 * budget left in the frame.
 */
#include "bus/board.h"

namespace korvalith {

namespace {

constexpr char unrealizedInstructionText[] = "Unrealized instruction 0x%.4X on PC = 0x%.4X\n";

} // namespace

void Board::unrealizedInstruction(uint16_t code, uint16_t pc) {
    console.print(unrealizedInstructionText, unsigned(code), unsigned(pc));
}

uint64_t timerNow(const Board& b) {
    // Unsigned wrap keeps an overrun right: costTick 1 and budget -5 give 160005.
    const uint32_t spent = static_cast<uint32_t>(b.cpu.costTick) * static_cast<uint32_t>(cyclesPerFrame) -
                           static_cast<uint32_t>(b.cpu.budget);
    return static_cast<uint64_t>(spent) + b.frame.elapsedUnits;
}

} // namespace korvalith
