// The PPI: the halt request and VIRQ through port C, the buttons on port A,
// the mouse reports.
#include <gtest/gtest.h>

#include "tests/machine/machine_fixture.h"

namespace korvalith {

namespace {

TEST(Ppi, HaltRequestAndVirqThroughPpic) {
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
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        t.writeWord(PPIC, s.value);
        EXPECT_EQ(t->interrupts.eventFlags & eventHaltRequest, s.haltRequest);
        EXPECT_EQ(t->ppi.VIRQ, s.virq);
        EXPECT_EQ(t->ppi.ppicLatch, s.value);
    }
}

TEST(Ppi, PpiaShowsTheButtonsOnlyWhileTrapped) {
    struct Row {
        bool trapped;
        uint8_t buttons;
        uint16_t expected;
    };
    const Row rows[] = {
        {false, 05, 0140}, {true, 0, 0140}, {true, 01, 0100}, {true, 04, 040}, {true, 025, 0},
    };
    for (const Row& r : rows) {
        TestMachine t;
        t->ppi.mouse.trapped = r.trapped;
        t->ppi.mouse.buttons = r.buttons;
        EXPECT_EQ(t.readWord(PPIA), r.expected);
    }
}

struct MouseCase {
    const char* name;
    bool trapped;
    int32_t sumX, sumY;
    int32_t takenXBefore, takenYBefore;
    uint8_t reportXBefore, reportYBefore;
    uint8_t reportX, reportY;
    int32_t takenX, takenY;
};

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

TEST(Ppi, MouseReports) {
    for (const MouseCase& c : mouseCases) {
        SCOPED_TRACE(c.name);
        TestMachine t;
        Ppi& ppi = t->ppi;
        ppi.mouse.trapped = c.trapped;
        ppi.mouse.sumX = c.sumX;
        ppi.mouse.sumY = c.sumY;
        ppi.mouseTakenX = c.takenXBefore;
        ppi.mouseTakenY = c.takenYBefore;
        ppi.mouseReportX = c.reportXBefore;
        ppi.mouseReportY = c.reportYBefore;
        computeMouseReports(ppi);
        EXPECT_EQ(ppi.mouseReportX, c.reportX);
        EXPECT_EQ(ppi.mouseReportY, c.reportY);
        EXPECT_EQ(ppi.mouseTakenX, c.takenX);
        EXPECT_EQ(ppi.mouseTakenY, c.takenY);
    }
}

TEST(Ppi, MouseReportPairThroughPpic) {
    TestMachine t;
    Ppi& ppi = t->ppi;
    ppi.mouse.trapped = true;
    ppi.mouse.sumX = 1000;
    t.writeWord(PPIC, 015);
    // X then Y: the pair hands out the reports computed before, then the Y
    // read prepares the next pair.
    t.writeWord(PPIA, 0);
    EXPECT_EQ(t.readWord(PPIC), 0215);
    t.writeWord(PPIA, 0200);
    EXPECT_EQ(t.readWord(PPIC), 0215);
    EXPECT_EQ(t->ppi.mouseReportX, 0360);
    EXPECT_EQ(ppi.mouseTakenX, 56);
    // A second Y read without an X read computes nothing.
    ppi.mouse.sumX = 2000;
    EXPECT_EQ(t.readWord(PPIC), 0215);
    EXPECT_EQ(ppi.mouseTakenX, 56);
    t.writeWord(PPIA, 0);
    EXPECT_EQ(t.readWord(PPIC), 0375);
}

TEST(Ppi, MouseStepTables) {
    EXPECT_EQ(mouseStepX[7 + 8 * 7], 896);
    EXPECT_EQ(mouseStepY[7 + 8 * 7], 896);
    EXPECT_EQ(mouseStepX[3 + 8 * 2], 3 << 2);
    EXPECT_EQ(mouseStepY[3 + 8 * 2], 2 << 2);
}

TEST(Ppi, ANewHoldDropsTheMotionNotYetReported) {
    Ppi ppi;
    MouseInput mouse;
    mouse.trapped = true;
    mouse.sumX = 1000;
    takeMouseInput(ppi, mouse);
    computeMouseReports(ppi);
    EXPECT_EQ(ppi.mouseTakenX, 56);
    // The same hold: the taken part stays against the growing sum.
    mouse.sumX = 1100;
    takeMouseInput(ppi, mouse);
    EXPECT_EQ(ppi.mouseTakenX, 56);
    // The host restarted its sums for a new hold: nothing is owed from before.
    mouse.sumX = 0;
    ++mouse.hold;
    takeMouseInput(ppi, mouse);
    EXPECT_EQ(ppi.mouseTakenX, 0);
    computeMouseReports(ppi);
    EXPECT_EQ(ppi.mouseReportX, 0200);
}

} // namespace

} // namespace korvalith
