// Instruction costs in ticks over the eight addressing modes, and the worked
// examples. The mode tables use R1 (and R2 for a second memory operand) with
// pointers and index words laid out so every mode finds a real operand.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "tests/cpu/case_runner.h"

namespace korvalith {

namespace {

using ModeTicks = std::array<int, 8>;

// Modes 6 and 7 take an index word from the instruction stream, so the code needs one more word
// for each such operand.
bool hasIndexWord(unsigned mode) { return mode >= 6; }

// Runs one instruction at 01000 with R1 = 02000 and R2 = 04000, whose
// operands, pointers and index targets all exist.
int ticksOf(CaseTarget& processor, const std::vector<uint16_t>& code) {
    // For R1 the words at 02000, 01776 and 02100 all hold 03000, and for R2 the matching words
    // hold 05000. Whichever mode is used, the first memory access finds an even pointer that a
    // deferred mode can follow.
    for (uint16_t base : {02000, 04000}) {
        const uint16_t target = static_cast<uint16_t>(base + 01000);
        processor.poke(base, {target});                               // (Rn), (Rn)+, @(Rn)+
        processor.poke(static_cast<uint16_t>(base - 2), {target});    // -(Rn), @-(Rn)
        processor.poke(static_cast<uint16_t>(base + 0100), {target}); // X(Rn), @X(Rn)
    }
    processor.poke(004, {020004, 0}); // jmp and jsr to a register trap here
    processor.poke(codeAddress, code);
    Cpu& cpu = processor.cpu();
    cpu.r[1] = 02000;
    cpu.r[2] = 04000;
    cpu.psw = 0;
    // The code must already be in memory here, since startAt reads its first word ahead. Registers
    // other than R1, R2 and pc keep the values the target was made with, including the sp that jsr
    // pushes through.
    processor.startAt(codeAddress);
    return processor.runInstruction();
}

// The ticks of the code on every engine.
void expectTicks(const std::vector<uint16_t>& code, int ticks) {
    for (const CaseEngine& engine : caseEngines()) {
        SCOPED_TRACE(engine.name);
        // A new target for each measurement matters because the instruction may step R1 or
        // overwrite a pointer, which would change the operands of the next one.
        const std::unique_ptr<CaseTarget> target = engine.make();
        // A run that never reaches a boundary yields -1, which no expected cost equals, so it
        // fails here.
        EXPECT_EQ(ticksOf(*target, code), ticks);
        EXPECT_EQ(target->engineMissed(), "");
    }
}

// The ticks are for the whole instruction, indexed by addressing mode 0 to 7.
struct ClassRow {
    const char* name;
    uint16_t opcode; // operand field 0: the mode and R1 are OR-ed in
    ModeTicks ticks;
};

// The shift selects the operand field: 0 for the low six bits, 6 for the source field of a
// two-operand instruction. For mode 2 the field is 021, so mov with shift 6 becomes 010000 | 02100
// = 012100, which is mov (R1)+,R0. For mode 6 with shift 0, tst becomes 005761 followed by the
// index word 0100.
void checkOperandField(const std::vector<ClassRow>& rows, unsigned shift) {
    for (const ClassRow& row : rows) {
        for (unsigned mode = 0; mode < 8; ++mode) {
            SCOPED_TRACE(std::string(row.name) + " mode " + std::to_string(mode));
            std::vector<uint16_t> code = {static_cast<uint16_t>(row.opcode | ((mode << 3 | 1) << shift))};
            if (hasIndexWord(mode))
                code.push_back(0100);
            expectTicks(code, row.ticks[mode]);
        }
    }
}

// Modes 1, 2 and 4 cost the same. Modes 3, 5 and 7 each cost 12 more than modes 2, 4 and 6, for
// reading the pointer.
constexpr ModeTicks readOrWrite = {8, 20, 20, 32, 20, 32, 36, 48};
// An operand that is read and written back costs 6 more than readOrWrite in every memory mode and
// the same in mode 0.
constexpr ModeTicks modify = {8, 26, 26, 38, 26, 38, 42, 54};

// Word and byte forms can fall in different classes: clr is charged as a plain write but clrb as a
// modify. In mode 0 jmp and jsr have no address to go to, so their 80 is the cost of the trap. In
// the other modes jsr costs 12 more than jmp.
TEST(Costs, OneOperandClassesOverEveryMode) {
    checkOperandField(
        {
            {"tst", 005700, readOrWrite},
            {"tstb", 0105700, readOrWrite},
            {"mtps", 0106400, readOrWrite},
            {"clr", 005000, readOrWrite},
            {"sxt", 006700, readOrWrite},
            {"com", 005100, modify},
            {"inc", 005200, modify},
            {"neg", 005400, modify},
            {"adc", 005500, modify},
            {"ror", 006000, modify},
            {"asl", 006300, modify},
            {"swab", 000300, modify},
            {"clrb", 0105000, modify},
            {"incb", 0105200, modify},
            {"aslb", 0106300, modify},
            {"mfps", 0106700, modify},
            {"xor R0", 074000, modify},
            {"jmp", 000100, {80, 16, 16, 28, 16, 28, 32, 44}},
            {"jsr R5", 004500, {80, 28, 28, 40, 28, 40, 44, 56}},
        },
        0);
}

// Two-operand instructions cost 8 + source part + destination part.
constexpr ModeTicks sourcePart = {0, 12, 12, 24, 12, 24, 28, 40};
constexpr ModeTicks readPart = {0, 12, 12, 24, 12, 24, 28, 40};
constexpr ModeTicks writePart = {0, 12, 12, 24, 12, 24, 28, 40};
// Each memory mode is 6 above writePart, for example 34 against 28 in mode 6. Adding the base of 8
// gives the modify table above.
constexpr ModeTicks modifyPart = {0, 18, 18, 30, 18, 30, 34, 46};

// Adds the base to every mode at compile time, so plus(96, sourcePart) runs from 96 in mode 0 to
// 40 + 96 = 136 in mode 7.
constexpr ModeTicks plus(int base, const ModeTicks& part) {
    ModeTicks total{};
    for (unsigned mode = 0; mode < 8; ++mode)
        total[mode] = base + part[mode];
    return total;
}

// The other operand is always a register, so only the source part varies. The second table uses
// shift 0 because mul, div, ash and ashc hold their source in the low six bits. The shift counts
// stay 0 because a count is the low six bits of the source, and those are clear in both R1 = 02000
// and the stored pointer 03000.
TEST(Costs, SourcePartOverEveryMode) {
    checkOperandField(
        {
            {"mov src,R0", 010000, plus(8, sourcePart)},
            {"cmp src,R0", 020000, plus(8, sourcePart)},
            {"bit src,R0", 030000, plus(8, sourcePart)},
            {"add src,R0", 060000, plus(8, sourcePart)},
            {"sub src,R0", 0160000, plus(8, sourcePart)},
            {"movb src,R0", 0110000, plus(8, sourcePart)},
            {"bisb src,R0", 0150000, plus(8, sourcePart)},
        },
        6);
    // mul 96, div 120, ash and ashc by 0 ticks 24, plus the source part.
    checkOperandField(
        {
            {"mul src,R0", 070000, plus(96, sourcePart)},
            {"div src,R4", 071400, plus(120, sourcePart)},
            {"ash src,R4", 072400, plus(24, sourcePart)},
            {"ashc src,R4", 073400, plus(24, sourcePart)},
        },
        0);
}

// The source field stays 0, meaning R0 in mode 0, so the source part adds nothing. A word mov is
// charged as a write, while movb is charged as a modify.
TEST(Costs, DestinationPartsOverEveryMode) {
    checkOperandField(
        {
            {"cmp R0,dst", 020000, plus(8, readPart)},
            {"bit R0,dst", 030000, plus(8, readPart)},
            {"cmpb R0,dst", 0120000, plus(8, readPart)},
            {"bitb R0,dst", 0130000, plus(8, readPart)},
            {"mov R0,dst", 010000, plus(8, writePart)},
            {"bic R0,dst", 040000, plus(8, modifyPart)},
            {"bis R0,dst", 050000, plus(8, modifyPart)},
            {"add R0,dst", 060000, plus(8, modifyPart)},
            {"sub R0,dst", 0160000, plus(8, modifyPart)},
            {"bicb R0,dst", 0140000, plus(8, modifyPart)},
            {"bisb R0,dst", 0150000, plus(8, modifyPart)},
            {"movb R0,dst", 0110000, plus(8, modifyPart)},
        },
        0);
}

// Every pair of memory modes: the parts add up, and a word mov between two
// memory operands costs 2 more.
TEST(Costs, MemoryToMemoryPairs) {
    // The reference is to one of the constexpr tables above, which live for the whole program.
    struct PairRow {
        const char* name;
        uint16_t opcode;
        const ModeTicks& destination;
        int extra;
    };
    const PairRow rows[] = {
        {"mov", 010000, writePart, 2},
        {"movb", 0110000, modifyPart, 0},
        {"cmp", 020000, readPart, 0},
        {"add", 060000, modifyPart, 0},
    };
    for (const PairRow& row : rows) {
        // Both loops start at 1 to leave out register operands, giving 49 mode pairs for each row.
        for (unsigned source = 1; source < 8; ++source) {
            for (unsigned destination = 1; destination < 8; ++destination) {
                SCOPED_TRACE(std::string(row.name) + " source mode " + std::to_string(source) + " destination mode " +
                             std::to_string(destination));
                // The source uses R1 and the destination R2, so stepping one pointer cannot
                // disturb the other. With mode 6 on both sides mov becomes 016162, followed by the
                // source's index word and then the destination's, the order in which the processor
                // takes them. That case costs 8 + 28 + 28 + 2 = 66.
                std::vector<uint16_t> code = {
                    static_cast<uint16_t>(row.opcode | (source << 3 | 1) << 6 | (destination << 3 | 2))};
                if (hasIndexWord(source))
                    code.push_back(0100);
                if (hasIndexWord(destination))
                    code.push_back(0100);
                expectTicks(code, 8 + sourcePart[source] + row.destination[destination] + row.extra);
            }
        }
    }
}

// Operands taken through pc cost more than the mode tables say: tst of an immediate takes 24,
// where tst (R1)+ takes 20. The indexed add follows the tables, 8 + 40 + 46 = 94: it reads 5
// through 02100 and 03000, then 7 through 02200 and 03002, and stores 014. Writing R7 adds 8 to
// the register-only cost of 8. In the flags, 010 is N, 004 is Z and 012 is N with V, as when inc
// takes 077777 to 0100000.
TEST(Costs, WorkedExamples) {
    runCases({
        {"mov #5,R0 ends on the prefetched next instruction", {012700, 5}, 0, {}, {}, 0, {{0, 5}}, {}, 24},
        {"tst of an immediate", {005727, 0100000}, 0, {}, {}, 010, {}, {}, 24},
        {"tstb of an immediate steps pc by 2", {0105727, 0200}, 0, {}, {}, 010, {}, {}, 24},
        {"inc of an immediate modifies the word and refills",
         {005227, 077777},
         0,
         {},
         {},
         012,
         {},
         {{01002, 0100000}},
         34},
        {"mov #imm,@#address", {012737, 5, 02000}, 0, {}, {}, 0, {}, {{02000, 5}}, 54},
        {"mov (R2),(R3)", {011213}, 0, {{2, 02000}, {3, 02002}}, {{02000, 7}}, 0, {}, {{02002, 7}}, 34},
        {"add @X(R2),@X(R3)",
         {067273, 0100, 0200},
         0,
         {{2, 02000}, {3, 02000}},
         {{02100, 03000}, {03000, 5}, {02200, 03002}, {03002, 7}},
         0,
         {},
         {{03002, 014}},
         94},
        {"cmpb R2,(R3)", {0120213}, 0, {{3, 02000}}, {{02000, 0}}, 004, {}, {}, 20},
        {"mov R1,R7 pays the refill", {010107}, 0, {{1, 04000}}, {}, 0, {{7, 04000}}, {}, 16},
        {"add R1,R7 pays the refill", {060107}, 0, {{1, 2}}, {}, 0, {{7, 01004}}, {}, 16},
    });
}

} // namespace

} // namespace korvalith
