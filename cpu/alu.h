// The arithmetic and condition codes of the one- and two-operand
// instructions, as pure functions of the operands and the PSW. The steps of
// the core call them for register and memory operands alike, so a result
// never depends on where its operands came from.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/cpu.h"

namespace korvalith {

// Operand width: the all-ones value, the sign bit and the sign bit's number.
template <bool Byte>
struct Width {
    static constexpr uint32_t mask = Byte ? 0377 : 0177777;
    static constexpr uint32_t sign = Byte ? 0200 : 0100000;
    static constexpr unsigned signBit = Byte ? 7 : 15;
};

// N and Z of an 8-bit result, indexed by the result.
constexpr std::array<uint8_t, 256> byteFlags = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned value = 0; value < 256; ++value)
        table[value] = static_cast<uint8_t>((value >= 0200 ? pswN : 0) | (value == 0 ? pswZ : 0));
    return table;
}();

// V and C indexed by (carry into the sign bit) + 2 * (carry out of it): the
// overflow is the two carries differing, the carry is the one out.
constexpr std::array<uint8_t, 4> carryFlags = {0, pswV, pswV | pswC, pswC};

// For a word, Z without a compare: one less than the result reaches bit 29
// only when the result is zero.
template <bool Byte>
constexpr uint16_t nzFlags(uint32_t result) {
    if constexpr (Byte) {
        return byteFlags[result & 0377];
    } else {
        const uint32_t value = result & 0177777;
        return static_cast<uint16_t>(((value >> 12) & pswN) | (((value - 1) >> 29) & pswZ));
    }
}

// V and C of a + b, or of a - b, whose unmasked result is wide: V when both
// operands' signs differ from the result's (a sum) or a's sign differs from
// b's and from the result's (a difference); C is the carry or the borrow
// out of the sign bit, which the wide result holds just above it.
template <bool Byte, bool Sum>
constexpr unsigned overflowCarry(uint32_t a, uint32_t b, uint32_t wide) {
    constexpr unsigned bit = Width<Byte>::signBit;
    const uint32_t signs = Sum ? (a ^ wide) & (b ^ wide) : (a ^ b) & (a ^ wide);
    return (((signs >> bit) & 1) * pswV) | ((wide >> (bit + 1)) & 1) * pswC;
}

// The carry-table index of a + b or a - b whose unmasked result is wide.
template <bool Byte>
constexpr unsigned carryIndex(uint32_t a, uint32_t b, uint32_t wide) {
    constexpr unsigned bit = Width<Byte>::signBit;
    return (((a ^ b ^ wide) >> bit) & 1) | (((wide >> (bit + 1)) & 1) << 1);
}

// The carry-table index of a left shift: new sign + 2 * old sign, so that
// V = N XOR C.
template <bool Byte>
constexpr unsigned shiftLeftIndex(uint32_t oldValue, uint32_t result) {
    constexpr unsigned bit = Width<Byte>::signBit;
    return ((result >> bit) & 1) | (((oldValue >> bit) & 1) << 1);
}

constexpr void setNzvc(uint16_t& psw, unsigned flags) { psw = static_cast<uint16_t>((psw & ~017u) | flags); }

// For the operations that leave C alone.
constexpr void setNzv(uint16_t& psw, unsigned flags) { psw = static_cast<uint16_t>((psw & ~016u) | (flags & 016u)); }

