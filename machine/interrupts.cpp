// Interrupts, PPI and the sound counter.
//
// HALT-mode causes collect in eventFlags: bit 5 a HI-page access, bit 4 an
// unmasked request of the interrupt controller, bit 2 a halt request through
// PPIC. They are taken only in USER mode, through 0170, highest bit first. The
// PPI's user interrupt VIRQ is an ordinary stack interrupt through 0274,
// masked by PSW bit 7 alone.
#include "machine/interrupts.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "machine/machine.h"

namespace korvalith {

namespace {

// Collects the machine's interrupt causes and hands them to the processor at instruction
// boundaries. A request sets its bit in PIC_IRQM, interruptCheck latches the lowest unmasked one
// as a vector, and a write through writePiccr ends it. The PPI handlers share the same
// InterruptState for VIRQ and for the mouse reports, which are worked out as they are read. The
// sound counter keeps no running count but derives it from the processor's spent budget.
constexpr char picmrDumpText[] = "PICMR    = %s\n";
constexpr uint16_t picmrQuietBits = 0314; // a mask with all of these set is not reported
constexpr uint16_t picmrHaltIndication = 020000;

constexpr std::array<uint8_t, 256> buildLowestBitTable() {
    std::array<uint8_t, 256> table{};
    // Starts at 1 because the bit search would never end for 0, whose entry stays 0. For 014 the
    // lowest set bit is 2, so the entry is 0202.
    for (unsigned i = 1; i < 256; ++i) {
        unsigned bit = 0;
        while (!(i & (1u << bit)))
            ++bit;
        table[i] = static_cast<uint8_t>(0200 + bit);
    }
    return table;
}

constexpr std::array<int32_t, 64> buildMouseSteps(bool yAxis) {
    std::array<int32_t, 64> table{};
    for (int k = 0; k < 64; ++k) {
        int x = k & 7, y = k >> 3;
        // Both axes share one shift, so a larger pair stands for a coarser movement: x = 3, y = 1
        // (k = 11) gives 3 << 2 = 12 and 1 << 2 = 4.
        table[static_cast<size_t>(k)] = (yAxis ? y : x) << ((x + y) >> 1);
    }
    return table;
}

// The truncated square root of a non-negative integer.
int64_t integerSqrt(int64_t n) {
    // The double may be rounded either way for large n, so the two loops settle the exact integer
    // root.
    int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (root * root > n)
        --root;
    while ((root + 1) * (root + 1) <= n)
        ++root;
    return root;
}

MouseState& mouse(Machine& m) { return m.hostState->mouse; }

int32_t wrappingDifference(int32_t a, int32_t b) {
    // Unsigned arithmetic wraps where a signed overflow would be undefined.
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t wrappingSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

} // namespace

const std::array<uint8_t, 256> lowestBitTable = buildLowestBitTable();
const std::array<int32_t, 64> mouseStepX = buildMouseSteps(false);
const std::array<int32_t, 64> mouseStepY = buildMouseSteps(true);

// The buffer needs one char more than there are letters. "HI10" with value 5 gives "-I-0".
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
    InterruptState& s = m.interrupts;
    Cpu& cpu = m.cpu;
    unsigned pending = s.PIC_IRQM & ~s.PICMR & 0377u;
    if (pending) {
        s.picVector = lowestBitTable[pending];
        s.PPIB |= ppibInterrupt;
        s.eventFlags |= eventInterrupt;
    }
    if ((s.eventFlags & (eventHaltRequest | eventInterrupt | eventHiPage)) && !(cpu.psw & pswHalt)) {
        // One entry uses up one cause, so the lower ones stay set for a later boundary in USER
        // mode.
        if (s.eventFlags & eventHiPage)
            s.eventFlags &= static_cast<uint8_t>(~eventHiPage);
        else if (s.eventFlags & eventInterrupt)
            s.eventFlags &= static_cast<uint8_t>(~eventInterrupt);
        else
            s.PPIB &= static_cast<uint16_t>(~ppibHaltRequest); // the request itself stays pending
        cpu.enterHaltMode(haltEntryVector);
    } else if (s.VIRQ && !(cpu.psw & pswP)) {
        // HALT mode fails the first test and can reach this branch too, so there pswP alone holds
        // VIRQ back.
        cpu.enterVectoredInterrupt(); // VIRQ stays set: the firmware withdraws it through PPIC
    }
}

uint16_t readPiccr(Machine& m) { return m.interrupts.picVector; }

void writePiccr(Machine& m, uint16_t value) {
    if (value != endOfInterrupt)
        return;
    InterruptState& s = m.interrupts;
    s.PPIB &= static_cast<uint16_t>(~ppibInterrupt);
    // The low three bits of the vector are the line last latched: 0205 clears bit 5 of PIC_IRQM.
    s.PIC_IRQM = static_cast<uint8_t>(s.PIC_IRQM & ~(1u << (s.picVector & 7)));
    s.eventFlags &= static_cast<uint8_t>(~eventInterrupt);
}

uint16_t readPicmr(Machine& m) { return m.interrupts.PICMR; }

void writePicmr(Machine& m, uint16_t value) {
    InterruptState& s = m.interrupts;
    s.PICMR = value;
    if ((value & picmrQuietBits) != picmrQuietBits) {
        char letters[9];
        formatBitLetters(letters, "76543210", value & 0377u);
        std::fprintf(m.console, picmrDumpText, letters);
    }
    if (value & picmrHaltIndication)
        s.PPIB |= ppibHaltRequest;
}

uint64_t timerNow(const Machine& m) {
    // An overrun leaves the budget negative, which counts as more than one frame's units, so time
    // runs on past the frame's end until elapsedUnits takes it over.
    uint32_t spent = static_cast<uint32_t>(m.cpu.costTick) * static_cast<uint32_t>(cyclesPerFrame) -
                     static_cast<uint32_t>(m.cpu.budget);
    return static_cast<uint64_t>(spent) + m.frame.elapsedUnits;
}

uint16_t soundCounterCount(const Machine& m) {
    uint64_t units = timerNow(m) - m.interrupts.timerStart;
    // The count moves once per four ticks' worth of units and wraps at 16 bits: with a costTick of
    // 10, 4000 units give 100.
    return static_cast<uint16_t>((units >> 2) / static_cast<uint64_t>(m.cpu.costTick));
}

uint16_t readSndc2r(Machine& m) {
    InterruptState& s = m.interrupts;
    bool high = s.timerHighNext;
    s.timerHighNext = !s.timerHighNext;
    if (high)
        return s.timerLatch >> 8;
    // The low-byte read freezes the whole count, so the high byte read next belongs to the same
    // moment. A count of 3 latches 0177775 and reads as 0375, then 0377.
    s.timerLatch = static_cast<uint16_t>(-soundCounterCount(m));
    return s.timerLatch & 0377;
}

void writeSndc2r(Machine& m, uint16_t) { m.interrupts.timerStart = timerNow(m); }

// Whatever the value written, the next counter read starts again with the low byte.
void writeSndcr(Machine& m, uint16_t) { m.interrupts.timerHighNext = false; }

uint16_t readPpia(Machine& m) {
    // The buttons are active low: both up reads 0140, left down 0100. Without the trap they read
    // as up.
    uint16_t value = 0140;
    const MouseState& ms = mouse(m);
    if (ms.mouseTrapped) {
        if (ms.mouseButtons & mouseLeftButton)
            value &= static_cast<uint16_t>(~040);
        if (ms.mouseButtons & mouseRightButton)
            value &= static_cast<uint16_t>(~0100);
    }
    return value;
}

void writePpia(Machine& m, uint16_t value) { m.interrupts.ppiaLatch = value; }

uint16_t readPpib(Machine& m) { return m.interrupts.PPIB; }

uint16_t readPpic(Machine& m) {
    InterruptState& s = m.interrupts;
    uint16_t low = s.ppicLatch & 017;
    if (!(s.ppiaLatch & 0200)) {
        // Reading X arms one update, so repeated Y reads without an X read between them use up no
        // further motion.
        s.mouseUpdateArmed = true;
        return low | s.mouseReportX;
    }
    // Y is taken before the next pair is computed, so it matches the X read earlier. The reports'
    // low four bits are clear, which leaves room for the latch's.
    uint16_t result = low | s.mouseReportY;
    if (s.mouseUpdateArmed) {
        computeMouseReports(m);
        s.mouseUpdateArmed = false;
    }
    return result;
}

void writePpic(Machine& m, uint16_t value) {
    InterruptState& s = m.interrupts;
    if (s.ppicLatch & 04)
        s.eventFlags &= static_cast<uint8_t>(~eventHaltRequest);
    else
        s.eventFlags |= eventHaltRequest;
    s.ppicLatch = value;
    // VIRQ is active low in bit 3: writing it clear raises the request, writing it set withdraws
    // it.
    s.VIRQ = !(value & 010);
}

void computeMouseReports(Machine& m) {
    InterruptState& s = m.interrupts;
    MouseState& ms = mouse(m);
    if (!ms.mouseTrapped) {
        s.mouseReportX = 0200;
        s.mouseReportY = 0200;
        return;
    }
    // The sums are 32-bit and wrap; the motion not yet reported is their
    // 32-bit difference, which stays right across the wrap.
    int64_t dx = wrappingDifference(ms.mouseSumX, ms.mouseTakenX);
    // Vertical motion is counted in halves and doubled again when taken, so an odd unit stays in
    // the sums for a later report.
    int64_t dy = wrappingDifference(ms.mouseSumY, ms.mouseTakenY) >> 1;
    // An axis that reverses must report zero once before it may report the other direction. Y
    // reports above 0200 mean upwards, hence the opposite comparisons.
    bool xOnlyZero = (s.mouseReportX < 0200 && dx > 0) || (s.mouseReportX > 0200 && dx < 0);
    bool yOnlyZero = (s.mouseReportY > 0200 && dy > 0) || (s.mouseReportY < 0200 && dy < 0);
    int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    int best = 0;
    int64_t bestDistance = -1;
    for (int k = 0; k < 64; ++k) {
        if ((xOnlyZero && (k & 7)) || (yOnlyZero && (k >> 3)))
            continue;
        int64_t sx = mouseStepX[static_cast<size_t>(k)], sy = mouseStepY[static_cast<size_t>(k)];
        // A step never exceeds the motion at hand; the rest waits for later reports. With dx = 10
        // and dy = 0 the best is x = 3, which takes 6 and leaves 4. Pair 0 always passes, so a
        // choice always exists.
        if (sx > ax || sy > ay)
            continue;
        int64_t distance = integerSqrt((ax - sx) * (ax - sx) + (ay - sy) * (ay - sy));
        // The strict comparison keeps the lowest k among equal distances.
        if (bestDistance < 0 || distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    int x = best & 7, y = best >> 3;
    int32_t takenX = mouseStepX[static_cast<size_t>(best)];
    int32_t takenY = 2 * mouseStepY[static_cast<size_t>(best)];
    ms.mouseTakenX = wrappingSum(ms.mouseTakenX, dx < 0 ? -takenX : takenX);
    ms.mouseTakenY = wrappingSum(ms.mouseTakenY, dy < 0 ? -takenY : takenY);
    // With x at most 7 the report stays within 020 to 0360, so the cast loses nothing; x = 3 to
    // the right gives 0260.
    s.mouseReportX = static_cast<uint8_t>(0200 + 020 * (dx < 0 ? -x : x));
    s.mouseReportY = static_cast<uint8_t>(0200 + 020 * (dy >= 0 ? -y : y));
}

} // namespace korvalith
