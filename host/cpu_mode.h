// The code path the presentation filters take, chosen by Left Windows + C.
#pragma once

#include <cstdint>

enum class CpuMode : std::uint8_t { Pure = 0, MMX = 1, SSE2 = 2 };

// Pure, MMX, SSE2, then back to Pure.
CpuMode nextCpuMode(CpuMode mode);

// "CPU Mode: " and the mode's name with a line break.
const char* cpuModeLine(CpuMode mode);

// The mode the filters may really take on this processor: one whose
// instruction set is missing falls back to Pure, so choosing it cannot fault.
// The shown mode stays the chosen one.
CpuMode usableCpuMode(CpuMode chosen, bool hasMmx, bool hasSse2);
