// Runs one instruction from a table row on every engine the test program
// links and checks every register, the PSW, the listed memory words, the
// unrealized-instruction reports and the ticks. A failing row names itself
// and its engine.
//
// test_cpu runs the rows on the tests' flat bus (tests/cpu/test_bus.h);
// test_engines runs the same tables on the machine with each of its
// engines: the step machine, the fused path decoding every instruction and
// its translated code (tests/machine/machine_engines.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvalith {

class Cpu;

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

struct UnrealizedReport {
    uint16_t code;
    uint16_t pc;
    bool operator==(const UnrealizedReport&) const = default;
};

// One row's processor and memory, fresh for the row.
class CaseTarget {
public:
    virtual ~CaseTarget() = default;
    virtual Cpu& cpu() = 0;
    // Words at consecutive word addresses, as either processor mode sees
    // the addresses below 020000.
    virtual void poke(uint16_t address, const std::vector<uint16_t>& words) = 0;
    // The word at an address, as the processor's mode sees it now.
    virtual uint16_t peek(uint16_t address) = 0;
    // Moves pc and reads the word there ahead, as the machine's start-up does.
    virtual void startAt(uint16_t pc) = 0;
    // One whole instruction from the boundary the processor stands at: its
    // ticks, or -1 when no boundary came within a generous number of passes.
    virtual int runInstruction() = 0;
    // The unrealized-instruction reports of the instruction, and anything
    // else its bus reported (a machine's console text): nothing, for a row.
    virtual std::vector<UnrealizedReport> unrealized() = 0;
    virtual std::string otherOutput() = 0;
    // Empty, or why the engine under test left to another engine an
    // instruction it should have run itself.
    virtual std::string engineMissed() = 0;
};

struct CaseEngine {
    const char* name;
    std::unique_ptr<CaseTarget> (*make)();
};

// The engines the rows run on: defined by the engine file the test program
// links.
const std::vector<CaseEngine>& caseEngines();

void runCase(const InstructionCase& row);
void runCases(const std::vector<InstructionCase>& rows);

} // namespace korvalith
