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

// One bit per pass, each pass paid for: a long shift takes long.
inline void shiftRegister(uint16_t* r, uint16_t& psw, int32_t& budget, const ExtendedCosts& costs, unsigned reg,
                          uint16_t source) {
    budget -= costs.cycle + costs.shortCost;
    const int count = shiftCount(source);
    uint32_t value = r[reg];
    bool carry = false;
    bool overflow = false;
    for (int pass = 0; pass < count; ++pass) {
        budget -= costs.shortCost;
        carry = (value & 0100000) != 0;
        const uint32_t shifted = (value << 1) & 0177777;
        overflow = overflow || ((shifted ^ value) & 0100000) != 0;
        value = shifted;
    }
    for (int pass = 0; pass < -count; ++pass) {
        budget -= costs.shortCost;
        carry = (value & 1) != 0;
        value = (value >> 1) | (value & 0100000);
    }
    r[reg] = static_cast<uint16_t>(value);
    setNzvc(psw, nzFlags<false>(value) | (overflow ? pswV : 0) | (carry ? pswC : 0));
}

inline void shiftRegisterPair(uint16_t* r, uint16_t& psw, int32_t& budget, const ExtendedCosts& costs, unsigned reg,
                              uint16_t source) {
    budget -= costs.cycle + costs.shortCost;
    const int count = shiftCount(source);
    uint32_t value = (uint32_t{r[reg]} << 16) | r[reg | 1];
    bool carry = false;
    bool overflow = false;
    for (int pass = 0; pass < count; ++pass) {
        budget -= costs.shortCost;
        carry = (value & 0x80000000u) != 0;
        const uint32_t shifted = value << 1;
        overflow = overflow || ((shifted ^ value) & 0x80000000u) != 0;
        value = shifted;
    }
    for (int pass = 0; pass < -count; ++pass) {
        budget -= costs.shortCost;
        carry = (value & 1) != 0;
        value = (value >> 1) | (value & 0x80000000u);
    }
    r[reg] = static_cast<uint16_t>(value >> 16);
    r[reg | 1] = static_cast<uint16_t>(value);
    setNzvc(psw,
            ((value & 0x80000000u) ? pswN : 0) | (value == 0 ? pswZ : 0) | (overflow ? pswV : 0) | (carry ? pswC : 0));
}

} // namespace korvalith
