/*
 * Names the filter paths, steps through them in a cycle and tests for SSE2 support.
 */
#include "video/filter_path.h"

namespace korvalith {

const char* filterPathName(FilterPath path) {
    switch (path) {
    case FilterPath::mmx:
        return "MMX";
    case FilterPath::sse2:
        return "SSE2";
    default:
        return "Pure";
    }
}

FilterPath nextFilterPath(FilterPath path) {
    switch (path) {
    case FilterPath::pure:
        return FilterPath::mmx;
    case FilterPath::mmx:
        return FilterPath::sse2;
    // Takes sse2 and any value outside the enum, so the cycle restarts at pure.
    default:
        return FilterPath::pure;
    }
}

bool sse2PathAvailable() {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    // Asks the running processor.
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

} // namespace korvalith
