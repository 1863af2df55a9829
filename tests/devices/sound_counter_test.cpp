// The sound counter against the processor's budget.
#include <gtest/gtest.h>

#include "tests/machine/machine_fixture.h"

namespace korvalith {

namespace {

TEST(SoundCounter, SoundCounterCountsDownAgainstTheBudget) {
    struct Row {
        int32_t unitsAfterWrite;
        uint16_t low, high;
    };
    // The count drops by one per 1024 units, starting from 0 and wrapping at 16 bits. 40000 steps
    // give 65536 - 40000 = 25536, which is 0143 in the high byte and 0300 in the low.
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
        // After 256 steps the count is 0177400. These units take it below that, where a fresh high
        // byte would be 0376, not 0377.
        t.cpu().budget -= 5000; // the high byte comes from the latched count
        EXPECT_EQ(t.readByte(SNDC2R), r.high);
        EXPECT_EQ(t.takeOutput(), "");
    }
}

// Without the SNDCR write the second read would return the high byte, 0377.
TEST(SoundCounter, SoundControlWriteRestartsThePair) {
    TestMachine t;
    t.writeWord(SNDC2R, 0);
    t.cpu().budget -= 1024;
    EXPECT_EQ(t.readWord(SNDC2R), 0377);
    t.writeWord(SNDCR, 0);
    t.cpu().budget -= 1024;
    EXPECT_EQ(t.readWord(SNDC2R), 0376) << "a fresh low byte after SNDCR";
    EXPECT_EQ(t.readWord(SNDC2R), 0377);
}

} // namespace

} // namespace korvalith
