// Runs one instruction from a table row on the test bus and checks every
// register, the PSW, the listed memory words, the unrealized-instruction
// reports and the ticks. A failing row names itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvalith {

struct RegisterValue {
    unsigned reg;
    uint16_t value;
};

struct MemoryWord {
    uint16_t address;
    uint16_t value;
};

// The code is placed at codeAddress and pc starts there. Registers not given
// start at 0, except sp at 0700. Before the row's own memory is stored, each
// vector V of 004, 010, 014, 020, 030, 034, 0170 and 0274 holds 020000 + V
// as its PC and V as its PSW. After the instruction every register must be
// as before unless registersAfter says otherwise; pc must be just past the
// code unless registersAfter gives it.
struct InstructionCase {
    const char* name;
    std::vector<uint16_t> code;
    uint16_t psw;
    std::vector<RegisterValue> registers;
    std::vector<MemoryWord> memory;
    uint16_t pswAfter;
    std::vector<RegisterValue> registersAfter;
    std::vector<MemoryWord> memoryAfter;
    int ticks;
    // Codes the core reported as unrealized, each at codeAddress.
    std::vector<uint16_t> unrealized = {};
};

constexpr uint16_t codeAddress = 01000;

void runCase(const InstructionCase& row);
void runCases(const std::vector<InstructionCase>& rows);

} // namespace korvalith
