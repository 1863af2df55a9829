/*
 * Names the filter modes, steps through them in a cycle and tests for SSE2 support.
 */
#include "video/cpu_mode.h"

namespace korvalith {

const char* cpuModeName(CpuMode mode) {
    switch (mode) {
    case MMX:
        return "MMX";
    case SSE2:
        return "SSE2";
    default:
        return "Pure";
    }
}

// Values above SSE2 also go back to Pure.
CpuMode nextCpuMode(CpuMode mode) { return mode >= SSE2 ? Pure : CpuMode(mode + 1); }

bool sse2PathAvailable() {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

} // namespace korvalith
