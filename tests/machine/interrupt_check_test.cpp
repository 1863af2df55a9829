// The interrupt check at an instruction boundary: the order of the causes,
// the vectors, and the end of an interrupt that lets the next line in.
#include <gtest/gtest.h>

#include "machine/interrupt_check.h"
#include "tests/machine/machine_fixture.h"

namespace korvalith {

namespace {

// Drives interruptCheck on a fresh machine with hand-set flags, request lines and psw, then reads
// back what it latched and how far it moved the processor. A table settles which cause wins and
// which ones stay pending; two further tests follow the saved words into memory and the handover
// from one request line to the next. A taken interrupt is seen partway through its entry, so the
// checks look at the queued vector read and not at a loaded pc.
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
        t->ppi.VIRQ = c.virq;
        cpu.psw = c.psw;
        cpu.pc() = 02000;
        cpu.sp() = 0700;
        // From zero, the budget shows the entry's charge directly.
        cpu.budget = 0;
        interruptCheck(*t);
        EXPECT_EQ(t->interrupts.eventFlags, c.eventFlagsAfter);
        EXPECT_EQ(t->ppi.PPIB, c.ppibAfter);
        EXPECT_EQ(t->interrupts.picVector, c.picVectorAfter);
        EXPECT_EQ(t->ppi.VIRQ, c.virq) << "VIRQ is withdrawn only through PPIC";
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
        // Only the VIRQ entry pushes psw and pc: two words take sp from 0700 to 0674.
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
    t->ppi.VIRQ = true;
    interruptCheck(*t);
    // From sp 01000 the psw goes to 0776 and the pc to 0774, both moved up by 0100000 through page
    // 0, although the entry itself sets bit 0400 in the psw.
    EXPECT_EQ(t.ramWord(0100776), 017);
    EXPECT_EQ(t.ramWord(0100774), 04000);
}

TEST(Interrupts, EndOfInterruptMovesToTheNextLine) {
    TestMachine t;
    t->interrupts.PICMR = 0;
    raiseInterruptRequest(t->interrupts, 1);
    raiseInterruptRequest(t->interrupts, 5);
    t.cpu().psw = 0400;
    interruptCheck(*t);
    EXPECT_EQ(t.readWord(PICCR), 0201);
    t.writeWord(PICCR, 041); // not an end of interrupt
    EXPECT_EQ(t->interrupts.PIC_IRQM, 042);
    t.writeWord(PICCR, 040);
    EXPECT_EQ(t->interrupts.PIC_IRQM, 040);
    EXPECT_EQ(t->ppi.PPIB & ppibInterrupt, 0);
    EXPECT_EQ(t->interrupts.eventFlags & eventInterrupt, 0);
    interruptCheck(*t);
    EXPECT_EQ(t.readWord(PICCR), 0205);
}

} // namespace

} // namespace korvalith
