// The interrupt check, the interrupt controller, the PPI with the mouse
// reports and the sound counter.
#include <gtest/gtest.h>

#include "tests/machine/machine_fixture.h"

namespace korvalith {

namespace {

// Sets device and processor state by hand on a fresh machine for each case, runs one check,
// register access or report computation, and compares the result with octal values worked out
// beforehand. The interrupt tests call interruptCheck directly, while the register tests go
// through bus reads and writes, where the order matters: a PPIC write is judged against the one
// before it, and sound and mouse reads come in pairs. Time passes only where a test lowers the cpu
// budget itself.
struct CheckCase {
    const char* name;
    uint8_t eventFlags;
    uint8_t requests; // PIC_IRQM
    uint16_t mask;    // PICMR
    bool virq;
    uint16_t psw;
    int vector; // 0: nothing taken
    uint8_t eventFlagsAfter;
    uint16_t ppibAfter;
    uint16_t picVectorAfter;
};

const CheckCase checkCases[] = {
    {"nothing pending", 0, 0, 0, false, 0, 0, 0, 013, 0},
    {"lowest unmasked line wins", 0, 042, 0, false, 0, 0170, 0, 017, 0201},
    {"masked lines wait", 0, 042, 0377, false, 0, 0, 0, 013, 0},
    {"mask of line 1 leaves line 5", 0, 042, 02, false, 0, 0170, 0, 017, 0205},
    {"HI page before the interrupt", eventHiPage, 040, 0, false, 0, 0170, eventInterrupt, 017, 0205},
    {"interrupt before the halt request", eventHaltRequest, 040, 0, false, 0, 0170, eventHaltRequest, 017, 0205},
    {"halt request alone stays pending", eventHaltRequest, 0, 0377, false, 0, 0170, eventHaltRequest, 003, 0},
    {"HALT mode takes no event but latches", eventHiPage, 040, 0, false, 0400, 0, eventHiPage | eventInterrupt, 017,
     0205},
    {"VIRQ with priority clear", 0, 0, 0377, true, 0, 0274, 0, 013, 0},
    {"VIRQ waits for the priority bit", 0, 0, 0377, true, 0200, 0, 0, 013, 0},
    {"VIRQ is taken in HALT mode too", 0, 0, 0377, true, 0400, 0274, 0, 013, 0},
    {"events come before VIRQ", eventHiPage, 0, 0377, true, 0, 0170, 0, 013, 0},
};

TEST(Interrupts, CheckOrderAndVectors) {
    for (const CheckCase& c : checkCases) {
        SCOPED_TRACE(c.name);
        TestMachine t;
        Cpu& cpu = t.cpu();
        t->interrupts.eventFlags = c.eventFlags;
        t->interrupts.PIC_IRQM = c.requests;
        t->interrupts.PICMR = c.mask;
        t->interrupts.VIRQ = c.virq;
        cpu.psw = c.psw;
        cpu.pc() = 02000;
        cpu.sp() = 0700;
        cpu.budget = 0;
        interruptCheck(*t);
        EXPECT_EQ(t->interrupts.eventFlags, c.eventFlagsAfter);
        EXPECT_EQ(t->interrupts.PPIB, c.ppibAfter);
        EXPECT_EQ(t->interrupts.picVector, c.picVectorAfter);
        EXPECT_EQ(t->interrupts.VIRQ, c.virq) << "VIRQ is withdrawn only through PPIC";
        if (c.vector == 0) {
            EXPECT_TRUE(cpu.atInstructionBoundary());
            EXPECT_EQ(cpu.psw, c.psw);
            continue;
        }
        EXPECT_EQ(cpu.address, c.vector);
        EXPECT_EQ(cpu.latch, c.vector);
        EXPECT_EQ(cpu.busOp, cpu.slots.readWord);
        EXPECT_TRUE(cpu.nextStep == &Cpu::loadVectorPc);
        EXPECT_EQ(cpu.savedPc, 02000);
        EXPECT_EQ(cpu.psw, c.psw | 0400);
        if (c.vector == 0274) {
            EXPECT_EQ(cpu.sp(), 0674);
            EXPECT_EQ(cpu.savedPsw, c.psw);
            EXPECT_EQ(cpu.budget, -16384);
        } else {
            EXPECT_EQ(cpu.sp(), 0700);
            EXPECT_EQ(cpu.budget, 0);
        }
    }
}

TEST(Interrupts, VectoredInterruptPushesThroughTheCurrentMap) {
    TestMachine t;
    t.setMode(true);
    t.writeWord(0161220, 0200); // user page 0 at physical 0100000
    Cpu& cpu = t.cpu();
    cpu.psw = 017;
    cpu.pc() = 04000;
    cpu.sp() = 01000;
    t->interrupts.VIRQ = true;
    interruptCheck(*t);
    // Page 0 lies at 0100000, so the first push from sp 01000 lands at 0100776 and the second at
    // 0100774; the pushes use the USER map even though the entry switches the psw to HALT mode.
    EXPECT_EQ(t.ramWord(0100776), 017);
    EXPECT_EQ(t.ramWord(0100774), 04000);
}

TEST(Interrupts, EndOfInterruptMovesToTheNextLine) {
    TestMachine t;
    t->interrupts.PICMR = 0;
    raiseInterruptRequest(*t, 1);
    raiseInterruptRequest(*t, 5);
    t.cpu().psw = 0400;
    interruptCheck(*t);
    EXPECT_EQ(t.readWord(PICCR), 0201);
    t.writeWord(PICCR, 041); // not an end of interrupt
    EXPECT_EQ(t->interrupts.PIC_IRQM, 042);
    t.writeWord(PICCR, 040);
    EXPECT_EQ(t->interrupts.PIC_IRQM, 040);
    EXPECT_EQ(t->interrupts.PPIB & ppibInterrupt, 0);
    EXPECT_EQ(t->interrupts.eventFlags & eventInterrupt, 0);
    interruptCheck(*t);
    EXPECT_EQ(t.readWord(PICCR), 0205);
}

TEST(Interrupts, MaskWritesAndTheirDumpLine) {
    struct Row {
        uint16_t value;
        const char* output;
        uint16_t ppib;
    };
    // The dump prints the digit of each set bit and a dash for each clear one: 0215 has bits 7, 3,
    // 2 and 0, giving 7---32-0. The last row shows that bit 020000 of the mask raises 010 in PPIB,
    // 003 to 013.
    const Row rows[] = {
        {0377, "", 003},   {0314, "", 003}, {0, "PICMR    = --------\n", 003}, {0215, "PICMR    = 7---32-0\n", 003},
        {020377, "", 013},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        TestMachine t;
        t->interrupts.PPIB = 003;
        t.writeWord(PICMR, r.value);
        EXPECT_EQ(t.readWord(PICMR), r.value);
        EXPECT_EQ(t->interrupts.PPIB, r.ppib);
        EXPECT_EQ(t.takeOutput(), r.output);
    }
}

TEST(Interrupts, HaltRequestAndVirqThroughPpic) {
    TestMachine t;
    struct Step {
        uint16_t value;
        uint8_t haltRequest; // eventFlags bit 2 after the write
        bool virq;
    };
    // The latch starts with bit 2 clear, so the first write requests a halt
    // whatever its value; a write after one with bit 2 set withdraws it.
    const Step steps[] = {
        {014, eventHaltRequest, false}, {004, 0, true}, {010, 0, false}, {010, eventHaltRequest, false},
        {000, eventHaltRequest, true},
    };
    int n = 0;
    // One machine runs all the steps, because each result depends on the value written before: 004
    // after 014 withdraws the halt request, and the second 010 in a row makes one. VIRQ looks at
    // the current value alone and is on while bit 010 is clear.
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        t.writeWord(PPIC, s.value);
        EXPECT_EQ(t->interrupts.eventFlags & eventHaltRequest, s.haltRequest);
        EXPECT_EQ(t->interrupts.VIRQ, s.virq);
        EXPECT_EQ(t->interrupts.ppicLatch, s.value);
    }
}

TEST(Interrupts, SoundCounterCountsDownAgainstTheBudget) {
    struct Row {
        int32_t unitsAfterWrite;
        uint16_t low, high;
    };
    // The count drops by one for each full 1024 units and wraps at 16 bits: 1023 units leave 0,
    // 1024 give 0177777. After 40000 counts it is 65536 - 40000 = 25536, which is low byte 0300
    // and high byte 0143.
    const Row rows[] = {
        {0, 0, 0},          {1023, 0, 0},          {1024, 0377, 0377},         {2047, 0377, 0377},
        {2048, 0376, 0377}, {1024 * 256, 0, 0377}, {1024 * 40000, 0300, 0143},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.unitsAfterWrite);
        TestMachine t;
        t.cpu().budget = 40960000;
        t->frame.elapsedUnits = 123456789;
        t.writeWord(SNDC2R, 0);
        t.cpu().budget -= r.unitsAfterWrite;
        EXPECT_EQ(t.readByte(SNDC2R), r.low);
        // These units are worth four more counts. In the first row a fresh count would have a high
        // byte of 0377, but the latched one still gives 0.
        t.cpu().budget -= 5000; // the high byte comes from the latched count
        EXPECT_EQ(t.readByte(SNDC2R), r.high);
        EXPECT_EQ(t.takeOutput(), "");
    }
}

