/*
 * Steps through, names and limits the filter modes; the stepping needs consecutive enum values
 * with SSE2 last.
 */
#include "host/cpu_mode.h"

CpuMode nextCpuMode(CpuMode mode) {
    return mode == CpuMode::SSE2 ? CpuMode::Pure : static_cast<CpuMode>(static_cast<int>(mode) + 1);
}

const char* cpuModeLine(CpuMode mode) {
    switch (mode) {
        case CpuMode::MMX: return "CPU Mode: MMX\n";
        case CpuMode::SSE2: return "CPU Mode: SSE2\n";
        default: return "CPU Mode: Pure\n";
    }
}

CpuMode usableCpuMode(CpuMode chosen, bool hasMmx, bool hasSse2) {
    // Goes straight to Pure, even when the processor has MMX.
    if (chosen == CpuMode::SSE2 && !hasSse2) return CpuMode::Pure;
    if (chosen == CpuMode::MMX && !hasMmx) return CpuMode::Pure;
    return chosen;
}
