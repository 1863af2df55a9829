// The sound counter against the processor's budget.
#include "devices/sound_counter.h"

namespace korvalith {

uint16_t soundCounterCount(const SoundCounter& s, uint64_t now, int32_t costTick) {
    const uint64_t units = now - s.timerStart;
    // One count is four ticks: with costTick 10, 400 units give 10. The cast wraps the count at
    // 65536, and costTick must not be 0.
    return static_cast<uint16_t>((units >> 2) / static_cast<uint64_t>(costTick));
}

uint16_t readSndc2r(SoundCounter& s, uint64_t now, int32_t costTick) {
    const bool high = s.timerHighNext;
    s.timerHighNext = !s.timerHighNext;
    if (high)
        return s.timerLatch >> 8;
    // A count of 3 latches 0177775: this read returns 0375, the next 0377, however much time
    // passes between.
    s.timerLatch = static_cast<uint16_t>(-soundCounterCount(s, now, costTick));
    return s.timerLatch & 0377;
}

void writeSndc2r(SoundCounter& s, uint64_t now) { s.timerStart = now; }

void writeSndcr(SoundCounter& s) { s.timerHighNext = false; }

} // namespace korvalith
