// The PPI's ports and the mouse reports read through port C.
#include "devices/ppi.h"

#include <cmath>
#include <cstdlib>

namespace korvalith {

namespace {

// The shift grows with both components, so a step on one axis is longer when the other moves too:
// x = 3, y = 0 moves 3 << 1 = 6, while x = 3, y = 2 (k = 19) moves 12 across and 8 down.
constexpr std::array<int32_t, 64> buildMouseSteps(bool yAxis) {
    std::array<int32_t, 64> table{};
    for (int k = 0; k < 64; ++k) {
        int x = k & 7, y = k >> 3;
        table[static_cast<size_t>(k)] = (yAxis ? y : x) << ((x + y) >> 1);
    }
    return table;
}

// The truncated square root of a non-negative integer.
int64_t integerSqrt(int64_t n) {
    // A double holds only 53 bits exactly, so the estimate can be slightly off for large n; the
    // two loops correct it in either direction.
    int64_t root = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
    while (root * root > n)
        --root;
    while ((root + 1) * (root + 1) <= n)
        ++root;
    return root;
}

// Unsigned arithmetic avoids signed overflow, which is undefined.
int32_t wrappingDifference(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t wrappingSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

} // namespace

const std::array<int32_t, 64> mouseStepX = buildMouseSteps(false);
const std::array<int32_t, 64> mouseStepY = buildMouseSteps(true);

void takeMouseInput(Ppi& ppi, const MouseInput& mouse) {
    // The old hold number has to be compared before the assignment below overwrites it.
    if (mouse.hold != ppi.mouse.hold)
        ppi.mouseTakenX = ppi.mouseTakenY = 0;
    ppi.mouse = mouse;
}

uint16_t readPpia(const Ppi& ppi) {
    // The button bits are active low: 0140 with none held, 0100 with the left one, 0 with both.
    uint16_t value = 0140;
    const MouseInput& mouse = ppi.mouse;
    if (mouse.trapped) {
        if (mouse.buttons & mouseLeftButton)
            value &= static_cast<uint16_t>(~040);
        if (mouse.buttons & mouseRightButton)
            value &= static_cast<uint16_t>(~0100);
    }
    return value;
}

void writePpia(Ppi& ppi, uint16_t value) { ppi.ppiaLatch = value; }

uint16_t readPpib(const Ppi& ppi) { return ppi.PPIB; }

uint16_t readPpic(Ppi& s) {
    uint16_t low = s.ppicLatch & 017;
    if (!(s.ppiaLatch & 0200)) {
        s.mouseUpdateArmed = true;
        return low | s.mouseReportX;
    }
    // The value is fixed before the next pair is computed, so X and Y of one pair match. Further Y
    // reads without an X read between them compute nothing, as the flag is cleared.
    uint16_t result = low | s.mouseReportY;
    if (s.mouseUpdateArmed) {
        computeMouseReports(s);
        s.mouseUpdateArmed = false;
    }
    return result;
}

bool writePpic(Ppi& s, uint16_t value) {
    // Taken from the old latch, so it must precede the assignment. The initial latch 010 has bit 2
    // clear, so the first write returns true whatever its value.
    const bool haltRequest = !(s.ppicLatch & 04);
    s.ppicLatch = value;
    s.VIRQ = !(value & 010);
    return haltRequest;
}

void computeMouseReports(Ppi& s) {
    if (!s.mouse.trapped) {
        s.mouseReportX = 0200;
        s.mouseReportY = 0200;
        return;
    }
    // The sums are 32-bit and wrap; the motion not yet reported is their
    // 32-bit difference, which stays right across the wrap.
    int64_t dx = wrappingDifference(s.mouse.sumX, s.mouseTakenX);
    // Vertical motion is halved here, and takenY is doubled below to stay in the units of the
    // host's sum.
    int64_t dy = wrappingDifference(s.mouse.sumY, s.mouseTakenY) >> 1;
    // An axis that reverses must report 0200 once before it moves the other way. The Y tests are
    // mirrored because a downward move is reported below 0200.
    bool xOnlyZero = (s.mouseReportX < 0200 && dx > 0) || (s.mouseReportX > 0200 && dx < 0);
    bool yOnlyZero = (s.mouseReportY > 0200 && dy > 0) || (s.mouseReportY < 0200 && dy < 0);
    int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    int best = 0;
    int64_t bestDistance = -1;
    for (int k = 0; k < 64; ++k) {
        if ((xOnlyZero && (k & 7)) || (yOnlyZero && (k >> 3)))
            continue;
        int64_t sx = mouseStepX[static_cast<size_t>(k)], sy = mouseStepY[static_cast<size_t>(k)];
        // A step never exceeds the motion left; the rest waits for later pairs. With dx = 10 and
        // dy = 0, x = 3 takes 6, and the next pair takes the other 4 with x = 2. Pair 0 always
        // qualifies, so best is always valid.
        if (sx > ax || sy > ay)
            continue;
        int64_t distance = integerSqrt((ax - sx) * (ax - sx) + (ay - sy) * (ay - sy));
        // On equal truncated distances the lower k stays.
        if (bestDistance < 0 || distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    int x = best & 7, y = best >> 3;
    int32_t takenX = mouseStepX[static_cast<size_t>(best)];
    int32_t takenY = 2 * mouseStepY[static_cast<size_t>(best)];
    s.mouseTakenX = wrappingSum(s.mouseTakenX, dx < 0 ? -takenX : takenX);
    s.mouseTakenY = wrappingSum(s.mouseTakenY, dy < 0 ? -takenY : takenY);
    // x is at most 7, so the report stays within 020 to 0360 and fits the byte.
    s.mouseReportX = static_cast<uint8_t>(0200 + 020 * (dx < 0 ? -x : x));
    s.mouseReportY = static_cast<uint8_t>(0200 + 020 * (dy >= 0 ? -y : y));
}

} // namespace korvalith
