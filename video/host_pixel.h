// The host's pixel: 0x00RRGGBB, blue in bits 0-7, green in 8-15, red in
// 16-23, bits 24-31 zero. Every picture this library draws, and the back
// buffer the host copies to the screen, hold pixels of this format.
#pragma once

#include <cstdint>

namespace korvalith {

using HostPixel = uint32_t;

} // namespace korvalith
