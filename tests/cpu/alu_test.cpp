// The two-operand arithmetic's condition codes against signed and unsigned
// arithmetic done in full: N and Z from the result, V when the signed
// result leaves the width's range, C when the unsigned one does (a carry
// out of add, a borrow out of sub and cmp). Every byte pair, and words over
// every pair of a set of edge and scattered values; the psw's bits above the
// condition codes must stay as they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cpu/alu.h"

namespace korvalith {

namespace {

constexpr uint16_t pswAbove = 0177760; // every bit but the condition codes, set

template <bool Byte>
int32_t asSigned(uint32_t value) {
    return Byte ? int32_t{static_cast<int8_t>(value)} : int32_t{static_cast<int16_t>(value)};
}

// The expected psw of a + b (sum) or a - b, a and b cut to the width.
template <bool Byte>
uint16_t expectedPsw(uint32_t a, uint32_t b, bool sum) {
    using W = Width<Byte>;
    const int32_t signedResult = sum ? asSigned<Byte>(a) + asSigned<Byte>(b) : asSigned<Byte>(a) - asSigned<Byte>(b);
    const int32_t low = Byte ? -0200 : -0100000;
    const int32_t high = Byte ? 0177 : 077777;
    const uint32_t result = (sum ? a + b : a - b) & W::mask;
    uint16_t flags = 0;
    if (result & W::sign)
        flags |= pswN;
    if (result == 0)
        flags |= pswZ;
    if (signedResult < low || signedResult > high)
        flags |= pswV;
    if (sum ? a + b > W::mask : b > a)
        flags |= pswC;
    return static_cast<uint16_t>(pswAbove | flags);
}

// add d <- s + d, sub d <- d - s, cmp s - d.
template <bool Byte>
std::string checkPair(uint32_t s, uint32_t d) {
    std::string failures;
    auto check = [&](const char* name, uint16_t psw, uint16_t result, uint32_t a, uint32_t b, bool sum) {
        const uint16_t expected = expectedPsw<Byte>(a, b, sum);
        const uint32_t expectedResult = (sum ? a + b : a - b) & Width<Byte>::mask;
        if (psw != expected || result != expectedResult)
            failures += std::string(name) + (Byte ? "b " : " ") + std::to_string(s) + "," + std::to_string(d) +
                        ": psw " + std::to_string(psw) + " result " + std::to_string(result) + ", expected " +
                        std::to_string(expected) + " " + std::to_string(expectedResult) + "\n";
    };
    if constexpr (!Byte) {
        uint16_t psw = pswAbove | 017;
        const uint16_t difference = binaryResult<BinaryOp::sub, false>(s, d, psw);
        check("sub", psw, difference, d, s, false);
    }
    uint16_t psw = pswAbove;
    const uint16_t sum = binaryResult<BinaryOp::add, Byte>(s, d, psw);
    check("add", psw, sum, s, d, true);
    psw = pswAbove | 017;
    const uint16_t comparison = binaryResult<BinaryOp::cmp, Byte>(s, d, psw);
    check("cmp", psw, comparison, s, d, false);
    return failures;
}

TEST(TwoOperandFlags, EveryBytePair) {
    std::string failures;
    for (uint32_t s = 0; s < 0400 && failures.size() < 2000; ++s)
        for (uint32_t d = 0; d < 0400; ++d)
            failures += checkPair<true>(s, d);
    EXPECT_EQ(failures, "");
}

TEST(TwoOperandFlags, WordsOverEdgesAndScatteredValues) {
    std::vector<uint32_t> values = {0, 1, 2, 077776, 077777, 0100000, 0100001, 0177776, 0177777};
    for (unsigned bit = 0; bit < 16; ++bit) {
        const uint32_t power = 1u << bit;
        for (uint32_t value : {power, power - 1, power + 1, 0177777 ^ power})
            values.push_back(value & 0177777);
    }
    uint32_t x = 12345;
    for (int i = 0; i < 300; ++i) {
        x = x * 1103515245u + 12345u;
        values.push_back((x >> 8) & 0177777);
    }
    std::string failures;
    for (uint32_t s : values)
        for (uint32_t d : values)
            if (failures.size() < 2000)
                failures += checkPair<false>(s, d);
    EXPECT_EQ(failures, "");
}

// N and Z of a word, on its own: every value.
TEST(TwoOperandFlags, WordSignAndZeroOfEveryValue) {
    unsigned wrong = 0;
    for (uint32_t value = 0; value < 0200000; ++value) {
        const uint16_t expected = static_cast<uint16_t>((value & 0100000 ? pswN : 0) | (value == 0 ? pswZ : 0));
        wrong += nzFlags<false>(value) != expected;
        wrong += nzFlags<false>(value | 0x30000) != expected; // bits above the word are not looked at
    }
    EXPECT_EQ(wrong, 0u);
}

} // namespace

} // namespace korvalith
