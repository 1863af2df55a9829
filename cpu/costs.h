// The processor's cost table: what each kind of step charges, in budget
// units of 1/256 of a clock tick. The PK-11/16 runs its core at these costs;
// the machine and the tests' flat bus install the same table, so a cost test
// checks the numbers the machine runs with.
#pragma once

#include <cstdint>

namespace korvalith {

class Cpu;

struct CostTable {
    int32_t costAdjust; // a refund: the prefetch hit of a USER read
    int32_t costTick;   // one clock tick, the budget's unit
    int32_t costShort;
    int32_t costMedium;
    int32_t costFetch;
    int32_t costCycle;
    int32_t costLong;
};

inline constexpr CostTable pk11Costs{-512, 256, 1024, 1536, 2048, 3072, 3584};

// Copies the table into the core's cost fields.
void installCosts(Cpu& cpu, const CostTable& costs = pk11Costs);

// Whether the core's cost fields hold the PK-11/16's table.
bool standardCosts(const Cpu& cpu);

} // namespace korvalith
