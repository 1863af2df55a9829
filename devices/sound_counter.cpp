// The sound counter against the processor's budget: the time spent in this
// frame (the frame's budget less what is left) on top of the units of all
// frames before it.
#include "devices/sound_counter.h"

#include "machine/machine.h"

namespace korvalith {

uint64_t timerNow(const Machine& m) {
    uint32_t spent = static_cast<uint32_t>(m.cpu.costTick) * static_cast<uint32_t>(cyclesPerFrame) -
                     static_cast<uint32_t>(m.cpu.budget);
    return static_cast<uint64_t>(spent) + m.frame.elapsedUnits;
}

uint16_t soundCounterCount(const Machine& m) {
    uint64_t units = timerNow(m) - m.sound.timerStart;
    return static_cast<uint16_t>((units >> 2) / static_cast<uint64_t>(m.cpu.costTick));
}

uint16_t readSndc2r(Machine& m) {
    SoundCounter& s = m.sound;
    bool high = s.timerHighNext;
    s.timerHighNext = !s.timerHighNext;
    if (high)
        return s.timerLatch >> 8;
    s.timerLatch = static_cast<uint16_t>(-soundCounterCount(m));
    return s.timerLatch & 0377;
}

void writeSndc2r(Machine& m, uint16_t) { m.sound.timerStart = timerNow(m); }

void writeSndcr(Machine& m, uint16_t) { m.sound.timerHighNext = false; }

} // namespace korvalith
