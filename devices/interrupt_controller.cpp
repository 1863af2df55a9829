// The interrupt controller's registers and request lines.
//
// HALT-mode causes collect in eventFlags: bit 5 a HI-page access, bit 4 an
// unmasked request of the interrupt controller, bit 2 a halt request through
// PPIC. They are taken only in USER mode, through 0170, highest bit first.
#include "devices/interrupt_controller.h"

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

void raiseInterruptRequest(InterruptController& s, uint8_t line) {
    s.PIC_IRQM = static_cast<uint8_t>(s.PIC_IRQM | (1u << line));
}

uint16_t readPiccr(const InterruptController& s) { return s.picVector; }

PpibChange writePiccr(InterruptController& s, uint16_t value) {
    if (value != endOfInterrupt)
        return PpibChange::none;
    s.PIC_IRQM = static_cast<uint8_t>(s.PIC_IRQM & ~(1u << (s.picVector & 7)));
    s.eventFlags &= static_cast<uint8_t>(~eventInterrupt);
    return PpibChange::clearInterrupt;
}

uint16_t readPicmr(const InterruptController& s) { return s.PICMR; }

PpibChange writePicmr(InterruptController& s, uint16_t value, Console& console) {
    s.PICMR = value;
    if ((value & picmrQuietBits) != picmrQuietBits) {
        char letters[9];
        formatBitLetters(letters, "76543210", value & 0377u);
        console.print(picmrDumpText, letters);
    }
    return value & picmrHaltIndication ? PpibChange::setHaltRequest : PpibChange::none;
}

} // namespace korvalith
