// The PK-11/16's ways into HALT mode and its vectored interrupt: the event
// flags, the interrupt controller (PICCR, PICMR, PIC_IRQM), the three PPI
// ports with the mouse reports read through them, and the sound counter
// SNDC2R that counts down against the processor's time budget.
#pragma once

#include <array>
#include <cstdint>

namespace korvalith {

struct Machine;

// eventFlags bits: pending HALT-mode causes.
constexpr uint8_t eventHaltRequest = 04;
constexpr uint8_t eventInterrupt = 020;
constexpr uint8_t eventHiPage = 040;

// PPIB bits.
constexpr uint16_t ppibHiPageRead = 01;  // cleared by a HI-page read
constexpr uint16_t ppibHiPageWrite = 02; // cleared by a HI-page write
constexpr uint16_t ppibInterrupt = 04;
constexpr uint16_t ppibHaltRequest = 010;

// Interrupt request lines of PIC_IRQM.
constexpr uint8_t irqFloppy = 1;
constexpr uint8_t irqKeyboard = 4;
constexpr uint8_t irqFrame = 5;

constexpr uint16_t haltEntryVector = 0170;
constexpr uint16_t userInterruptVector = 0274;
constexpr uint16_t endOfInterrupt = 040;

struct InterruptState {
    uint8_t eventFlags = 0;
    uint8_t PIC_IRQM = 0;
    uint16_t PICMR = 0377;
    uint16_t picVector = 0;
    uint16_t ppiaLatch = 0;
    uint16_t PPIB = 013;
    uint16_t ppicLatch = 010;
    bool VIRQ = false;
    uint8_t mouseReportX = 0200;
    uint8_t mouseReportY = 0200;
    bool mouseUpdateArmed = false;
    uint64_t timerStart = 0;
    uint16_t timerLatch = 0;
    bool timerHighNext = false;
};

// Entry i = 0200 + the number of the lowest set bit of i; entry 0 = 0.
extern const std::array<uint8_t, 256> lowestBitTable;
// Movement of report step pair k = 8y + x: x (or y) << ((x + y) >> 1).
extern const std::array<int32_t, 64> mouseStepX;
extern const std::array<int32_t, 64> mouseStepY;

// At an instruction boundary: latch an unmasked request, then in USER mode
// take the highest HALT-mode event through 0170, or else deliver VIRQ
// through 0274 when the priority bit allows it.
void interruptCheck(Machine& machine);

void raiseInterruptRequest(Machine& machine, uint8_t line);

// The time base the sound counter runs against, in budget units.
uint64_t timerNow(const Machine& machine);
// The count the monitor shows (before the negation a read applies).
uint16_t soundCounterCount(const Machine& machine);

// The mouse reports for the motion the host has summed since the last pair.
void computeMouseReports(Machine& machine);

// "76543210" or "HI10" with '-' for each clear bit, high letter first.
void formatBitLetters(char* out, const char* letters, unsigned value);

// Register handlers installed by installIoHandlers.
uint16_t readPiccr(Machine& machine);
void writePiccr(Machine& machine, uint16_t value);
uint16_t readPicmr(Machine& machine);
void writePicmr(Machine& machine, uint16_t value);
uint16_t readSndc2r(Machine& machine);
void writeSndc2r(Machine& machine, uint16_t value);
void writeSndcr(Machine& machine, uint16_t value);
uint16_t readPpia(Machine& machine);
void writePpia(Machine& machine, uint16_t value);
uint16_t readPpib(Machine& machine);
uint16_t readPpic(Machine& machine);
void writePpic(Machine& machine, uint16_t value);

} // namespace korvalith
