/*
 * Runs each row on a fresh TestBus: it fills memory and registers, runs to the next instruction
 * boundary and compares the machine with the row. The expected registers start as a copy of the
 * loaded ones, so a register the row leaves out is checked for being unchanged. Memory is filled
 * with the vectors first, then the row's words, then the code, so a later store wins where
 * addresses meet.
 */
#include "tests/cpu/case_runner.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/cpu/test_bus.h"

namespace korvalith {

void runCase(const InstructionCase& row) {
    SCOPED_TRACE(row.name);
    auto bus = std::make_unique<TestBus>();
    Cpu& cpu = bus->cpu;
    for (uint16_t vector : {004, 010, 014, 020, 030, 034, 0170, 0274})
        bus->poke(vector, {static_cast<uint16_t>(020000 + vector), vector});
    for (const MemoryWord& word : row.memory)
        bus->poke(word.address, {word.value});
    bus->poke(codeAddress, row.code);

    uint16_t expected[8] = {0, 0, 0, 0, 0, 0, 0700, 0};
    for (const RegisterValue& reg : row.registers)
        expected[reg.reg] = reg.value;
    // This also puts 0 in pc, so startAt has to come after it.
    for (unsigned n = 0; n < 8; ++n)
        cpu.r[n] = expected[n];
    cpu.psw = row.psw;
    bus->startAt(codeAddress);

    // The starting value of pc gives way to the address past the code: two words at 01000 end at
    // 01004. registersAfter is applied last so that a jump can override it.
    expected[7] = static_cast<uint16_t>(codeAddress + 2 * row.code.size());
    for (const RegisterValue& reg : row.registersAfter)
        expected[reg.reg] = reg.value;

    const int ticks = bus->runToBoundary();

    for (unsigned n = 0; n < 8; ++n)
        EXPECT_EQ(cpu.r[n], expected[n]) << "R" << n << " (octal " << std::oct << cpu.r[n] << ", expected "
                                         << expected[n] << ")";
    EXPECT_EQ(cpu.psw, row.pswAfter) << "psw (octal " << std::oct << cpu.psw << ", expected " << row.pswAfter << ")";
    for (const MemoryWord& word : row.memoryAfter)
        EXPECT_EQ(bus->peek(word.address), word.value) << "word at " << std::oct << word.address << " is "
                                                       << bus->peek(word.address) << ", expected " << word.value;
    EXPECT_EQ(ticks, row.ticks) << "ticks";
    std::vector<TestBus::Unrealized> reports;
    for (uint16_t code : row.unrealized)
        reports.push_back({code, codeAddress});
    // Comparing whole vectors makes a surplus report fail as well as a lacking one.
    EXPECT_EQ(bus->unrealized, reports) << "unrealized-instruction reports";
    // Between instructions the prefetch holds the word at pc.
    EXPECT_EQ(cpu.prefetchAddress, cpu.pc()) << "prefetch address";
}

void runCases(const std::vector<InstructionCase>& rows) {
    for (const InstructionCase& row : rows)
        runCase(row);
}

} // namespace korvalith
