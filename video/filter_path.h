// Which code path the presentation filters take (the console calls it the
// CPU mode): SSE2, MMX or the plain one. A path whose instructions this
// processor lacks falls back to the plain path.
#pragma once

#include <cstdint>

namespace korvalith {

enum class FilterPath : uint8_t {
    pure = 0,
    mmx = 1,
    sse2 = 2,
};

// "Pure", "MMX" or "SSE2", as the console's "CPU Mode" line names the path.
const char* filterPathName(FilterPath path);

// The next path of the hot-key: Pure, MMX, SSE2, then back to Pure.
FilterPath nextFilterPath(FilterPath path);

// True when this build and this processor can run the SSE2 path.
bool sse2PathAvailable();

} // namespace korvalith
