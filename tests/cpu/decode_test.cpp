// The decode table: every high byte is bound, and at each boundary of the
// decode map the instruction on either side is the listed one.
#include <gtest/gtest.h>

#include <memory>

#include "tests/cpu/case_runner.h"
#include "tests/cpu/test_bus.h"

namespace korvalith {

namespace {

// The table is indexed by bits 8 to 15 of the instruction word. Codes that differ in the low byte
// alone, such as 000240 and 000277, share an entry, so telling them apart is the handler's work.
// Codes without an instruction need an entry too, one that traps or reports them.
TEST(Decode, EveryHighByteHasAHandler) {
    // The counter is wider than the index because a uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned high = 0; high < 256; ++high)
        EXPECT_NE(Cpu::decodeEntry(static_cast<uint8_t>(high)), nullptr) << "high byte " << std::oct << high;
}

// The psw starts with all four condition codes set, so clearing one would show, and R0 holds 0123,
// so a stray write to it would show as well. Both have to come out as they went in, with pc one
// word on after 8 ticks.
InstructionCase unrealizedRow(uint16_t code, const char* printed) {
    return {printed, {code}, 017, {{0, 0123}}, {}, 017, {}, {}, 8, printed};
}

// A one-word instruction that traps. The psw goes to the stack first and pc after it: from sp 0700
// the old psw 0 lands at 0676 and the return address 01002 at 0674, where sp ends. runCase stores
// each vector with its own number as the new psw and 020000 plus that number as the new pc, so
// vector 010 gives psw 010 and pc 020010. A vector that runCase does not fill cannot be used here.
InstructionCase trapRow(const char* name, uint16_t code, uint16_t vector) {
    return {name,
            {code},
            0,
            {},
            {},
            vector,
            {{6, 0674}, {7, static_cast<uint16_t>(020000 + vector)}},
            {{0676, 0}, {0674, 01002}},
            80};
}

TEST(Decode, UnrealizedCodesPrintAndDoNothingElse) {
    // The codes mostly come in pairs, the first and last of a gap in the map: 000040 and 000077,
    // 000210 and 000237, 006500 and 006677, 007000 and 007777, then the last two gaps again with
    // bit 15 set. 000020 and 000030 stand alone, as their neighbours 000021 and 000031 are real
    // instructions.
    runCases({
        unrealizedRow(000020, "Unrealized instruction 0x0010 on PC = 0x0200\n"),
        unrealizedRow(000030, "Unrealized instruction 0x0018 on PC = 0x0200\n"),
        unrealizedRow(000040, "Unrealized instruction 0x0020 on PC = 0x0200\n"),
        unrealizedRow(000077, "Unrealized instruction 0x003F on PC = 0x0200\n"),
        unrealizedRow(000210, "Unrealized instruction 0x0088 on PC = 0x0200\n"),
        unrealizedRow(000237, "Unrealized instruction 0x009F on PC = 0x0200\n"),
        unrealizedRow(006500, "Unrealized instruction 0x0D40 on PC = 0x0200\n"),
        unrealizedRow(006677, "Unrealized instruction 0x0DBF on PC = 0x0200\n"),
        unrealizedRow(007000, "Unrealized instruction 0x0E00 on PC = 0x0200\n"),
        unrealizedRow(007777, "Unrealized instruction 0x0FFF on PC = 0x0200\n"),
        unrealizedRow(0106500, "Unrealized instruction 0x8D40 on PC = 0x0200\n"),
        unrealizedRow(0106677, "Unrealized instruction 0x8DBF on PC = 0x0200\n"),
        unrealizedRow(0107000, "Unrealized instruction 0x8E00 on PC = 0x0200\n"),
        unrealizedRow(0107777, "Unrealized instruction 0x8FFF on PC = 0x0200\n"),
    });
}

// This one drives the bus directly because an InstructionCase has no field for the latch. The
// latch has to hold the opcode itself once the instruction is over.
TEST(Decode, UnrealizedCodeKeepsItselfInLatch) {
    auto bus = std::make_unique<TestBus>();
    bus->poke(0500, {000020});
    bus->startAt(0500);
    testing::internal::CaptureStdout();
    EXPECT_EQ(bus->runToBoundary(), 8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unrealized instruction 0x0010 on PC = 0x0140\n");
    EXPECT_EQ(bus->cpu.latch, 000020);
}

// Each row is the code on one side of a boundary of the map, recognised by
// what only that instruction does.
TEST(Decode, BoundariesOfTheMap) {
    // The @X(R7) rows carry three words: opcode, index 0 and a pointer. The index counts from
    // 01004, where the pointer lies and the instruction ends, so these rows give R7 themselves;
    // runCase would expect 01006. Branch offsets count words from 01002: 003777 holds -1 and lands
    // on 01000, and sob with 077 goes back 0176 bytes to 0604. mark 077 puts sp at 01002 + 0176 =
    // 01200, pops R5 there and continues at the old R5. xor R7 stores 01002, so R7 is read before
    // the index word is fetched.
    runCases({
        trapRow("000007 traps through 010", 000007, 010),
        {"000010 start", {000010}, 0400, {}, {}, 0, {{7, 0}}, {}, 16},
        {"000017 step", {000017}, 0400, {}, {}, 0, {{7, 0}}, {}, 16},
        {"000021 urd", {000021}, 0, {{0, 0123}, {5, 04000}}, {}, 004, {{0, 0}, {5, 04002}}, {}, 20},
        {"000023 rdpc", {000023}, 0, {{0, 0123}}, {}, 0, {{0, 0}}, {}, 8},
        {"000027 rdps", {000027}, 0, {{0, 0123}}, {}, 0, {{0, 0}}, {}, 8},
        {"000031 uwr", {000031}, 0, {{5, 04002}}, {}, 004, {{5, 04000}}, {}, 20},
        trapRow("000100 jmp R0 traps through 004", 000100, 004),
        {"000110 jmp (R0)", {000110}, 0, {{0, 04000}}, {}, 0, {{7, 04000}}, {}, 16},
        {"000177 jmp @X(R7)", {000177, 0, 04000}, 0, {}, {}, 0, {{7, 04000}}, {}, 48},
        {"000200 rts R0", {000200}, 0, {{0, 04000}}, {{0700, 0111}}, 0, {{0, 0111}, {6, 0702}, {7, 04000}}, {}, 28},
        {"000207 rts PC", {000207}, 0, {}, {{0700, 04000}}, 0, {{6, 0702}, {7, 04000}}, {}, 28},
        {"000240 nop", {000240}, 017, {}, {}, 017, {}, {}, 8},
        {"000257 ccc", {000257}, 017, {}, {}, 0, {}, {}, 8},
        {"000260 sets nothing", {000260}, 0, {}, {}, 0, {}, {}, 8},
        {"000277 scc", {000277}, 0, {}, {}, 017, {}, {}, 8},
        {"000300 swab R0", {000300}, 0, {{0, 0400}}, {}, 0, {{0, 1}}, {}, 8},
        {"000377 swab @X(R7)", {000377, 0, 03000}, 0, {}, {{03000, 0400}}, 0, {{7, 01004}}, {{03000, 1}}, 58},
        {"000400 br", {000400}, 0, {}, {}, 0, {}, {}, 16},
        {"003777 ble taken backwards", {003777}, 004, {}, {}, 004, {{7, 01000}}, {}, 16},
        trapRow("004000 jsr R0,R0 traps through 004", 004000, 004),
        {"004010 jsr R0,(R0)",
         {004010},
         0,
         {{0, 04000}},
         {},
         0,
         {{0, 01002}, {6, 0676}, {7, 04000}},
         {{0676, 04000}},
         28},
        {"004777 jsr PC,@X(PC)", {004777, 0, 04000}, 0, {}, {}, 0, {{6, 0676}, {7, 04000}}, {{0676, 01004}}, 60},
        {"005000 clr R0", {005000}, 0, {{0, 0123}}, {}, 004, {{0, 0}}, {}, 8},
        {"006377 asl @X(R7)", {006377, 0, 03000}, 0, {}, {{03000, 1}}, 0, {{7, 01004}}, {{03000, 2}}, 58},
        {"006400 mark 0 pops the word after it",
         {006400, 0111},
         0,
         {{5, 04000}},
         {},
         0,
         {{5, 0111}, {6, 01004}, {7, 04000}},
         {},
         32},
        {"006477 mark 077", {006477}, 0, {{5, 04000}}, {{01200, 0111}}, 0, {{5, 0111}, {6, 01202}, {7, 04000}}, {}, 28},
        {"006700 sxt R0", {006700}, 010, {}, {}, 010, {{0, 0177777}}, {}, 8},
        {"006777 sxt @X(R7)", {006777, 0, 03000}, 010, {}, {}, 010, {{7, 01004}}, {{03000, 0177777}}, 52},
        {"010000 mov R0,R0", {010000}, 0, {{0, 0100000}}, {}, 010, {}, {}, 8},
        {"067700 add @X(R7),R0", {067700, 0, 03000}, 0, {{0, 1}}, {{03000, 2}}, 0, {{0, 3}, {7, 01004}}, {}, 52},
        {"070000 mul R0,R0", {070000}, 0, {{0, 3}}, {}, 0, {{0, 0}, {1, 9}}, {}, 96},
        {"071000 div R0,R0", {071000}, 0, {{0, 0}, {1, 0}}, {}, 003, {}, {}, 120},
        {"072000 ash R0,R0", {072000}, 0, {{0, 1}}, {}, 0, {{0, 2}}, {}, 28},
        {"073000 ashc R0,R0", {073000}, 017, {{0, 0}}, {}, 004, {}, {}, 24},
        {"074000 xor R0,R0", {074000}, 0, {{0, 0123}}, {}, 004, {{0, 0}}, {}, 8},
        {"074777 xor R7,@X(R7)", {074777, 0, 03000}, 0, {}, {{03000, 0}}, 0, {{7, 01004}}, {{03000, 01002}}, 58},
        trapRow("075000 traps through 010", 075000, 010),
        trapRow("076777 traps through 010", 076777, 010),
        {"077000 sob R0,0", {077000}, 0, {{0, 2}}, {}, 0, {{0, 1}}, {}, 16},
        {"077077 sob R0,077", {077077}, 0, {{0, 2}}, {}, 0, {{0, 1}, {7, 0604}}, {}, 16},
        {"100000 bpl", {0100000}, 0, {}, {}, 0, {}, {}, 16},
        {"103777 bcs taken backwards", {0103777}, 001, {}, {}, 001, {{7, 01000}}, {}, 16},
        trapRow("104000 emt", 0104000, 030),
        trapRow("104377 emt", 0104377, 030),
        trapRow("104400 trap", 0104400, 034),
        trapRow("104777 trap", 0104777, 034),
        {"105000 clrb R0", {0105000}, 0, {{0, 0177777}}, {}, 004, {{0, 0177400}}, {}, 8},
        {"106377 aslb @X(R7)", {0106377, 0, 03000}, 0, {}, {{03000, 0401}}, 0, {{7, 01004}}, {{03000, 0402}}, 58},
        {"106400 mtps R0", {0106400}, 0, {{0, 017}}, {}, 017, {}, {}, 8},
        {"106477 mtps @X(R7)", {0106477, 0, 03000}, 0, {}, {{03000, 017}}, 017, {{7, 01004}}, {}, 52},
        {"106700 mfps R0", {0106700}, 010, {}, {}, 0, {{0, 010}}, {}, 8},
        {"110000 movb R0,R0", {0110000}, 0, {{0, 0200}}, {}, 010, {{0, 0177600}}, {}, 8},
        {"150000 bisb R0,R0", {0150000}, 0, {{0, 0201}}, {}, 010, {}, {}, 8},
        {"157700 bisb @X(R7),R0",
         {0157700, 0, 03000},
         0,
         {{0, 0400}},
         {{03000, 0401}},
         0,
         {{0, 0401}, {7, 01004}},
         {},
         52},
        {"160000 sub R0,R0", {0160000}, 0, {{0, 5}}, {}, 004, {{0, 0}}, {}, 8},
        {"167700 sub @X(R7),R0 is a word operation",
         {0167700, 0, 03000},
         0,
         {{0, 01000}},
         {{03000, 1}},
         0,
         {{0, 0777}, {7, 01004}},
         {},
         52},
        trapRow("170000 traps through 010", 0170000, 010),
        trapRow("177777 traps through 010", 0177777, 010),
    });
}

} // namespace

} // namespace korvalith
