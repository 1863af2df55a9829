// The extended arithmetic (mul, div, ash, ashc) as functions of a register
// file, the psw and a budget: the core's steps run them on the processor,
// the machine's fused path on its own copy of the registers, so that both
// compute and charge the same.
#pragma once

#include <climits>
#include <cstdint>

#include "cpu/alu.h"

namespace korvalith {

// The charges of the extended arithmetic, from the processor's cost table.
struct ExtendedCosts {
    int32_t shortCost;
    int32_t cycle;
    int32_t longCost;
};

// The 6-bit signed shift count of ash and ashc: -32..31.
constexpr int shiftCount(uint16_t source) {
    const int count = source & 077;
    return count >= 040 ? count - 0100 : count;
}

// The high half goes to R first, then the low half to R|1: for an odd R the
// low half is what stays.
inline void multiplyRegisters(uint16_t* r, uint16_t& psw, int32_t& budget, const ExtendedCosts& costs, unsigned reg,
                              uint16_t source) {
    budget -= 6 * costs.longCost + costs.shortCost;
    const int32_t product = int32_t{static_cast<int16_t>(r[reg])} * int32_t{static_cast<int16_t>(source)};
    const uint32_t bits = static_cast<uint32_t>(product);
    r[reg] = static_cast<uint16_t>(bits >> 16);
    r[reg | 1] = static_cast<uint16_t>(bits);
    setNzvc(psw,
            (product < 0 ? pswN : 0) | (product == 0 ? pswZ : 0) | (product < -32768 || product > 32767 ? pswC : 0));
}

// Every failing case leaves both registers as they were.
inline void divideRegisters(uint16_t* r, uint16_t& psw, int32_t& budget, const ExtendedCosts& costs, unsigned reg,
                            uint16_t source) {
    budget -= 8 * costs.longCost;
    const int32_t dividend = static_cast<int32_t>((uint32_t{r[reg]} << 16) | r[reg | 1]);
    const int32_t divisor = static_cast<int16_t>(source);
    if (divisor == 0) {
        setNzvc(psw, pswV | pswC);
        return;
    }
    if (divisor == -1 && dividend == INT32_MIN) {
        setNzvc(psw, pswV);
        return;
    }
    const int32_t quotient = dividend / divisor;
    if (quotient < -32768 || quotient > 32767) {
        setNzvc(psw, pswV);
        return;
    }
    const int32_t remainder = dividend % divisor;
    r[reg | 1] = static_cast<uint16_t>(remainder);
    r[reg] = static_cast<uint16_t>(quotient);
    setNzvc(psw, nzFlags<false>(static_cast<uint16_t>(quotient)));
}

// What an arithmetic shift of a Bits-wide value leaves: the value, and V
// (the sign changed at any step) and C (the last bit shifted out) as psw
// bits.
struct ShiftResult {
    uint32_t value;
    unsigned vc;
};

// The shift in closed form, equal to one step per bit: a left shift by n
// moves the bits up and lets the signs of every step be the n + 1 bits from
// the old sign down (past the value's low end they are zeros); V is set
// unless all of them agree. A right shift copies the sign down. Each step is
// still charged one short cost by the callers, so a long shift takes long.
template <unsigned Bits>
constexpr ShiftResult arithmeticShift(uint32_t value, int count) {
    constexpr uint64_t mask = (uint64_t{1} << Bits) - 1;
    if (count > 0) {
        const uint64_t shifted = (value & mask) << count;
        const uint64_t signs = (shifted >> (Bits - 1)) & ((uint64_t{2} << count) - 1);
        const bool overflow = signs != 0 && signs != ((uint64_t{2} << count) - 1);
        return {static_cast<uint32_t>(shifted & mask),
                static_cast<unsigned>((shifted >> Bits) & 1) * pswC | (overflow ? pswV : 0)};
    }
    if (count < 0) {
        // Sign-extended to 64 bits, any right shift of up to 32 places is defined.
        const uint64_t signBit = uint64_t{1} << (Bits - 1);
        const int64_t extended = static_cast<int64_t>(((value & mask) ^ signBit) - signBit);
        return {static_cast<uint32_t>(static_cast<uint64_t>(extended >> -count) & mask),
                static_cast<unsigned>((extended >> (-count - 1)) & 1) * pswC};
    }
    return {value & static_cast<uint32_t>(mask), 0};
}

// Each pass of the shift is paid for: a long shift takes long.
inline int32_t shiftCharge(const ExtendedCosts& costs, int count) {
    return costs.cycle + costs.shortCost + (count < 0 ? -count : count) * costs.shortCost;
}

inline void shiftRegister(uint16_t* r, uint16_t& psw, int32_t& budget, const ExtendedCosts& costs, unsigned reg,
                          uint16_t source) {
    const int count = shiftCount(source);
    budget -= shiftCharge(costs, count);
    const ShiftResult shift = arithmeticShift<16>(r[reg], count);
    r[reg] = static_cast<uint16_t>(shift.value);
    setNzvc(psw, nzFlags<false>(shift.value) | shift.vc);
}

inline void shiftRegisterPair(uint16_t* r, uint16_t& psw, int32_t& budget, const ExtendedCosts& costs, unsigned reg,
                              uint16_t source) {
    const int count = shiftCount(source);
    budget -= shiftCharge(costs, count);
    const ShiftResult shift = arithmeticShift<32>((uint32_t{r[reg]} << 16) | r[reg | 1], count);
    const uint32_t value = shift.value;
    r[reg] = static_cast<uint16_t>(value >> 16);
    r[reg | 1] = static_cast<uint16_t>(value);
    setNzvc(psw, ((value & 0x80000000u) ? pswN : 0) | (value == 0 ? pswZ : 0) | shift.vc);
}

} // namespace korvalith