TEST(Interrupts, SoundControlWriteRestartsThePair) {
    TestMachine t;
    t.writeWord(SNDC2R, 0);
    t.cpu().budget -= 1024;
    EXPECT_EQ(t.readWord(SNDC2R), 0377);
    t.writeWord(SNDCR, 0);
    t.cpu().budget -= 1024;
    // Without the restart this read would return the high byte latched earlier, 0377; 0376 is the
    // low byte after two counts.
    EXPECT_EQ(t.readWord(SNDC2R), 0376) << "a fresh low byte after SNDCR";
    EXPECT_EQ(t.readWord(SNDC2R), 0377);
}

TEST(Interrupts, PpiaShowsTheButtonsOnlyWhileTrapped) {
    struct Row {
        bool trapped;
        uint8_t buttons;
        uint16_t expected;
    };
    // A pressed button pulls its bit low: button bit 0 clears 040 and button bit 2 clears 0100. In
    // 025 both are down, and bit 4 has no effect on the value.
    const Row rows[] = {
        {false, 05, 0140}, {true, 0, 0140}, {true, 01, 0100}, {true, 04, 040}, {true, 025, 0},
    };
    for (const Row& r : rows) {
        TestMachine t;
        t->hostState->mouse.mouseTrapped = r.trapped;
        t->hostState->mouse.mouseButtons = r.buttons;
        EXPECT_EQ(t.readWord(PPIA), r.expected);
    }
}

