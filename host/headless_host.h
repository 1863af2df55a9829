// The program without a window: no sound, no pacing, frames back to back;
// fatal errors go to standard error. A picture is drawn only when one is
// asked for: the screenshot of the last frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "host/input_script.h"
#include "machine/machine.h"

namespace korvalith {

struct HeadlessRun {
    std::optional<uint64_t> frames;        // none: until the monitor's input ends
    std::optional<std::string> screenshot; // PNG of the last frame's picture
    InputScript* input = nullptr;          // events applied before each frame
    bool monitor = false;                  // --monitor: the prompt before the first instruction
};

// Runs the machine; returns the exit status: 0 after the last frame, 1 after
// a fatal error or when the screenshot cannot be written, 128 + the signal's
// number after a termination signal.
int runHeadless(const MachineFiles& files, const HeadlessRun& run, FILE* console = stdout);

} // namespace korvalith
