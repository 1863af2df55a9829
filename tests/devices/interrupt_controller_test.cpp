// The interrupt controller's registers, through the I/O page.
#include <gtest/gtest.h>

#include "tests/machine/machine_fixture.h"

namespace korvalith {

namespace {

TEST(Interrupts, MaskWritesAndTheirDumpLine) {
    struct Row {
        uint16_t value;
        const char* output;
        uint16_t ppib;
    };
    // The dump line shows a set bit as its number and a clear one as a dash, from bit 7 down: 0215
    // has bits 7, 3, 2 and 0. With bit 13 set as well, 020377 turns PPIB from 003 into 013.
    const Row rows[] = {
        {0377, "", 003},   {0314, "", 003}, {0, "PICMR    = --------\n", 003}, {0215, "PICMR    = 7---32-0\n", 003},
        {020377, "", 013},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        TestMachine t;
        t->ppi.PPIB = 003;
        t.writeWord(PICMR, r.value);
        EXPECT_EQ(t.readWord(PICMR), r.value);
        EXPECT_EQ(t->ppi.PPIB, r.ppib);
        EXPECT_EQ(t.takeOutput(), r.output);
    }
}

TEST(Interrupts, LowestBitTable) {
    // An entry is 0200 plus the number of the lowest set bit, which keeps bit 0 (0200) apart from
    // no bit (0); 0140 has bits 5 and 6, so it gives 0205.
    EXPECT_EQ(lowestBitTable[0], 0);
    EXPECT_EQ(lowestBitTable[1], 0200);
    EXPECT_EQ(lowestBitTable[0140], 0205);
    EXPECT_EQ(lowestBitTable[0200], 0207);
}

} // namespace

} // namespace korvalith
