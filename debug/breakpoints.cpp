/*
 * Keeps the breakpoints as a sorted list and derives from it one bitmap per processor mode and a
 * flag for physical ones, so that the check at an instruction boundary usually costs one bit test.
 * Setting and clearing edit the list first and then rebuild the derived parts from it. The lookup
 * walks the list only after a bit or the flag has said that a match is possible.
 */
#include "debug/breakpoints.h"

#include <algorithm>

namespace korvalith {

namespace {

bool before(const SpacedAddress& a, const SpacedAddress& b) {
    return a.space != b.space ? a.space < b.space : a.value < b.value;
}

bool same(const SpacedAddress& a, const SpacedAddress& b) { return a.space == b.space && a.value == b.value; }

void rebuild(Breakpoints& b) {
    b.user.reset();
    b.halt.reset();
    b.physical = false;
    for (const SpacedAddress& p : b.points) {
        if (p.space == AddressSpace::physical) {
            b.physical = true;
            continue;
        }
        // A bare point is neither halt nor user, so it passes both tests and marks its PC in both
        // maps.
        if (p.space != AddressSpace::halt)
            b.user[p.value & 0177777] = true;
        if (p.space != AddressSpace::user)
            b.halt[p.value & 0177777] = true;
    }
}

} // namespace

bool setBreakpoint(Breakpoints& b, SpacedAddress point) {
    // The search needs the list sorted by `before`; inserting at the place it finds keeps it so.
    const auto at = std::lower_bound(b.points.begin(), b.points.end(), point, before);
    if (at != b.points.end() && same(*at, point))
        return false;
    b.points.insert(at, point);
    rebuild(b);
    return true;
}

std::vector<SpacedAddress> clearBreakpoint(Breakpoints& b, SpacedAddress point) {
    std::vector<SpacedAddress> cleared;
    const auto matches = [&](const SpacedAddress& p) {
        if (point.space == AddressSpace::bare)
            return p.space != AddressSpace::physical && p.value == point.value;
        return same(p, point);
    };
    std::copy_if(b.points.begin(), b.points.end(), std::back_inserter(cleared), matches);
    std::erase_if(b.points, matches);
    rebuild(b);
    return cleared;
}

// The result points into `points`, so it holds only until the next set or clear.
const SpacedAddress* breakpointAt(const Breakpoints& b, uint16_t pc, bool haltMode, int64_t physical) {
    if ((haltMode ? b.halt : b.user)[pc]) {
        const AddressSpace mode = modeSpace(haltMode);
        const SpacedAddress* bare = nullptr;
        for (const SpacedAddress& p : b.points) {
            if (p.value == pc && p.space == mode)
                return &p;
            if (p.value == pc && p.space == AddressSpace::bare)
                bare = &p;
        }
        if (bare)
            return bare;
    }
    if (b.physical && physical >= 0)
        for (const SpacedAddress& p : b.points)
            if (p.space == AddressSpace::physical && p.value == physical)
                return &p;
    return nullptr;
}

} // namespace korvalith
