// Deriving the attention word from the state the boundary checks read.
#include "machine/attention.h"

#include "machine/interrupt_check.h"
#include "machine/machine.h"

namespace korvalith {

namespace {

// The fused path reads and writes memory itself: it may stand in for the
// plain slots only.
bool plainSlotsInstalled(const BusSlots& s) {
    return s.fetch == fetchSlot && s.prefetch == prefetchSlot && s.readWord == readWordSlot &&
           s.readWordSource == readWordSlot && s.readWordMove == readWordSlot && s.writeWord == writeWordSlot &&
           s.rmwWord == rmwWordSlot && s.readByte == readByteSlot && s.readByteSource == readByteSlot &&
           s.rmwByte == rmwByteSlot;
}

} // namespace

void refreshAttention(Machine& m) {
    uint32_t word = 0;
    if (interruptCheckActs(m))
        word |= attentionInterrupt;
    uint32_t stopPc = noMonitorStop;
    if (m.monitor) {
        const MonitorWatch watch = m.monitor->watch(m);
        if (watch.boundaries & watchTrace)
            word |= attentionTrace;
        if (watch.boundaries & watchEveryBoundary)
            word |= attentionMonitor;
        stopPc = watch.stopPc;
    }
    if (!m.fused.enabled || !plainSlotsInstalled(m.cpu.slots))
        word |= attentionStepOnly;
    m.attention.word = word;
    m.attention.monitorStopPc = stopPc;
}

} // namespace korvalith
