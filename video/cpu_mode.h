// Which code path the presentation filters take. The value 2 selects the SSE2
// path, 1 the MMX path, any other value the plain one. A path whose
// instructions this processor lacks falls back to the plain path.
#pragma once

#include <cstdint>

namespace korvalith {

enum CpuMode : uint8_t {
    Pure = 0,
    MMX = 1,
    SSE2 = 2,
};

// "Pure", "MMX" or "SSE2".
const char* cpuModeName(CpuMode mode);

// The next mode of the hot-key: Pure, MMX, SSE2, then back to Pure.
CpuMode nextCpuMode(CpuMode mode);

// True when this build and this processor can run the SSE2 path.
bool sse2PathAvailable();

} // namespace korvalith
