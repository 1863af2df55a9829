// The sound counter SNDC2R: a down-counter that runs against the processor's
// time budget, read in two halves through a latch. Nothing is ever heard:
// the firmware uses it as a timer.
//
// The counter knows the time only as the bus hands it over: `now`, the time
// base in budget units (bus/board.h), and `costTick`, the units of one tick.
#pragma once

#include <cstdint>

namespace korvalith {

struct SoundCounter {
    uint64_t timerStart = 0; // the time base at the last start, in budget units
    uint16_t timerLatch = 0;
    bool timerHighNext = false;
};

// The fields a saved state holds, in its order. `a` is the state's reader
// or writer (storage/state_fields.h); `P` is the record, const for a save.
template <class A, class C>
void soundCounterFields(A& a, C& counter) {
    a.u64(counter.timerStart);
    a.u16(counter.timerLatch);
    a.flag(counter.timerHighNext);
}

// The count the monitor shows (before the negation a read applies).
uint16_t soundCounterCount(const SoundCounter& counter, uint64_t now, int32_t costTick);

// The registers. SNDC2R reads in two halves, low byte first: the low read
// latches the negated count.
uint16_t readSndc2r(SoundCounter& counter, uint64_t now, int32_t costTick);
void writeSndc2r(SoundCounter& counter, uint64_t now); // restarts the count
void writeSndcr(SoundCounter& counter);                // the next read is the low half

} // namespace korvalith