// The sums are all the motion so far, the taken values the part already reported; only their
// difference is open. A report is 0200 at rest and moves 020 up or down per step number.
struct MouseCase {
    const char* name;
    bool trapped;
    int32_t sumX, sumY;
    int32_t takenXBefore, takenYBefore;
    uint8_t reportXBefore, reportYBefore;
    uint8_t reportX, reportY;
    int32_t takenX, takenY;
};

// A report may cover less than the open motion, and the rest waits: +1000 in X gives 0200 + 7 *
// 020 = 0360 and takes 56, leaving 944. A report on the other side of 0200 from the new motion
// must first return to 0200, taking nothing.
const MouseCase mouseCases[] = {
    {"not trapped", false, 1000, 1000, 0, 0, 0220, 0220, 0200, 0200, 0, 0},
    {"no motion", true, 0, 0, 0, 0, 0200, 0200, 0200, 0200, 0, 0},
    {"+1000 in X", true, 1000, 0, 0, 0, 0200, 0200, 0360, 0200, 56, 0},
    {"-3 in X takes the largest step that fits", true, -3, 0, 0, 0, 0200, 0200, 0160, 0200, -1, 0},
    {"upward motion counts positive", true, 0, -100, 0, 0, 0200, 0200, 0200, 0340, 0, -96},
    {"downward motion", true, 0, 10, 0, 0, 0200, 0200, 0200, 0140, 0, 8},
    {"reversal in X allows only step 0", true, 500, 0, 0, 0, 0160, 0200, 0200, 0200, 0, 0},
    {"reversal in Y allows only step 0", true, 0, 100, 0, 0, 0200, 0220, 0200, 0200, 0, 0},
    {"diagonal", true, 20, 40, 0, 0, 0200, 0200, 0260, 0140, 12, 16},
    {"motion already taken is not reported again", true, 10, 0, 7, 0, 0200, 0200, 0220, 0200, 8, 0},
    // The sums wrap at 32 bits; the unreported motion is their 32-bit difference.
    {"+8 in X across the wrap of the sum", true, INT32_MIN + 5, 0, INT32_MAX - 2, 0, 0200, 0200, 0260, 0200,
     INT32_MIN + 3, 0},
    {"-101 in Y across the wrap of the sum", true, 0, INT32_MAX - 10, 0, INT32_MIN + 90, 0200, 0200, 0200, 0340, 0,
     INT32_MAX - 5},
};

