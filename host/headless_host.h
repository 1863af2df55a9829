// The program without a window: no sound, no pacing, frames back to back;
// fatal errors go to standard error. A picture is drawn only when one is
// asked for: the screenshot of the last frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>
#include <string>

#include "host/host_state_file.h"
#include "host/input_script.h"
#include "machine/files.h"
#include "machine/machine.h"

namespace korvalith {

struct HeadlessRun {
    std::optional<uint64_t> frames;        // none: until the monitor's input ends
    std::optional<std::string> screenshot; // PNG of the last frame's picture
    InputScript* input = nullptr;          // events applied before each frame
    RunStates states;                      // a state to start from, the clock, a state to save
    bool monitor = false;                  // --monitor: the prompt before the first instruction
};

// Runs the machine; returns the exit status: 0 after the last frame or when
// the monitor's input ends; 1 after a fatal error, when the state to start
// from cannot be loaded, when the screenshot or the state to save (at the
// end, or a script's at a frame) cannot be written, when a script's expect
// did not see its text in time (the run ends at that frame, and standard
// error says what was awaited), or when standard output took no more (the run ends at the first
// frame that finds it so, the screenshot of that frame is still written, and
// standard error says why); 128 + the signal's number after a termination
// signal.
int runHeadless(const MachineFiles& files, const HeadlessRun& run, FILE* console = stdout);

} // namespace korvalith
