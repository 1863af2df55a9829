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
#include "video/colour_table.h"
#include "video/presentation.h"
#include "video/surface.h"
#include "video/video_memory.h"

namespace korvalith {

struct HeadlessHost {
    std::optional<uint64_t> frames; // none: run until killed
    uint64_t framesRun = 0;
    bool fatal = false;
    std::optional<std::string> screenshot; // saved after the last frame
    bool screenshotFailed = false;
    InputScript* input = nullptr; // events applied before each frame
    HostState state;              // no keyboard focus and no mouse: every key reads as up

    // What the picture is drawn from and how it is shown; the Delete key
    // still cycles the presentation mode and its client size.
    VideoMemory memory;
    Presentation presentation;
    ClientSize clientSize;
    BackBuffer backBuffer; // allocated when first needed
};

MachineHost headlessMachineHost(HeadlessHost& host);

struct HeadlessRun {
    std::optional<uint64_t> frames;
    std::optional<std::string> screenshot; // PNG of the last frame's picture
    InputScript* input = nullptr;
};

// Runs the machine; returns the exit status: 0 after the last frame, 1 after
// a fatal error or when the screenshot cannot be written.
int runHeadless(const MachineFiles& files, const HeadlessRun& run, FILE* console = stdout);

} // namespace korvalith
