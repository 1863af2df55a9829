// The PK-11/16's ways into HALT mode and its vectored interrupt: the pending
// HALT-mode causes (`eventFlags`), the interrupt controller (PICCR, PICMR and
// the request lines of PIC_IRQM) and the check made at every instruction
// boundary.
#pragma once

#include <array>
#include <cstdint>

namespace korvalith {

struct Machine;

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

// Entry i = 0200 + the number of the lowest set bit of i; entry 0 = 0.
extern const std::array<uint8_t, 256> lowestBitTable;

// At an instruction boundary: latch an unmasked request, then in USER mode
// take the highest HALT-mode event through 0170, or else deliver the PPI's
// VIRQ through 0274 when the priority bit allows it.
void interruptCheck(Machine& machine);
// Whether interruptCheck would do anything now: an unmasked request to latch,
// a HALT-mode cause waiting in USER mode, or VIRQ with the priority bit
// clear. Otherwise the check changes nothing and may be skipped.
bool interruptCheckActs(const Machine& machine);

void raiseInterruptRequest(Machine& machine, uint8_t line);

// "76543210" or "HI10" with '-' for each clear bit, high letter first.
void formatBitLetters(char* out, const char* letters, unsigned value);

// Register handlers installed by installIoHandlers.
uint16_t readPiccr(Machine& machine);
void writePiccr(Machine& machine, uint16_t value);
uint16_t readPicmr(Machine& machine);
void writePicmr(Machine& machine, uint16_t value);

} // namespace korvalith
