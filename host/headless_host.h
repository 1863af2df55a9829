// The program without a window: no sound, no pacing, frames back to back;
// fatal errors go to standard error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "machine/machine.h"

struct HeadlessHost {
    std::optional<uint64_t> frames; // none: run until killed
    uint64_t framesRun = 0;
    bool fatal = false;
    HostState state; // no keyboard focus and no mouse: every key reads as up
};

MachineHost headlessMachineHost(HeadlessHost& host);

// Runs the machine; returns the exit status: 0 after the last frame, 1 after
// a fatal error.
int runHeadless(const MachineFiles& files, std::optional<uint64_t> frames, FILE* console = stdout);