TEST(Interrupts, MouseReports) {
    for (const MouseCase& c : mouseCases) {
        SCOPED_TRACE(c.name);
        TestMachine t;
        MouseState& mouse = t->hostState->mouse;
        mouse.mouseTrapped = c.trapped;
        mouse.mouseSumX = c.sumX;
        mouse.mouseSumY = c.sumY;
        mouse.mouseTakenX = c.takenXBefore;
        mouse.mouseTakenY = c.takenYBefore;
        t->interrupts.mouseReportX = c.reportXBefore;
        t->interrupts.mouseReportY = c.reportYBefore;
        computeMouseReports(*t);
        EXPECT_EQ(t->interrupts.mouseReportX, c.reportX);
        EXPECT_EQ(t->interrupts.mouseReportY, c.reportY);
        EXPECT_EQ(mouse.mouseTakenX, c.takenX);
        EXPECT_EQ(mouse.mouseTakenY, c.takenY);
    }
}

TEST(Interrupts, MouseReportPairThroughPpic) {
    TestMachine t;
    MouseState& mouse = t->hostState->mouse;
    mouse.mouseTrapped = true;
    mouse.mouseSumX = 1000;
    // The low four bits written here come back in each read below, joined to the selected report:
    // 0200 | 015 = 0215, and later 0360 | 015 = 0375.
    t.writeWord(PPIC, 015);
    // X then Y: the pair hands out the reports computed before, then the Y
    // read prepares the next pair.
    t.writeWord(PPIA, 0);
    EXPECT_EQ(t.readWord(PPIC), 0215);
    t.writeWord(PPIA, 0200);
    EXPECT_EQ(t.readWord(PPIC), 0215);
    EXPECT_EQ(t->interrupts.mouseReportX, 0360);
    EXPECT_EQ(mouse.mouseTakenX, 56);
    // A second Y read without an X read computes nothing.
    mouse.mouseSumX = 2000;
    // With the sum now at 2000, another computation would move mouseTakenX beyond 56.
    EXPECT_EQ(t.readWord(PPIC), 0215);
    EXPECT_EQ(mouse.mouseTakenX, 56);
    t.writeWord(PPIA, 0);
    EXPECT_EQ(t.readWord(PPIC), 0375);
}

TEST(Interrupts, StepTables) {
    EXPECT_EQ(lowestBitTable[0], 0);
    EXPECT_EQ(lowestBitTable[1], 0200);
    EXPECT_EQ(lowestBitTable[0140], 0205);
    EXPECT_EQ(lowestBitTable[0200], 0207);
    EXPECT_EQ(mouseStepX[7 + 8 * 7], 896);
    EXPECT_EQ(mouseStepY[7 + 8 * 7], 896);
    // Equal digits, as in 7 + 8 * 7, give 896 in both tables; the uneven index 3 + 8 * 2 tells
    // them apart, 12 for X against 8 for Y.
    EXPECT_EQ(mouseStepX[3 + 8 * 2], 3 << 2);
    EXPECT_EQ(mouseStepY[3 + 8 * 2], 2 << 2);
}

} // namespace

} // namespace korvalith
