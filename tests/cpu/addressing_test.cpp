// Register side effects of the addressing modes and the coherence of the
// prefetched word with writes into the instruction stream.
#include <gtest/gtest.h>

#include <memory>

#include "tests/cpu/case_runner.h"
#include "tests/cpu/test_bus.h"

namespace {

TEST(Addressing, RegisterSideEffects) {
    runCases({
        {"movb R2,(R2)+ steps R2 by 1", {0110222}, 0, {{2, 02001}}, {{02000, 0}}, 0, {{2, 02002}},
         {{02000, 0000400}}, 26},
        {"movb R2,-(R2) steps R2 by 1", {0110242}, 0, {{2, 02001}}, {{02000, 0177777}}, 0, {{2, 02000}},
         {{02000, 0177401}}, 26},
        {"movb R2,(R6)+ steps sp by 2", {0110226}, 0, {{2, 0123}}, {{0700, 0177777}}, 0, {{6, 0702}},
         {{0700, 0177523}}, 26},
        {"tstb -(R6) steps sp by 2", {0105746}, 0, {}, {{0676, 0200}}, 010, {{6, 0676}}, {}, 20},
        {"tstb (R7)+ steps pc by 2", {0105727, 0377}, 0, {}, {}, 010, {}, {}, 24},
        {"mov R7,X(R7) stores pc before the index word", {010767, 01000}, 0, {}, {}, 0, {}, {{02004, 01002}}, 36},
        {"mov R2,(R2)+ stores the old value", {010222}, 0, {{2, 02000}}, {}, 0, {{2, 02002}}, {{02000, 02000}},
         20},
        {"mov R2,-(R2) stores the old value", {010242}, 0, {{2, 02000}}, {}, 0, {{2, 01776}}, {{01776, 02000}},
         20},
        {"mov (R2)+,(R2)+ copies to the next word", {012222}, 0, {{2, 02000}}, {{02000, 0111}, {02002, 0}}, 0,
         {{2, 02004}}, {{02002, 0111}}, 34},
        {"mov @(R2)+,-(R2)", {013242}, 0, {{2, 02000}}, {{02000, 03000}, {03000, 0222}}, 0, {{2, 02000}},
         {{02000, 0222}}, 46},
        {"jsr R2,(R2)+ pushes the stepped R2", {004222}, 0, {{2, 02000}}, {}, 0,
         {{2, 01002}, {6, 0676}, {7, 02000}}, {{0676, 02002}}, 28},
        {"jsr R2,-(R2)", {004242}, 0, {{2, 02002}}, {}, 0, {{2, 01002}, {6, 0676}, {7, 02000}},
         {{0676, 02000}}, 28},
        {"clr -(R7) writes over its own instruction", {005047}, 0, {}, {}, 004, {{7, 01000}}, {{01000, 0}}, 28},
        {"X(R1) wraps around the address space", {005761, 0177776}, 0, {{1, 0}}, {{0177776, 0100000}}, 010, {},
         {}, 36},
    });
}

// Runs two instructions at 01000 with R1 = r1 and returns the bus after.
std::unique_ptr<TestBus> runTwo(std::initializer_list<uint16_t> code, uint16_t r1, int& firstTicks) {
    auto bus = std::make_unique<TestBus>();
    bus->poke(codeAddress, code);
    bus->cpu.r[0] = 5;
    bus->cpu.r[1] = r1;
    bus->cpu.psw = 0;
    bus->startAt(codeAddress);
    firstTicks = bus->runToBoundary();
    bus->runToBoundary();
    return bus;
}

// 005200 is inc R0 (R0 5 -> 6); 005000 is clr R0; 005201 is inc R1.
TEST(Prefetch, AWordWriteToThePrefetchedWordIsSeen) {
    int ticks = 0;
    auto bus = runTwo({010137, 01004, 005200}, 005000, ticks);
    EXPECT_EQ(ticks, 44);
    EXPECT_EQ(bus->cpu.r[0], 0) << "the stored clr R0 ran";
    EXPECT_EQ(bus->cpu.pc(), 01006);
}

TEST(Prefetch, AReadModifyWriteOfThePrefetchedWordIsSeen) {
    int ticks = 0;
    auto bus = runTwo({005237, 01004, 005200}, 0, ticks);
    EXPECT_EQ(ticks, 8 + 4 + 12 + 12 + 6 + 8);
    EXPECT_EQ(bus->peek(01004), 005201);
    EXPECT_EQ(bus->cpu.r[0], 5) << "inc R0 must not have run";
    EXPECT_EQ(bus->cpu.r[1], 1) << "the modified word, inc R1, ran";
}

TEST(Prefetch, AByteWriteToThePrefetchedWordIsNotSeen) {
    int ticks = 0;
    auto bus = runTwo({0110137, 01004, 005200}, 0, ticks);
    EXPECT_EQ(ticks, 8 + 4 + 12 + 12 + 6);
    EXPECT_EQ(bus->peek(01004), 005000) << "memory holds clr R0";
    EXPECT_EQ(bus->cpu.r[0], 6) << "the prefetched inc R0 ran";
}

// Only the prefetched word's own address is a hit: a word read through the odd
// address beside it goes to memory and pays no prefetch-hit charge.
TEST(Prefetch, AnOddAddressBesideThePrefetchedWordIsNoHit) {
    runCases({
        {"tst @#odd address of the next instruction", {005737, 01005, 0100000}, 0, {}, {}, 010, {{7, 01004}}, {}, 36},
        {"tstb @#even address of the next instruction hits", {0105737, 01004, 0200}, 0, {}, {}, 010, {{7, 01004}}, {}, 40},
    });
}

TEST(Prefetch, StartUpReadsTheFirstInstructionAhead) {
    auto bus = std::make_unique<TestBus>();
    EXPECT_EQ(bus->cpu.pc(), 0500);
    EXPECT_EQ(bus->cpu.sp(), 01000);
    EXPECT_EQ(bus->cpu.psw, 0740);
    bus->poke(0500, {012700, 0123, 0240});
    bus->startAt(0500);
    // The first pass's fetch takes the word at 0500 and reads 0502 ahead.
    bus->cpu.slots.fetch(bus->cpu);
    EXPECT_EQ(bus->cpu.ir, 012700);
    EXPECT_EQ(bus->cpu.pc(), 0502);
    EXPECT_EQ(bus->cpu.prefetchWord, 0123);
    EXPECT_EQ(bus->cpu.prefetchAddress, 0502);
}

TEST(Prefetch, AnInstructionIsCompletedWhateverTheBudget) {
    auto bus = std::make_unique<TestBus>();
    bus->poke(codeAddress, {067273, 0100, 0200});
    bus->cpu.budget = 10 * bus->cpu.costTick; // crosses zero inside the instruction
    bus->startAt(codeAddress);
    EXPECT_EQ(bus->runToBoundary(), 94);
    EXPECT_EQ(bus->cpu.budget, -84 * bus->cpu.costTick);
    EXPECT_TRUE(bus->cpu.atInstructionBoundary());
}

} // namespace
