// The PPI: port A (the mouse buttons in, a latch out), port B (the HALT-mode
// cause indications) and port C (the mouse reports in; the halt request and
// the user interrupt VIRQ out). The mouse reports are the PK-11/16's own
// coding of the motion the host has summed since the mouse was trapped.
#pragma once

#include <array>
#include <cstdint>

namespace korvalith {

// PPIB bits.
constexpr uint16_t ppibHiPageRead = 01;  // cleared by a HI-page read
constexpr uint16_t ppibHiPageWrite = 02; // cleared by a HI-page write
constexpr uint16_t ppibInterrupt = 04;
constexpr uint16_t ppibHaltRequest = 010;

// Bits of MouseInput::buttons.
constexpr uint8_t mouseLeftButton = 01;
constexpr uint8_t mouseRightButton = 04;

// The host's mouse as the machine takes it at the start of a frame (and
// again when a frame stopped at the monitor goes on).
struct MouseInput {
    bool trapped = false; // the host has given the mouse to the machine
    uint8_t buttons = 0;  // mouseLeftButton | mouseRightButton while held
    int32_t sumX = 0;     // raw relative motion since the hold began, wrapping; x to the right
    int32_t sumY = 0;     // y downwards
    uint32_t hold = 0;    // counts the host's holds: a new hold restarts the sums
};

struct Ppi {
    uint16_t ppiaLatch = 0;
    uint16_t PPIB = 013;
    uint16_t ppicLatch = 010;
    bool VIRQ = false;
    uint8_t mouseReportX = 0200;
    uint8_t mouseReportY = 0200;
    bool mouseUpdateArmed = false;
    MouseInput mouse;
    int32_t mouseTakenX = 0; // the parts of the sums the reports have accounted for
    int32_t mouseTakenY = 0;
};

// The fields a saved state holds, in its order. `a` is the state's reader
// or writer (storage/state_fields.h); `P` is the record, const for a save.
template <class A, class P>
void ppiFields(A& a, P& ppi) {
    a.u16(ppi.ppiaLatch);
    a.u16(ppi.PPIB);
    a.u16(ppi.ppicLatch);
    a.flag(ppi.VIRQ);
    a.u8(ppi.mouseReportX);
    a.u8(ppi.mouseReportY);
    a.flag(ppi.mouseUpdateArmed);
    a.flag(ppi.mouse.trapped);
    a.u8(ppi.mouse.buttons);
    a.i32(ppi.mouse.sumX);
    a.i32(ppi.mouse.sumY);
    a.u32(ppi.mouse.hold);
    a.i32(ppi.mouseTakenX);
    a.i32(ppi.mouseTakenY);
}

// Movement of report step pair k = 8y + x: x (or y) << ((x + y) >> 1).
extern const std::array<int32_t, 64> mouseStepX;
extern const std::array<int32_t, 64> mouseStepY;

// The host's mouse for the frame: a new hold starts the taken parts afresh,
// since the host restarted its sums.
void takeMouseInput(Ppi& ppi, const MouseInput& mouse);

// The mouse reports for the motion summed since the last pair.
void computeMouseReports(Ppi& ppi);

// The ports. PPIA reads the mouse buttons; PPIC reads a mouse report (X
// with PPIA's latched bit 7 clear, Y with it set: a Y read after an X read
// computes the next pair) and its write drives the halt request and VIRQ.
uint16_t readPpia(const Ppi& ppi);
void writePpia(Ppi& ppi, uint16_t value);
uint16_t readPpib(const Ppi& ppi);
uint16_t readPpic(Ppi& ppi);
// Returns whether the halt request is asserted now: it follows bit 2 of the
// latch the write replaces, clear asserting it.
[[nodiscard]] bool writePpic(Ppi& ppi, uint16_t value);

} // namespace korvalith
