// The debugger's breakpoints: the monitor stops before the instruction at
// a breakpoint runs. A breakpoint on a bus address stops at that PC in
// either processor mode, or only in the mode its space names (u: or h:);
// one on a physical RAM address stops at whatever PC in whichever mode
// the instruction is fetched from there.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "debug/debugger_words.h"

namespace korvalith {

struct Breakpoints {
    std::vector<SpacedAddress> points; // by space (bare, user, halt, physical), then address
    // The same set for the check at every boundary: the PCs a breakpoint
    // stops at in each mode, and whether any is physical.
    std::bitset<65536> user;
    std::bitset<65536> halt;
    bool physical = false;
};

// False when the breakpoint was already set.
bool setBreakpoint(Breakpoints& breakpoints, SpacedAddress point);
// Clears the breakpoint on that address and space; a bare address clears
// those of every mode on that bus address. The breakpoints cleared, in
// their order.
std::vector<SpacedAddress> clearBreakpoint(Breakpoints& breakpoints, SpacedAddress point);

// The breakpoint the instruction about to run stops at, if any: its PC in
// its mode, or `physical`, the RAM address the PC is fetched from (-1 when
// it is not RAM). The mode's own breakpoint first, then a bare one, then a
// physical one.
const SpacedAddress* breakpointAt(const Breakpoints& breakpoints, uint16_t pc, bool haltMode, int64_t physical);

} // namespace korvalith
