// The debugger's commands that go back in time, on the session's history
// (history/history.h):
//   p [N]   step back N instructions (1): the machine as it was N boundaries
//           ago, exactly (registers, memory, devices, the frame's budget)
//   a       run back to the last stop of a breakpoint or a watchpoint before
//           this one: the boundary after the instruction that made the hit
//   h       back to the start of this frame (at its start already: of the
//           frame before)
// Each says how far back the history reaches; a place beyond it, or one
// where a writable drive held another disk, is refused with the reason and
// changes nothing. N is a count, read as the debugger reads counts
// (decimal, debug/debugger_words.h).
#pragma once

#include <string_view>
#include <vector>

#include "debug/debugger.h"

namespace korvalith {

struct History;
struct Machine;

// The history the commands use is the monitor's `history` (none: they say
// that no history is kept).
DebuggerAction stepBackCommand(Machine& machine, const std::vector<std::string_view>& words);
DebuggerAction runBackCommand(Machine& machine, const std::vector<std::string_view>& words);
DebuggerAction frameStartCommand(Machine& machine, const std::vector<std::string_view>& words);

} // namespace korvalith
