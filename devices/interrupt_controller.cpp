// The interrupt check and the interrupt controller.
//
// HALT-mode causes collect in eventFlags: bit 5 a HI-page access, bit 4 an
// unmasked request of the interrupt controller, bit 2 a halt request through
// PPIC. They are taken only in USER mode, through 0170, highest bit first. The
// PPI's user interrupt VIRQ is an ordinary stack interrupt through 0274,
// masked by PSW bit 7 alone.
#include "devices/interrupt_controller.h"

#include "machine/machine.h"

namespace korvalith {

namespace {

constexpr char picmrDumpText[] = "PICMR    = %s\n";
constexpr uint16_t picmrQuietBits = 0314; // a mask with all of these set is not reported
constexpr uint16_t picmrHaltIndication = 020000;

constexpr std::array<uint8_t, 256> buildLowestBitTable() {
    std::array<uint8_t, 256> table{};
    for (unsigned i = 1; i < 256; ++i) {
        unsigned bit = 0;
        while (!(i & (1u << bit)))
            ++bit;
        table[i] = static_cast<uint8_t>(0200 + bit);
    }
    return table;
}

} // namespace

const std::array<uint8_t, 256> lowestBitTable = buildLowestBitTable();

void formatBitLetters(char* out, const char* letters, unsigned value) {
    unsigned count = 0;
    while (letters[count])
        ++count;
    for (unsigned i = 0; i < count; ++i)
        out[i] = (value >> (count - 1 - i)) & 1 ? letters[i] : '-';
    out[count] = 0;
}

void raiseInterruptRequest(Machine& m, uint8_t line) {
    m.interrupts.PIC_IRQM = static_cast<uint8_t>(m.interrupts.PIC_IRQM | (1u << line));
}

void interruptCheck(Machine& m) {
    InterruptController& s = m.interrupts;
    Cpu& cpu = m.cpu;
    unsigned pending = s.PIC_IRQM & ~s.PICMR & 0377u;
    if (pending) {
        s.picVector = lowestBitTable[pending];
        m.ppi.PPIB |= ppibInterrupt;
        s.eventFlags |= eventInterrupt;
    }
    if ((s.eventFlags & (eventHaltRequest | eventInterrupt | eventHiPage)) && !cpu.inHaltMode()) {
        if (s.eventFlags & eventHiPage)
            s.eventFlags &= static_cast<uint8_t>(~eventHiPage);
        else if (s.eventFlags & eventInterrupt)
            s.eventFlags &= static_cast<uint8_t>(~eventInterrupt);
        else
            m.ppi.PPIB &= static_cast<uint16_t>(~ppibHaltRequest); // the request itself stays pending
        cpu.enterHaltMode(haltEntryVector);
    } else if (m.ppi.VIRQ && !(cpu.psw & pswP)) {
        cpu.enterVectoredInterrupt(); // VIRQ stays set: the firmware withdraws it through PPIC
    }
}

bool interruptCheckActs(const Machine& m) {
    const InterruptController& s = m.interrupts;
    if ((s.PIC_IRQM & ~s.PICMR & 0377u) != 0)
        return true;
    if ((s.eventFlags & (eventHaltRequest | eventInterrupt | eventHiPage)) && !m.cpu.inHaltMode())
        return true;
    return m.ppi.VIRQ && !(m.cpu.psw & pswP);
}

uint16_t readPiccr(Machine& m) { return m.interrupts.picVector; }

void writePiccr(Machine& m, uint16_t value) {
    if (value != endOfInterrupt)
        return;
    InterruptController& s = m.interrupts;
    m.ppi.PPIB &= static_cast<uint16_t>(~ppibInterrupt);
    s.PIC_IRQM = static_cast<uint8_t>(s.PIC_IRQM & ~(1u << (s.picVector & 7)));
    s.eventFlags &= static_cast<uint8_t>(~eventInterrupt);
}

uint16_t readPicmr(Machine& m) { return m.interrupts.PICMR; }

void writePicmr(Machine& m, uint16_t value) {
    InterruptController& s = m.interrupts;
    s.PICMR = value;
    if ((value & picmrQuietBits) != picmrQuietBits) {
        char letters[9];
        formatBitLetters(letters, "76543210", value & 0377u);
        m.console.print(picmrDumpText, letters);
    }
    if (value & picmrHaltIndication)
        m.ppi.PPIB |= ppibHaltRequest;
}

} // namespace korvalith
