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
    const MonitorState& monitor = m.monitor;
    uint32_t word = 0;
    if (interruptCheckActs(m))
        word |= attentionInterrupt;
    if (monitor.traceEnabled)
        word |= attentionTrace;
    uint32_t stopPc = noMonitorStop;
    if (monitor.enabled) {
        // Without the debugger's attention, 'r' stops only at its address.
        if (monitor.attention || monitor.monitorCommand != 'r')
            word |= attentionMonitor;
        else
            stopPc = monitor.monitorAddress;
    }
    if (!m.fused.enabled || !plainSlotsInstalled(m.cpu.slots))
        word |= attentionStepOnly;
    m.attention.word = word;
    m.attention.monitorStopPc = stopPc;
}

} // namespace korvalith
