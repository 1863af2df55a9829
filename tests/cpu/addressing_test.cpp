// Register side effects of the addressing modes and the coherence of the
// prefetched word with writes into the instruction stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/cpu/case_runner.h"
#include "tests/cpu/test_bus.h"

namespace korvalith {

namespace {

// A row gives the code words, then the PSW, registers and memory before the run, then the same
// three as expected afterwards, and last the ticks. The code starts at 01000 and the stack pointer
// at 0700. So clr -(R7) fetches at 01000, steps pc from 01002 back to 01000 and clears its own
// word.
TEST(Addressing, RegisterSideEffects) {
    // Rows that use one register as both value and pointer pin the order of the two. In movb
    // R2,(R2)+ with R2 = 02001, the byte stored is 001, taken before the step; it lands in the odd
    // half of 02000, so the word reads 0400. For mov R7,X(R7) the stored pc is 01002, while the
    // address adds 01000 to the pc after the index word, 01004, giving 02004.
    runCases({
        {"movb R2,(R2)+ steps R2 by 1",
         {0110222},
         0,
         {{2, 02001}},
         {{02000, 0}},
         0,
         {{2, 02002}},
         {{02000, 0000400}},
         26},
        {"movb R2,-(R2) steps R2 by 1",
         {0110242},
         0,
         {{2, 02001}},
         {{02000, 0177777}},
         0,
         {{2, 02000}},
         {{02000, 0177401}},
         26},
        {"movb R2,(R6)+ steps sp by 2",
         {0110226},
         0,
         {{2, 0123}},
         {{0700, 0177777}},
         0,
         {{6, 0702}},
         {{0700, 0177523}},
         26},
        {"tstb -(R6) steps sp by 2", {0105746}, 0, {}, {{0676, 0200}}, 010, {{6, 0676}}, {}, 20},
        {"tstb (R7)+ steps pc by 2", {0105727, 0377}, 0, {}, {}, 010, {}, {}, 24},
        {"tstb @(R2)+ steps R2 by 2",
         {0105732},
         0,
         {{2, 02000}},
         {{02000, 03001}, {03000, 0100000}},
         010,
         {{2, 02002}},
         {},
         32},
        {"incb @-(R2) steps R2 by 2",
         {0105252},
         0,
         {{2, 02002}},
         {{02000, 03000}, {03000, 0177}},
         012,
         {{2, 02000}},
         {{03000, 0200}},
         38},
        {"mov R7,X(R7) stores pc before the index word", {010767, 01000}, 0, {}, {}, 0, {}, {{02004, 01002}}, 36},
        {"mov R2,(R2)+ stores the old value", {010222}, 0, {{2, 02000}}, {}, 0, {{2, 02002}}, {{02000, 02000}}, 20},
        {"mov R2,-(R2) stores the old value", {010242}, 0, {{2, 02000}}, {}, 0, {{2, 01776}}, {{01776, 02000}}, 20},
        {"mov (R2)+,(R2)+ copies to the next word",
         {012222},
         0,
         {{2, 02000}},
         {{02000, 0111}, {02002, 0}},
         0,
         {{2, 02004}},
         {{02002, 0111}},
         34},
        {"mov @(R2)+,-(R2)",
         {013242},
         0,
         {{2, 02000}},
         {{02000, 03000}, {03000, 0222}},
         0,
         {{2, 02000}},
         {{02000, 0222}},
         46},
        {"jsr R2,(R2)+ pushes the stepped R2",
         {004222},
         0,
         {{2, 02000}},
         {},
         0,
         {{2, 01002}, {6, 0676}, {7, 02000}},
         {{0676, 02002}},
         28},
        {"jsr R2,-(R2)", {004242}, 0, {{2, 02002}}, {}, 0, {{2, 01002}, {6, 0676}, {7, 02000}}, {{0676, 02000}}, 28},
        {"clr -(R7) writes over its own instruction", {005047}, 0, {}, {}, 004, {{7, 01000}}, {{01000, 0}}, 28},
        {"X(R1) wraps around the address space", {005761, 0177776}, 0, {{1, 0}}, {{0177776, 0100000}}, 010, {}, {}, 36},
    });
}

// Every access kind ends in its own slot, so that a machine can time each
// kind of cycle apart. Each row lists the slots of one instruction's bus
// cycles in order, with R1 = 02000 and R2 = 02002.
TEST(Addressing, EachAccessKindEndsInItsSlot) {
    struct Row {
        const char* name;
        std::vector<uint16_t> code;
        std::vector<std::string> cycles;
    };
    // clr and sxt go straight to writeWord, but clrb, movb and mfps read their destination first
    // through rmwByte. A prefetch cycle ends each row that loads a new pc. emt writes two words
    // before it reads its two; halt reads two and writes none.
    const Row rows[] = {
        {"tst (R1)", {005711}, {"fetch", "readWord"}},
        {"tstb (R1)", {0105711}, {"fetch", "readByte"}},
        {"mtps (R1)", {0106411}, {"fetch", "readByte"}},
        {"clr (R1)", {005011}, {"fetch", "writeWord"}},
        {"sxt (R1)", {006711}, {"fetch", "writeWord"}},
        {"clrb (R1)", {0105011}, {"fetch", "rmwByte", "writeBackByte"}},
        {"inc (R1)", {005211}, {"fetch", "rmwWord", "writeBackWord"}},
        {"mfps (R1)", {0106711}, {"fetch", "rmwByte", "writeBackByte"}},
        {"xor R0,(R1)", {074011}, {"fetch", "rmwWord", "writeBackWord"}},
        {"mov (R1),(R2)", {011112}, {"fetch", "readWordMove", "writeWord"}},
        {"movb (R1),(R2)", {0111112}, {"fetch", "readByteSource", "rmwByte", "writeBackByte"}},
        {"cmp (R1),(R2)", {021112}, {"fetch", "readWordSource", "readWord"}},
        {"cmpb (R1),(R2)", {0121112}, {"fetch", "readByteSource", "readByte"}},
        {"bit (R1),(R2)", {031112}, {"fetch", "readWordSource", "readWord"}},
        {"bicb (R1),(R2)", {0141112}, {"fetch", "readByteSource", "rmwByte", "writeBackByte"}},
        {"add (R1),(R2)", {061112}, {"fetch", "readWordSource", "rmwWord", "writeBackWord"}},
        {"sub (R1),(R2)", {0161112}, {"fetch", "readWordSource", "rmwWord", "writeBackWord"}},
        {"mul (R1),R0", {070011}, {"fetch", "readWord"}},
        {"ashc (R1),R0", {073011}, {"fetch", "readWord"}},
        {"inc @X(R1): index and pointer by readWord",
         {005271, 0},
         {"fetch", "readWord", "readWord", "rmwWord", "writeBackWord"}},
        {"cmpb @(R1)+,R0: pointer by readWord", {0123100}, {"fetch", "readWord", "readByteSource"}},
        {"jmp (R1)", {000111}, {"fetch", "prefetch"}},
        {"jsr PC,(R1)", {004711}, {"fetch", "writeWord", "prefetch"}},
        {"rts PC", {000207}, {"fetch", "readWord", "prefetch"}},
        {"mark 0", {006400, 0}, {"fetch", "readWord", "prefetch"}},
        {"rti", {000002}, {"fetch", "readWord", "readWord", "prefetch"}},
        {"emt", {0104000}, {"fetch", "writeWord", "writeWord", "readWord", "readWord", "prefetch"}},
        {"halt", {000000}, {"fetch", "readWord", "readWord", "prefetch"}},
        {"urd", {000021}, {"fetch", "readWordUser"}},
        {"uwr", {000031}, {"fetch", "writeWordUser"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh bus for each row keeps registers, memory and the cycle log of one instruction
        // out of the next.
        auto bus = std::make_unique<TestBus>();
        bus->poke(codeAddress, row.code);
        bus->cpu.r[1] = 02000;
        bus->cpu.r[2] = 02002;
        // mark takes its new pc from R5, so R5 must point at an address the closing prefetch can
        // read.
        bus->cpu.r[5] = 04000;
        bus->cpu.psw = 0400;
        bus->startAt(codeAddress);
        // Logging is turned on only after startAt, so whatever starting does on the bus stays out
        // of the list and the first entry is the instruction's own fetch.
        bus->logCycles = true;
        EXPECT_GT(bus->runToBoundary(), 0);
        // The whole list is compared, so an extra, missing or swapped cycle fails the row, as does
        // the right cycle made through another slot.
        EXPECT_EQ(bus->cycles, row.cycles);
    }
}

// Runs two instructions at 01000 with R1 = r1 and returns the bus after.
std::unique_ptr<TestBus> runTwo(std::initializer_list<uint16_t> code, uint16_t r1, int& firstTicks) {
    auto bus = std::make_unique<TestBus>();
    bus->poke(codeAddress, code);
    // Starting R0 at 5 tells the outcomes apart: 6 when inc R0 ran, 0 when clr R0 ran, 5 when
    // neither touched it.
    bus->cpu.r[0] = 5;
    bus->cpu.r[1] = r1;
    bus->cpu.psw = 0;
    // The code has to be in memory before this call, because starting reads the first instruction
    // ahead.
    bus->startAt(codeAddress);
    // Only the first instruction, the one that writes to 01004, is timed; the ticks of the second
    // are dropped.
    firstTicks = bus->runToBoundary();
    bus->runToBoundary();
    return bus;
}

// 005200 is inc R0 (R0 5 -> 6); 005000 is clr R0; 005201 is inc R1.
TEST(Prefetch, AWordWriteToThePrefetchedWordIsSeen) {
    int ticks = 0;
    // mov R1,@#01004 stores 005000 over the inc R0 that follows it, a word the processor has
    // already read ahead. A stale prefetch would leave R0 at 6.
    auto bus = runTwo({010137, 01004, 005200}, 005000, ticks);
    EXPECT_EQ(ticks, 44);
    EXPECT_EQ(bus->cpu.r[0], 0) << "the stored clr R0 ran";
    EXPECT_EQ(bus->cpu.pc(), 01006);
}

TEST(Prefetch, AReadModifyWriteOfThePrefetchedWordIsSeen) {
    int ticks = 0;
    // inc @#01004 turns the next word from 005200 into 005201, so the instruction changes from inc
    // R0 to inc R1.
    auto bus = runTwo({005237, 01004, 005200}, 0, ticks);
    EXPECT_EQ(ticks, 8 + 4 + 12 + 12 + 6 + 8);
    EXPECT_EQ(bus->peek(01004), 005201);
    EXPECT_EQ(bus->cpu.r[0], 5) << "inc R0 must not have run";
    EXPECT_EQ(bus->cpu.r[1], 1) << "the modified word, inc R1, ran";
}

TEST(Prefetch, AByteWriteToThePrefetchedWordIsNotSeen) {
    int ticks = 0;
    // movb R1,@#01004 clears the low byte, making 005200 into 005000 in memory, while the
    // prefetched copy keeps the old word. Memory and execution therefore disagree here, and the
    // test holds the processor to that.
    auto bus = runTwo({0110137, 01004, 005200}, 0, ticks);
    EXPECT_EQ(ticks, 8 + 4 + 12 + 12 + 6);
    EXPECT_EQ(bus->peek(01004), 005000) << "memory holds clr R0";
    EXPECT_EQ(bus->cpu.r[0], 6) << "the prefetched inc R0 ran";
}

// Only the prefetched word's own address is a hit: a word read through the odd
// address beside it goes to memory and pays no prefetch-hit charge.
TEST(Prefetch, AnOddAddressBesideThePrefetchedWordIsNoHit) {
    // Both operands have their sign bit set, 0100000 as a word and 0200 as a byte, so the expected
    // PSW 010 shows that the right value was read whether it came from memory or from the
    // prefetched word. The ticks tell the two paths apart.
    runCases({
        {"tst @#odd address of the next instruction", {005737, 01005, 0100000}, 0, {}, {}, 010, {{7, 01004}}, {}, 36},
        {"tstb @#even address of the next instruction hits",
         {0105737, 01004, 0200},
         0,
         {},
         {},
         010,
         {{7, 01004}},
         {},
         40},
    });
}

TEST(Prefetch, StartUpReadsTheFirstInstructionAhead) {
    auto bus = std::make_unique<TestBus>();
    // These three are the values of a newly made bus, checked before startAt can change them.
    EXPECT_EQ(bus->cpu.pc(), 0500);
    EXPECT_EQ(bus->cpu.sp(), 01000);
    EXPECT_EQ(bus->cpu.psw, 0740);
    bus->poke(0500, {012700, 0123, 0240});
    bus->startAt(0500);
    // The first pass's fetch takes the word at 0500 and reads 0502 ahead.
    bus->cpu.slots.fetch(bus->cpu);
    // Only the fetch slot has run, with no decode, so mov #0123,R0 is in IR but not carried out.
    // The word read ahead is its immediate operand, and pc already points at it.
    EXPECT_EQ(bus->cpu.ir, 012700);
    EXPECT_EQ(bus->cpu.pc(), 0502);
    EXPECT_EQ(bus->cpu.prefetchWord, 0123);
    EXPECT_EQ(bus->cpu.prefetchAddress, 0502);
}

TEST(Prefetch, AnInstructionIsCompletedWhateverTheBudget) {
    auto bus = std::make_unique<TestBus>();
    // add @0100(R2),@0200(R3) makes a long instruction: two index words, two pointers, the source,
    // and a read and write back of the destination.
    bus->poke(codeAddress, {067273, 0100, 0200});
    // The budget counts in units of costTick to a tick, so this allows 10 ticks. The instruction
    // takes 94 and leaves 10 - 94 = -84 ticks; the overrun stays in the budget as a negative
    // number instead of being cut to zero.
    bus->cpu.budget = 10 * bus->cpu.costTick; // crosses zero inside the instruction
    bus->startAt(codeAddress);
    EXPECT_EQ(bus->runToBoundary(), 94);
    EXPECT_EQ(bus->cpu.budget, -84 * bus->cpu.costTick);
    // Saving a state relies on this: encodeState refuses a processor that is not at an instruction
    // boundary.
    EXPECT_TRUE(bus->cpu.atInstructionBoundary());
}

} // namespace

} // namespace korvalith
