// The debugger's breakpoints: 16-bit PCs at which the monitor stops before
// the instruction there runs, in either processor mode.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

namespace korvalith {

struct Breakpoints {
    std::vector<uint16_t> addresses; // in ascending order, for the listing
    std::bitset<65536> at;           // the same set, for the check at every boundary
};

// False when the breakpoint was already set (or, for clear, was not set).
bool setBreakpoint(Breakpoints& breakpoints, uint16_t pc);
bool clearBreakpoint(Breakpoints& breakpoints, uint16_t pc);

inline bool breakpointAt(const Breakpoints& breakpoints, uint16_t pc) { return breakpoints.at[pc]; }

} // namespace korvalith
