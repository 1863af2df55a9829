// The PK-11/16's ways into HALT mode and its vectored interrupt, as the
// interrupt controller holds them: the pending HALT-mode causes
// (`eventFlags`), the registers PICCR and PICMR and the request lines of
// PIC_IRQM. The check made at every instruction boundary, which acts on them
// and on the processor, is the machine's (machine/interrupt_check.h).
#pragma once

#include <array>
#include <cstdint>

#include "base/console.h"

namespace korvalith {

// eventFlags bits: pending HALT-mode causes.
constexpr uint8_t eventHaltRequest = 04;
constexpr uint8_t eventInterrupt = 020;
constexpr uint8_t eventHiPage = 040;

// Interrupt request lines of PIC_IRQM.
constexpr uint8_t irqFloppy = 1;
constexpr uint8_t irqKeyboard = 4;
constexpr uint8_t irqFrame = 5;

constexpr uint16_t haltEntryVector = 0170;
constexpr uint16_t userInterruptVector = 0274;
constexpr uint16_t endOfInterrupt = 040;

struct InterruptController {
    uint8_t eventFlags = 0;
    uint8_t PIC_IRQM = 0;
    uint16_t PICMR = 0377;
    uint16_t picVector = 0;
};

// The fields a saved state holds, in its order. `a` is the state's reader
// or writer (storage/state_fields.h); `P` is the record, const for a save.
template <class A, class C>
void interruptControllerFields(A& a, C& controller) {
    a.u8(controller.eventFlags);
    a.u8(controller.PIC_IRQM);
    a.u16(controller.PICMR);
    a.u16(controller.picVector);
}

// Entry i = 0200 + the number of the lowest set bit of i; entry 0 = 0.
extern const std::array<uint8_t, 256> lowestBitTable;

void raiseInterruptRequest(InterruptController& controller, uint8_t line);

// The requests PICMR lets through, not yet latched.
inline unsigned unmaskedRequests(const InterruptController& s) { return s.PIC_IRQM & ~s.PICMR & 0377u; }

// "76543210" or "HI10" with '-' for each clear bit, high letter first.
void formatBitLetters(char* out, const char* letters, unsigned value);

// What a register write asks of the PPI's HALT-mode indications (PPIB).
enum class PpibChange {
    none,
    clearInterrupt, // an end of interrupt was taken
    setHaltRequest, // PICMR bit 13
};

// The registers. PICCR reads the vector of the last request; writing 040
// to it ends that request. A PICMR write that unmasks any of the lines in
// 0314 prints the mask's letters.
uint16_t readPiccr(const InterruptController& controller);
[[nodiscard]] PpibChange writePiccr(InterruptController& controller, uint16_t value);
uint16_t readPicmr(const InterruptController& controller);
[[nodiscard]] PpibChange writePicmr(InterruptController& controller, uint16_t value, Console& console);

} // namespace korvalith
