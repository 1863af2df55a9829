#include "debug/breakpoints.h"

#include <algorithm>

namespace korvalith {

bool setBreakpoint(Breakpoints& b, uint16_t pc) {
    if (b.at[pc])
        return false;
    b.at[pc] = true;
    b.addresses.insert(std::lower_bound(b.addresses.begin(), b.addresses.end(), pc), pc);
    return true;
}

bool clearBreakpoint(Breakpoints& b, uint16_t pc) {
    if (!b.at[pc])
        return false;
    b.at[pc] = false;
    b.addresses.erase(std::lower_bound(b.addresses.begin(), b.addresses.end(), pc));
    return true;
}

} // namespace korvalith
