// The sound counter SNDC2R: a down-counter that runs against the processor's
// time budget, read in two halves through a latch. Nothing is ever heard:
// the firmware uses it as a timer.
#pragma once

#include <cstdint>

namespace korvalith {

struct Machine;

struct SoundCounter {
    uint64_t timerStart = 0; // the time base at the last start, in budget units
    uint16_t timerLatch = 0;
    bool timerHighNext = false;
};

// The time base the counter runs against, in budget units.
uint64_t timerNow(const Machine& machine);
// The count the monitor shows (before the negation a read applies).
uint16_t soundCounterCount(const Machine& machine);

// Register handlers installed by installIoHandlers.
uint16_t readSndc2r(Machine& machine);
void writeSndc2r(Machine& machine, uint16_t value);
void writeSndcr(Machine& machine, uint16_t value);

} // namespace korvalith
