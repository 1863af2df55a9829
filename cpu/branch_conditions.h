// The conditions of the branch instructions as one table: the step that
// branches and the machine's fused path decide a branch the same way.
#pragma once

#include <array>
#include <cstdint>

#include "cpu/cpu.h"

namespace korvalith {

// Branch conditions by (bit 15 of ir) * 8 + (bits 8-10 of ir), in a
// namespace of their own so that their short names stay there.
namespace branch_conditions {

enum Condition : unsigned {
    never,
    br,
    bne,
    beq,
    bge,
    blt,
    bgt,
    ble,
    bpl,
    bmi,
    bhi,
    blos,
    bvc,
    bvs,
    bcc,
    bcs,
};

constexpr bool conditionHolds(unsigned condition, unsigned flags) {
    const bool n = flags & pswN, z = flags & pswZ, v = flags & pswV, c = flags & pswC;
    switch (condition) {
    case br:
        return true;
    case bne:
        return !z;
    case beq:
        return z;
    case bge:
        return n == v;
    case blt:
        return n != v;
    case bgt:
        return !z && n == v;
    case ble:
        return z || n != v;
    case bpl:
        return !n;
    case bmi:
        return n;
    case bhi:
        return !c && !z;
    case blos:
        return c || z;
    case bvc:
        return !v;
    case bvs:
        return v;
    case bcc:
        return !c;
    case bcs:
        return c;
    default:
        return false;
    }
}

} // namespace branch_conditions

// Bit f of an entry is set when the branch is taken with the flags NZVC = f.
inline constexpr std::array<uint16_t, 16> branchTakenTable = [] {
    std::array<uint16_t, 16> table{};
    for (unsigned condition = 0; condition < 16; ++condition)
        for (unsigned flags = 0; flags < 16; ++flags)
            if (branch_conditions::conditionHolds(condition, flags))
                table[condition] = static_cast<uint16_t>(table[condition] | (1u << flags));
    return table;
}();

// Whether the branch instruction `ir` is taken with the flags of `psw`.
constexpr bool branchTaken(uint16_t ir, uint16_t psw) {
    const unsigned condition = ((ir >> 12) & 010) | ((ir >> 8) & 7);
    return ((branchTakenTable[condition] >> (psw & 017)) & 1) != 0;
}

} // namespace korvalith
