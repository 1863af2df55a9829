// ash and ashc against the shift done one step per bit, the form they had
// before the closed form: over every count (-32..31), every run of equal
// sign bits, single bits and scattered values, on an even and an odd
// register, the registers, the flags, the bits of the psw above them and the
// charge must all come out the same.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu/extended_arithmetic.h"

namespace korvalith {

namespace {

constexpr ExtendedCosts costs{3, 5, 7};

// The step-per-bit model: each pass charges a short cost, C is the bit that
// leaves, V is set once the sign changes.
void stepwiseShift(uint16_t* r, uint16_t& psw, int32_t& budget, unsigned reg, uint16_t source, bool pair) {
    budget -= costs.cycle + costs.shortCost;
    const int count = shiftCount(source);
    const unsigned bits = pair ? 32 : 16;
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    const uint64_t sign = uint64_t{1} << (bits - 1);
    uint64_t value = pair ? (uint64_t{r[reg]} << 16 | r[reg | 1]) : r[reg];
    bool carry = false;
    bool overflow = false;
    for (int pass = 0; pass < count; ++pass) {
        budget -= costs.shortCost;
        carry = (value & sign) != 0;
        const uint64_t shifted = (value << 1) & mask;
        overflow = overflow || ((shifted ^ value) & sign) != 0;
        value = shifted;
    }
    for (int pass = 0; pass < -count; ++pass) {
        budget -= costs.shortCost;
        carry = (value & 1) != 0;
        value = (value >> 1) | (value & sign);
    }
    if (pair) {
        r[reg] = static_cast<uint16_t>(value >> 16);
        r[reg | 1] = static_cast<uint16_t>(value);
    } else {
        r[reg] = static_cast<uint16_t>(value);
    }
    const unsigned flags =
        ((value & sign) ? pswN : 0) | (value == 0 ? pswZ : 0) | (overflow ? pswV : 0) | (carry ? pswC : 0);
    psw = static_cast<uint16_t>((psw & ~017u) | flags);
}

// Runs of equal bits from the top (every sign pattern a left shift can
// meet), runs from the bottom, single bits, and a spread of other values.
std::vector<uint32_t> shiftValues(unsigned bits) {
    std::vector<uint32_t> values;
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    for (unsigned k = 0; k <= bits; ++k) {
        const uint64_t top = (mask << k) & mask;
        values.push_back(static_cast<uint32_t>(top));
        values.push_back(static_cast<uint32_t>(~top & mask));
        values.push_back(static_cast<uint32_t>(top ^ (uint64_t{1} << (bits - 1))));
        values.push_back(static_cast<uint32_t>(mask >> k));
        if (k < bits)
            values.push_back(static_cast<uint32_t>(uint64_t{1} << k));
    }
    uint32_t x = 0x2545f491u;
    for (int n = 0; n < 400; ++n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        values.push_back(static_cast<uint32_t>(x & mask));
    }
    return values;
}

struct ShiftCase {
    const char* name;
    bool pair;
    unsigned reg;
};

class ShiftTest : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(ShiftTest, closedFormEqualsStepPerBit) {
    const ShiftCase c = GetParam();
    for (const uint32_t value : shiftValues(c.pair ? 32 : 16)) {
        for (int count = -32; count <= 31; ++count) {
            // The source's bits above the count are ignored.
            const uint16_t source = static_cast<uint16_t>((count & 077) | (value & 0177700));
            std::array<uint16_t, 8> expected{};
            expected[c.reg] = static_cast<uint16_t>(c.pair ? value >> 16 : value);
            if (c.pair)
                expected[c.reg | 1] = static_cast<uint16_t>(c.reg & 1 ? value >> 16 : value);
            std::array<uint16_t, 8> actual = expected;
            uint16_t expectedPsw = static_cast<uint16_t>(0340 | (value & 017));
            uint16_t actualPsw = expectedPsw;
            int32_t expectedBudget = 1000;
            int32_t actualBudget = 1000;
            stepwiseShift(expected.data(), expectedPsw, expectedBudget, c.reg, source, c.pair);
            (c.pair ? shiftRegisterPair : shiftRegister)(actual.data(), actualPsw, actualBudget, costs, c.reg, source);
            ASSERT_EQ(actual, expected) << c.name << " of " << std::oct << value << " by " << std::dec << count;
            ASSERT_EQ(actualPsw, expectedPsw) << c.name << " of " << std::oct << value << " by " << std::dec << count;
            ASSERT_EQ(actualBudget, expectedBudget) << c.name << " by " << count;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shifts, ShiftTest,
                         ::testing::Values(ShiftCase{"ash", false, 2}, ShiftCase{"ash", false, 7},
                                           ShiftCase{"ashc", true, 2}, ShiftCase{"ashc", true, 3}),
                         [](const auto& info) {
                             return std::string(info.param.name) + "R" + std::to_string(info.param.reg);
                         });

} // namespace

} // namespace korvalith
