// Traps, the bus-error trap, HALT-mode entry and return, the vectored
// interrupt, rti and rtt, and the HALT-mode register instructions.
#include <gtest/gtest.h>

#include <memory>

#include "tests/cpu/case_runner.h"
#include "tests/cpu/test_bus.h"

namespace korvalith {

namespace {

// The runner's vectors: V holds 020000 + V as PC and V as PSW.
InstructionCase trapRow(const char* name, std::vector<uint16_t> code, uint16_t vector, uint16_t psw = 017,
                        std::vector<RegisterValue> registers = {}) {
    // The cases are one word long, so the pushed pc is the address just after them. The stack
    // starts at 0700: the psw goes to 0676, then the pc to 0674, where sp ends.
    const uint16_t returnPc = static_cast<uint16_t>(codeAddress + 2);
    return {name,
            std::move(code),
            psw,
            std::move(registers),
            {},
            vector,
            {{6, 0674}, {7, static_cast<uint16_t>(020000 + vector)}},
            {{0676, psw}, {0674, returnPc}},
            80};
}

// Vector 030, for example, must give pc 020030 and psw 030. The jmp and jsr rows name a register
// as their target and go through vector 004; R1 must keep 0123 there, so jsr may not have begun
// its link step. The last row starts with bit 8 set and expects 0740 on the stack unmasked.
TEST(Traps, EveryTrapPushesPswThenPcAndLoadsItsVector) {
    runCases({
        trapRow("bpt", {000003}, 014),
        trapRow("iot", {000004}, 020),
        trapRow("000007", {000007}, 010),
        trapRow("075000", {075000}, 010),
        trapRow("076777", {076777}, 010),
        trapRow("170000", {0170000}, 010),
        trapRow("177777", {0177777}, 010),
        trapRow("emt 0", {0104000}, 030),
        trapRow("emt 0377", {0104377}, 030),
        trapRow("trap 0", {0104400}, 034),
        trapRow("trap 0377", {0104777}, 034),
        trapRow("jmp R3", {000103}, 004),
        trapRow("jsr R1,R3 leaves R1 alone", {004103}, 004, 017, {{1, 0123}}),
        trapRow("a trap from HALT mode pushes the whole psw", {0104000}, 030, 0740),
    });
}

// 01234 includes bit 9, so a load that took only the low byte or the low nine bits would give a
// different psw.
TEST(Traps, EmtLoadsAllSixteenBitsOfTheNewPsw) {
    runCase({"emt with sp 0700",
             {0104000},
             0,
             {},
             {{030, 07000}, {032, 01234}},
             01234,
             {{6, 0674}, {7, 07000}},
             {{0676, 0}, {0674, 01002}},
             80});
}

// The new PSW takes effect only once both vector words are read, so a trap
// reads its vector through the map of the mode it was raised in.
TEST(Traps, TheVectorIsReadInTheModeTheTrapBeganIn) {
    // The handler's psw differs from the old one in bit 8, so loading it after the first vector
    // word would show up in the psw logged with the second read.
    for (uint16_t psw : {uint16_t{0}, uint16_t{0400}}) {
        SCOPED_TRACE(psw);
        const uint16_t handlerPsw = static_cast<uint16_t>(psw ^ 0400);
        auto bus = std::make_unique<TestBus>();
        bus->poke(030, {07000, handlerPsw});
        bus->poke(codeAddress, {0104000});
        bus->cpu.psw = psw;
        bus->startAt(codeAddress);
        // Instruction fetches do not go into this log, so the two entries expected below are the
        // vector words alone.
        bus->logReads = true;
        EXPECT_EQ(bus->runToBoundary(), 80);
        ASSERT_EQ(bus->reads.size(), 2u);
        EXPECT_EQ(bus->reads[0].address, 030);
        EXPECT_EQ(bus->reads[0].psw, psw);
        EXPECT_EQ(bus->reads[1].address, 032);
        EXPECT_EQ(bus->reads[1].psw, psw);
        EXPECT_EQ(bus->cpu.psw, handlerPsw);
    }
}

// The read of 02000 through R1 aborts in each row. Register steps made before the read stay, so
// (R1)+ leaves 02002 for a word and 02001 for a byte, while results that depend on the read must
// not appear.
TEST(Traps, BusErrorAbandonsTheInstructionKeepingItsRegisterSteps) {
    struct Row {
        const char* name;
        std::vector<uint16_t> code;
        uint16_t pushedPc;
        uint16_t r1After;
        int ticksBeforeRead;
    };
    // The indexed mov is two words long, so its pushed pc is 01004, and its 8 + 4 + 12 ticks
    // before the read make 224 with the trap.
    const Row rows[] = {
        {"tst (R1)", {005711}, 01002, 02000, 8},
        {"tst (R1)+ keeps the step", {005721}, 01002, 02002, 8},
        {"inc (R1) writes nothing back", {005211}, 01002, 02000, 8},
        {"incb (R1)+", {0105221}, 01002, 02001, 8},
        {"mov 0(R1),R2 pushes pc past the index word", {016102, 0}, 01004, 02000, 8 + 4 + 12},
        {"add (R1)+,(R3): aborted at the source", {062113}, 01002, 02002, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto bus = std::make_unique<TestBus>();
        bus->poke(004, {05000, 0340});
        bus->poke(02000, {0123});
        bus->poke(codeAddress, row.code);
        bus->cpu.r[1] = 02000;
        bus->cpu.r[2] = 0222;
        bus->cpu.r[3] = 03000;
        bus->cpu.sp() = 0700;
        bus->cpu.psw = 017;
        // The trap's own vector words lie at 004 and 006, so leaving 02000 armed does not abort
        // the trap in turn.
        bus->busErrorArmed = true;
        bus->busErrorAddress = 02000;
        bus->startAt(codeAddress);
        const int ticks = bus->runToBoundary();
        // The trap after the aborted read costs 200 ticks.
        EXPECT_EQ(ticks, row.ticksBeforeRead + 200);
        EXPECT_EQ(bus->cpu.pc(), 05000);
        EXPECT_EQ(bus->cpu.psw, 0340);
        EXPECT_EQ(bus->cpu.sp(), 0674);
        EXPECT_EQ(bus->peek(0676), 017);
        EXPECT_EQ(bus->peek(0674), row.pushedPc);
        EXPECT_EQ(bus->cpu.r[1], row.r1After);
        // R2 still holding its marker shows that mov never reached its destination, and the word
        // at 02000 shows that inc and incb wrote nothing back.
        EXPECT_EQ(bus->cpu.r[2], 0222);
        EXPECT_EQ(bus->peek(02000), 0123);
    }
}

// HALT keeps the old pc and psw in the saved pair instead of on the stack. Unlike an ordinary trap
// it sets bit 8 before reading its vector, so both reads are logged under 0400 although the
// program ran with psw 0.
TEST(HaltMode, HaltSavesPcAndPswAndReadsTheVectorInHaltMode) {
    auto bus = std::make_unique<TestBus>();
    bus->poke(0170, {0160000, 0600});
    bus->poke(0676, {0});
    bus->poke(codeAddress, {000000});
    bus->cpu.psw = 0;
    bus->cpu.sp() = 0700;
    bus->startAt(codeAddress);
    bus->logReads = true;
    EXPECT_EQ(bus->runToBoundary(), 44);
    EXPECT_EQ(bus->cpu.savedPc, 01002);
    EXPECT_EQ(bus->cpu.savedPsw, 0);
    EXPECT_EQ(bus->cpu.pc(), 0160000);
    EXPECT_EQ(bus->cpu.psw, 0600);
    EXPECT_EQ(bus->cpu.sp(), 0700) << "nothing is pushed";
    ASSERT_EQ(bus->reads.size(), 2u);
    EXPECT_EQ(bus->reads[0].address, 0170);
    EXPECT_EQ(bus->reads[0].psw, 0400);
    EXPECT_EQ(bus->reads[1].address, 0172);
    EXPECT_EQ(bus->reads[1].psw, 0400);
}

// The vector address is the base plus 0170, here 010000 + 0170 = 010170. With the base ignored,
// the core would read zeros at 0170 and pc would end at 0.
TEST(HaltMode, HaltUsesTheMachinesVectorBase) {
    auto bus = std::make_unique<TestBus>();
    bus->cpu.haltVectorBase = 010000;
    bus->poke(010170, {0162000, 0400});
    bus->poke(codeAddress, {000000});
    bus->startAt(codeAddress);
    EXPECT_EQ(bus->runToBoundary(), 44);
    EXPECT_EQ(bus->cpu.pc(), 0162000);
}

// There is one saved pair and no nesting: a second HALT replaces 05000 and 017 with its own pc and
// its own psw, bit 8 included.
TEST(HaltMode, HaltInHaltModeOverwritesTheSavedContext) {
    auto bus = std::make_unique<TestBus>();
    bus->poke(0170, {0160000, 0400});
    bus->poke(codeAddress, {000000});
    bus->cpu.savedPc = 05000;
    bus->cpu.savedPsw = 017;
    bus->cpu.psw = 0410;
    bus->startAt(codeAddress);
    bus->runToBoundary();
    EXPECT_EQ(bus->cpu.savedPc, 01002);
    EXPECT_EQ(bus->cpu.savedPsw, 0410);
}

// Here the entry is requested from outside, between instructions. The saved pc is therefore the
// address of the waiting instruction, 01000, where an executed HALT saves 01002.
TEST(HaltMode, MachineEntryAtABoundary) {
    auto bus = std::make_unique<TestBus>();
    bus->poke(0170, {0160000, 0400});
    bus->poke(codeAddress, {000240});
    bus->cpu.psw = 0203;
    bus->startAt(codeAddress);
    bus->logReads = true;
    bus->cpu.enterHaltMode(0170);
    // runToBoundary reads the budget after enterHaltMode has returned, so these 36 ticks cover
    // only the passes that follow the call.
    EXPECT_EQ(bus->runToBoundary(), 14 + 14 + 8);
    EXPECT_EQ(bus->cpu.savedPc, codeAddress) << "the instruction at pc has not run";
    EXPECT_EQ(bus->cpu.savedPsw, 0203);
    EXPECT_EQ(bus->cpu.pc(), 0160000);
    EXPECT_EQ(bus->cpu.psw, 0400);
    ASSERT_EQ(bus->reads.size(), 2u);
    // The old psw 0203 with bit 8 added: the mode changes before the vector is read, and the other
    // bits stay until the new psw is loaded.
    EXPECT_EQ(bus->reads[0].psw, 0603);
}

// This entry does both: it pushes psw and pc like a trap and also fills the saved pair, whose
// markers 0111 and 0222 must be gone afterwards.
TEST(HaltMode, VectoredInterruptPushesPswThenPc) {
    struct Row {
        const char* name;
        uint16_t psw;
    };
    for (const Row& row : {Row{"from USER mode", 017}, Row{"taken in HALT mode too", 0400}}) {
        SCOPED_TRACE(row.name);
        auto bus = std::make_unique<TestBus>();
        bus->poke(0274, {0161000, 0600});
        bus->poke(codeAddress, {000240});
        bus->cpu.psw = row.psw;
        bus->cpu.sp() = 0700;
        bus->cpu.savedPc = 0111;
        bus->cpu.savedPsw = 0222;
        bus->startAt(codeAddress);
        // Taken before the entry call, so a charge made inside the call is counted too; the return
        // value of runToBoundary would leave it out. The total is 100 ticks.
        const int32_t before = bus->cpu.budget;
        bus->cpu.enterVectoredInterrupt();
        bus->runToBoundary();
        EXPECT_EQ((before - bus->cpu.budget) / bus->cpu.costTick, 64 + 14 + 14 + 8);
        EXPECT_EQ(bus->cpu.sp(), 0674);
        EXPECT_EQ(bus->peek(0676), row.psw);
        EXPECT_EQ(bus->peek(0674), codeAddress);
        EXPECT_EQ(bus->cpu.savedPc, codeAddress);
        EXPECT_EQ(bus->cpu.savedPsw, row.psw) << "PSW' is the psw before the entry";
        EXPECT_EQ(bus->cpu.pc(), 0161000);
        EXPECT_EQ(bus->cpu.psw, 0600);
    }
}

// The popped pc decides how much of the popped psw counts. Below 0160000 only the low byte is
// loaded and the upper byte stays, so 0400 with 0177777 popped gives 0777. From 0160000 up, bits
// 0-8 are loaded and bits 9-15 cleared, so 0177777 gives 0777 and 0 gives 0 even from 0170400. The
// 0157776 row is the last even address below that limit.
TEST(HaltMode, ReturnsFromInterrupt) {
    runCases({
        {"rti in HALT mode below 0160000 keeps bit 8",
         {000002},
         0400,
         {},
         {{0700, 02000}, {0702, 0177777}},
         0777,
         {{6, 0704}, {7, 02000}},
         {},
         44},
        {"rti to 0160000 from USER mode loads bit 8",
         {000002},
         0,
         {},
         {{0700, 0160000}, {0702, 0177777}},
         0777,
         {{6, 0704}, {7, 0160000}},
         {},
         44},
        {"rti to 0160000 can leave HALT mode",
         {000002},
         0777,
         {},
         {{0700, 0170000}, {0702, 0017}},
         0017,
         {{6, 0704}, {7, 0170000}},
         {},
         44},
        {"rti to 0157776 cannot enter HALT mode",
         {000002},
         0,
         {},
         {{0700, 0157776}, {0702, 0777}},
         0377,
         {{6, 0704}, {7, 0157776}},
         {},
         44},
        {"rtt in USER mode", {000006}, 0, {}, {{0700, 02000}, {0702, 0177777}}, 0377, {{6, 0704}, {7, 02000}}, {}, 44},
        {"rti below 0160000 keeps the upper byte",
         {000002},
         0170400,
         {},
         {{0700, 02000}, {0702, 0}},
         0170400,
         {{6, 0704}, {7, 02000}},
         {},
         44},
        {"rti to 0160000 clears bits 9-15",
         {000002},
         0170400,
         {},
         {{0700, 0160000}, {0702, 0}},
         0,
         {{6, 0704}, {7, 0160000}},
         {},
         44},
    });
}

// Runs count instructions from codeAddress.
void runInstructions(TestBus& bus, int count) {
    // Does not move pc, so the caller must have called startAt first, and a run that reaches no
    // boundary is not reported here.
    for (int n = 0; n < count; ++n)
        bus.runToBoundary();
}

// All eight codes must load pc and psw from the saved pair. The target 05000 is not the word
// already read ahead, so the prefetch has to be refilled, and the cost is 16 ticks.
TEST(HaltMode, StartAndStepResumeTheSavedContext) {
    for (uint16_t code = 000010; code <= 000017; ++code) {
        SCOPED_TRACE(code);
        auto bus = std::make_unique<TestBus>();
        bus->poke(codeAddress, {code});
        bus->cpu.psw = 0400;
        bus->cpu.savedPc = 05000;
        bus->cpu.savedPsw = 017;
        bus->startAt(codeAddress);
        EXPECT_EQ(bus->runToBoundary(), 16);
        EXPECT_EQ(bus->cpu.pc(), 05000);
        EXPECT_EQ(bus->cpu.psw, 017);
        EXPECT_EQ(bus->cpu.prefetchAddress, 05000);
    }
}

// Fetching the instruction at 01000 has already read ahead the word at 01002. As the saved pc is
// that same address, the cost falls from 16 ticks to 8.
TEST(HaltMode, StartToTheNextAddressNeedsNoRefill) {
    auto bus = std::make_unique<TestBus>();
    bus->poke(codeAddress, {000010});
    bus->cpu.psw = 0400;
    bus->cpu.savedPc = 01002;
    bus->cpu.savedPsw = 0;
    bus->startAt(codeAddress);
    EXPECT_EQ(bus->runToBoundary(), 8);
    EXPECT_EQ(bus->cpu.psw, 0);
}

// R0 serves twice: wrpc copies 06000 into the saved pc, then mov reloads R0 so that wrps can copy
// 0177417 into the saved psw. The fourth instruction makes both current, upper byte included.
TEST(HaltMode, WrpcAndWrpsThenStart) {
    auto bus = std::make_unique<TestBus>();
    // wrpc; mov #017,R0; wrps; start
    bus->poke(codeAddress, {000032, 012700, 0177417, 000034, 000010});
    bus->cpu.r[0] = 06000;
    bus->cpu.psw = 0400;
    bus->startAt(codeAddress);
    runInstructions(*bus, 4);
    EXPECT_EQ(bus->cpu.pc(), 06000);
    EXPECT_EQ(bus->cpu.psw, 0177417) << "the value written is the whole psw";
}

TEST(HaltMode, RegisterInstructions) {
    struct Row {
        const char* name;
        uint16_t code;
        uint16_t r0After;
        uint16_t savedPcAfter;
        uint16_t savedPswAfter;
    };
    // Each instruction is tried under two codes that must act alike. The start values 0777, 05000
    // and 0123 all differ, so a copy from the wrong register or in the wrong direction shows.
    const Row rows[] = {
        {"rdpc", 000022, 05000, 05000, 0123}, {"rdpc 000023", 000023, 05000, 05000, 0123},
        {"rdps", 000024, 0123, 05000, 0123},  {"rdps 000027", 000027, 0123, 05000, 0123},
        {"wrpc", 000032, 0777, 0777, 0123},   {"wrpc 000033", 000033, 0777, 0777, 0123},
        {"wrps", 000034, 0777, 05000, 0777},  {"wrps 000037", 000037, 0777, 05000, 0777},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto bus = std::make_unique<TestBus>();
        bus->poke(codeAddress, {row.code});
        bus->cpu.r[0] = 0777;
        bus->cpu.psw = 0400;
        bus->cpu.savedPc = 05000;
        bus->cpu.savedPsw = 0123;
        bus->startAt(codeAddress);
        EXPECT_EQ(bus->runToBoundary(), 8);
        EXPECT_EQ(bus->cpu.r[0], row.r0After);
        EXPECT_EQ(bus->cpu.savedPc, row.savedPcAfter);
        EXPECT_EQ(bus->cpu.savedPsw, row.savedPswAfter);
        // The live psw is 0400 and the saved one 0123, so this also catches an instruction that
        // writes the wrong one of the two.
        EXPECT_EQ(bus->cpu.psw, 0400) << "flags unchanged";
    }
}

// The same address holds 0100001 in the user memory and 0111 in the ordinary one, so an access
// through the wrong map gives a wrong value. The first instruction reads at R5 and then steps it
// by 2; the second steps it back before writing.
TEST(HaltMode, UrdAndUwrUseTheUserMap) {
    auto bus = std::make_unique<TestBus>();
    bus->poke(codeAddress, {000021, 000031});
    bus->pokeUser(04000, 0100001);
    bus->poke(04000, {0111});
    bus->cpu.r[5] = 04000;
    bus->cpu.psw = 0407;
    bus->startAt(codeAddress);
    EXPECT_EQ(bus->runToBoundary(), 20);
    EXPECT_EQ(bus->cpu.r[0], 0100001);
    EXPECT_EQ(bus->cpu.r[5], 04002);
    EXPECT_EQ(bus->cpu.psw, 0411) << "N from the word, Z and V cleared, C kept";

    // The second instruction follows on from the first, so no startAt is needed. Writing 0 with
    // psw 0403 must set Z, clear V and keep C, which gives 0405.
    bus->cpu.r[0] = 0;
    bus->cpu.psw = 0403;
    EXPECT_EQ(bus->runToBoundary(), 20);
    EXPECT_EQ(bus->cpu.r[5], 04000);
    EXPECT_EQ(bus->peekUser(04000), 0);
    EXPECT_EQ(bus->peek(04000), 0111) << "the HALT map is not written";
    EXPECT_EQ(bus->cpu.psw, 0405);
}

} // namespace

} // namespace korvalith
