// The PPI's user interrupt VIRQ is an ordinary stack interrupt through 0274,
// masked by PSW bit 7 alone; every other cause enters HALT mode through 0170,
// and only from USER mode.
#include "machine/interrupt_check.h"

#include "bus/board.h"

namespace korvalith {

namespace {

constexpr uint8_t haltModeCauses = eventHaltRequest | eventInterrupt | eventHiPage;

} // namespace

void interruptCheck(Board& b) {
    InterruptController& s = b.interrupts;
    Cpu& cpu = b.cpu;
    if (const unsigned pending = unmaskedRequests(s)) {
        s.picVector = lowestBitTable[pending];
        b.ppi.PPIB |= ppibInterrupt;
        s.eventFlags |= eventInterrupt;
    }
    if ((s.eventFlags & haltModeCauses) && !cpu.inHaltMode()) {
        if (s.eventFlags & eventHiPage)
            s.eventFlags &= static_cast<uint8_t>(~eventHiPage);
        else if (s.eventFlags & eventInterrupt)
            s.eventFlags &= static_cast<uint8_t>(~eventInterrupt);
        else
            b.ppi.PPIB &= static_cast<uint16_t>(~ppibHaltRequest); // the request itself stays pending
        cpu.enterHaltMode(haltEntryVector);
    } else if (b.ppi.VIRQ && !(cpu.psw & pswP)) {
        cpu.enterVectoredInterrupt(); // VIRQ stays set: the firmware withdraws it through PPIC
    }
}

// A request already latched changes nothing when latched again: in HALT
// mode, where the firmware runs with the frame interrupt pending until it
// ends it, the check would otherwise act at every boundary of the handler.
bool interruptCheckActs(const Board& b) {
    const InterruptController& s = b.interrupts;
    if (const unsigned pending = unmaskedRequests(s)) {
        if (s.picVector != lowestBitTable[pending] || !(b.ppi.PPIB & ppibInterrupt) || !(s.eventFlags & eventInterrupt))
            return true;
    }
    if ((s.eventFlags & haltModeCauses) && !b.cpu.inHaltMode())
        return true;
    return b.ppi.VIRQ && !(b.cpu.psw & pswP);
}

} // namespace korvalith
