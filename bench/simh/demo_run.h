// The demo firmware as the benchmark runs it: korvalith headless with the
// demo ROM and disks beside the program and the emulated clock, so that a
// run of N frames is the same run every time. SIMH cannot run it: only
// korvalith's rate is measured.
#pragma once

#include <cstdint>
#include <string>

#include "bench/simh/korvalith_count.h"

namespace korvalith {

struct DemoFiles {
    std::string rom, system, work; // PK11.rom, System.dsk, Work.dsk beside the program
};

// The files beside `program`; the error names the first that is missing.
struct DemoLoad {
    DemoFiles files;
    std::string error;
};
DemoLoad demoFilesBeside(const std::string& program);

// The clock every run starts at (--clock).
constexpr char demoClock[] = "2000-01-01 00:00:00";

// The program's arguments for a run of `frames` frames (after the
// program's name).
std::vector<std::string> demoArguments(const DemoFiles& files, uint32_t frames);

// The instruction boundaries of `frames` frames run by the library as the
// program runs them (the fused path's and the step machine's tallies), and
// whether the state the program saved after its run (`statePath`, empty:
// none) holds the same processor and memory.
KorvalithCount countDemoRun(const DemoFiles& files, uint32_t frames, const std::string& statePath = {});

// The tallies against the monitor's single steps over `frames` frames.
std::string checkDemoCountByStepping(const DemoFiles& files, uint32_t frames);

} // namespace korvalith
