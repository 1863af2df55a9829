/*
 * Each row goes to every engine in caseEngines() on a freshly made target, so no state carries
 * over between rows or engines. The row is laid out in memory and registers, one instruction runs,
 * and the full result is compared. A single expected array serves first as the starting registers
 * and then, after the row's changes, as the wanted result. Checks are non-fatal, so one run
 * reports every mismatch.
 */
#include "tests/cpu/case_runner.h"

#include <gtest/gtest.h>

#include "cpu/cpu.h"

namespace korvalith {

namespace {

void runCaseOn(const InstructionCase& row, CaseTarget& target) {
    Cpu& cpu = target.cpu();
    // Each vector leads to its own address and PSW, so the result shows which one was taken: a
    // trap through 030 ends with pc 020030 and psw 030.
    for (uint16_t vector : {004, 010, 014, 020, 030, 034, 0170, 0274})
        target.poke(vector, {static_cast<uint16_t>(020000 + vector), vector});
    for (const MemoryWord& word : row.memory)
        target.poke(word.address, {word.value});
    target.poke(codeAddress, row.code);

    uint16_t expected[8] = {0, 0, 0, 0, 0, 0, 0700, 0};
    for (const RegisterValue& reg : row.registers)
        expected[reg.reg] = reg.value;
    for (unsigned n = 0; n < 8; ++n)
        cpu.r[n] = expected[n];
    cpu.psw = row.psw;
    // This comes after the code is stored because it reads the first word ahead. It also replaces
    // the 0 just loaded into R7.
    target.startAt(codeAddress);

    // A two-word instruction gives 01000 + 4 = 01004. This is set before registersAfter is applied
    // so that a jump or trap row can replace it.
    expected[7] = static_cast<uint16_t>(codeAddress + 2 * row.code.size());
    for (const RegisterValue& reg : row.registersAfter)
        expected[reg.reg] = reg.value;

    const int ticks = target.runInstruction();

    for (unsigned n = 0; n < 8; ++n)
        EXPECT_EQ(cpu.r[n], expected[n]) << "R" << n << " (octal " << std::oct << cpu.r[n] << ", expected "
                                         << expected[n] << ")";
    EXPECT_EQ(cpu.psw, row.pswAfter) << "psw (octal " << std::oct << cpu.psw << ", expected " << row.pswAfter << ")";
    for (const MemoryWord& word : row.memoryAfter)
        EXPECT_EQ(target.peek(word.address), word.value) << "word at " << std::oct << word.address << " is "
                                                         << target.peek(word.address) << ", expected " << word.value;
    EXPECT_EQ(ticks, row.ticks) << "ticks";
    std::vector<UnrealizedReport> reports;
    for (uint16_t code : row.unrealized)
        reports.push_back({code, codeAddress});
    EXPECT_EQ(target.unrealized(), reports) << "unrealized-instruction reports";
    EXPECT_EQ(target.otherOutput(), "");
    EXPECT_EQ(target.engineMissed(), "");
    // Between instructions the prefetch holds the word at pc.
    EXPECT_EQ(cpu.prefetchAddress, cpu.pc()) << "prefetch address";
}

} // namespace

void runCase(const InstructionCase& row) {
    SCOPED_TRACE(row.name);
    for (const CaseEngine& engine : caseEngines()) {
        SCOPED_TRACE(engine.name);
        runCaseOn(row, *engine.make());
    }
}

void runCases(const std::vector<InstructionCase>& rows) {
    for (const InstructionCase& row : rows)
        runCase(row);
}

} // namespace korvalith