// The result of a one-operand operation on d (already cut to the width),
// with its condition codes set in psw. tst returns d, which is not written.
template <UnaryOp Op, bool Byte>
constexpr uint16_t unaryResult(uint32_t d, uint16_t& psw) {
    using W = Width<Byte>;
    const uint32_t c = psw & pswC;
    uint32_t result = 0;
    if constexpr (Op == UnaryOp::clr) {
        result = 0;
        setNzvc(psw, pswZ);
    } else if constexpr (Op == UnaryOp::com) {
        result = ~d & W::mask;
        setNzvc(psw, nzFlags<Byte>(result) | pswC);
    } else if constexpr (Op == UnaryOp::inc) {
        result = (d + 1) & W::mask;
        setNzv(psw, nzFlags<Byte>(result) | (d == W::sign - 1 ? pswV : 0));
    } else if constexpr (Op == UnaryOp::dec) {
        result = (d - 1) & W::mask;
        setNzv(psw, nzFlags<Byte>(result) | (d == W::sign ? pswV : 0));
    } else if constexpr (Op == UnaryOp::neg) {
        result = (0 - d) & W::mask;
        setNzvc(psw, nzFlags<Byte>(result) | (result == W::sign ? pswV : 0) | (result != 0 ? pswC : 0));
    } else if constexpr (Op == UnaryOp::adc) {
        const uint32_t wide = d + c;
        result = wide & W::mask;
        setNzvc(psw, nzFlags<Byte>(result) | carryFlags[carryIndex<Byte>(d, c, wide)]);
    } else if constexpr (Op == UnaryOp::sbc) {
        const uint32_t wide = d - c;
        result = wide & W::mask;
        setNzvc(psw, nzFlags<Byte>(result) | carryFlags[carryIndex<Byte>(d, c, wide)]);
    } else if constexpr (Op == UnaryOp::tst) {
        result = d;
        setNzvc(psw, nzFlags<Byte>(d));
    } else if constexpr (Op == UnaryOp::ror || Op == UnaryOp::asr) {
        const uint32_t top = Op == UnaryOp::ror ? (c ? W::sign : 0) : (d & W::sign);
        result = (d >> 1) | top;
        const bool n = (result & W::sign) != 0;
        const bool carry = (d & 1) != 0;
        setNzvc(psw, nzFlags<Byte>(result) | (n != carry ? pswV : 0) | (carry ? pswC : 0));
    } else if constexpr (Op == UnaryOp::rol || Op == UnaryOp::asl) {
        result = ((d << 1) | (Op == UnaryOp::rol ? c : 0)) & W::mask;
        setNzvc(psw, nzFlags<Byte>(result) | carryFlags[shiftLeftIndex<Byte>(d, result)]);
    } else if constexpr (Op == UnaryOp::swab) {
        static_assert(!Byte, "swab has no byte form");
        result = ((d >> 8) | (d << 8)) & 0177777;
        setNzvc(psw, byteFlags[result & 0377]);
    }
    return static_cast<uint16_t>(result);
}

// The result of a two-operand operation with source s and destination d
// (both cut to the width), with its condition codes set in psw. cmp and bit
// return their result too; it is not written.
template <BinaryOp Op, bool Byte>
constexpr uint16_t binaryResult(uint32_t s, uint32_t d, uint16_t& psw) {
    using W = Width<Byte>;
    uint32_t result = 0;
    if constexpr (Op == BinaryOp::mov) {
        result = s;
        setNzv(psw, nzFlags<Byte>(result));
    } else if constexpr (Op == BinaryOp::cmp) {
        const uint32_t wide = s - d;
        result = wide & W::mask;
        setNzvc(psw, nzFlags<Byte>(result) | overflowCarry<Byte, false>(s, d, wide));
    } else if constexpr (Op == BinaryOp::bit) {
        result = s & d;
        setNzv(psw, nzFlags<Byte>(result));
    } else if constexpr (Op == BinaryOp::bic) {
        result = ~s & d & W::mask;
        setNzv(psw, nzFlags<Byte>(result));
    } else if constexpr (Op == BinaryOp::bis) {
        result = s | d;
        setNzv(psw, nzFlags<Byte>(result));
    } else if constexpr (Op == BinaryOp::add) {
        const uint32_t wide = s + d;
        result = wide & W::mask;
        setNzvc(psw, nzFlags<Byte>(result) | overflowCarry<Byte, true>(s, d, wide));
    } else if constexpr (Op == BinaryOp::sub) {
        static_assert(!Byte, "sub has no byte form");
        const uint32_t wide = d - s;
        result = wide & W::mask;
        setNzvc(psw, nzFlags<Byte>(result) | overflowCarry<Byte, false>(d, s, wide));
    }
    return static_cast<uint16_t>(result);
}

// A byte result written to a register replaces only its low byte.
template <bool Byte>
constexpr uint16_t mergeIntoRegister(uint16_t reg, uint16_t result) {
    if constexpr (Byte) {
        return static_cast<uint16_t>((reg & 0177400) | (result & 0377));
    } else {
        return result;
    }
}

constexpr uint16_t signExtendByte(uint32_t value) {
    return static_cast<uint16_t>((value & 0200) ? (value | 0177400) : (value & 0377));
}

} // namespace korvalith
