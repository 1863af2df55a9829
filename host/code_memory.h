// The host's memory for the machine's native code (machine/code_memory.h):
// pages mapped for it alone, each writable or executable, never both.
#pragma once

#include <cstddef>
#include <memory>

#include "machine/code_memory.h"

namespace korvalith {

// What a machine's native code gets: room for a few thousand blocks.
constexpr size_t nativeCodeBytes = size_t{4} << 20;

// About `bytes` of code memory, rounded up to whole pages and mapped
// readable only; null when the system refuses the mapping.
std::unique_ptr<CodeMemory> mapCodeMemory(size_t bytes);

} // namespace korvalith
