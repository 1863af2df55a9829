// The machine headless: frames per second and emulated instructions per
// second of a busy ROM (a loop of register, memory and branch instructions
// running in HALT mode over RAM), plain, with the monitor's check, and with
// a breakpoint or a watchpoint set.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "debug/debugger.h"
#include "machine/machine.h"
#include "debug/monitor.h"

namespace korvalith {

namespace {

// At 0500:
//   mov #40000,r2     (RAM through HALT page 2)
//   mov #100,r0
// 1: add r0,r1
//   mov r1,(r2)+
//   inc -(r2)
//   sob r0,1
//   br 0504
const uint16_t busyLoop[] = {012702, 040000, 012700, 000100, 060001, 010122, 005242, 077004, 000771};

std::unique_ptr<Machine> busyMachine(FILE* console) {
    std::unique_ptr<Machine> m = createMachine(console);
    for (size_t i = 0; i < sizeof busyLoop / sizeof busyLoop[0]; ++i) {
        m->memory->rom[0500 + 2 * i] = static_cast<uint8_t>(busyLoop[i]);
        m->memory->rom[0501 + 2 * i] = static_cast<uint8_t>(busyLoop[i] >> 8);
    }
    resetMachine(*m);
    return m;
}

// Counts the instructions of one calibration frame: the monitor's single
// step stops after every instruction while the budget lasts.
uint64_t instructionsPerFrame(FILE* console) {
    std::unique_ptr<Machine> m = busyMachine(console);
    runFrame(*m, {});
    attachMonitor(*m);
    uint64_t count = 0;
    for (;;) {
        m->command.monitorCommand = '\n';
        if (runFrame(*m, {}).end != FrameEnd::monitorStop)
            break;
        ++count;
    }
    return count; // a stop before the first instruction, then one after each but the last
}

// Frames of the busy ROM; `monitorOn` runs them as the program does, with
// the monitor checking every instruction boundary for its stop, and
// `debuggerLine` sets a breakpoint or watchpoint that the loop never meets.
void runFrames(benchmark::State& state, bool monitorOn, const char* debuggerLine = nullptr) {
    FILE* console = std::fopen("/dev/null", "w");
    uint64_t perFrame = instructionsPerFrame(console);
    std::unique_ptr<Machine> m = busyMachine(console);
    if (monitorOn)
        attachMonitor(*m);
    if (debuggerLine)
        runDebuggerCommand(*m, debuggerLine);
    const FrameInput input;
    for (auto _ : state)
        runFrame(*m, input);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * perFrame), benchmark::Counter::kIsRate);
    state.counters["instructions/frame"] = static_cast<double>(perFrame);
    std::fclose(console);
}

void BM_HeadlessFrames(benchmark::State& state) { runFrames(state, false); }
BENCHMARK(BM_HeadlessFrames)->Unit(benchmark::kMillisecond);

void BM_HeadlessFramesMonitorOn(benchmark::State& state) { runFrames(state, true); }
BENCHMARK(BM_HeadlessFramesMonitorOn)->Unit(benchmark::kMillisecond);

// What a debugger setting costs while it is set.
void BM_HeadlessFramesWithABreakpoint(benchmark::State& state) { runFrames(state, true, "b 0o100000"); }
BENCHMARK(BM_HeadlessFramesWithABreakpoint)->Unit(benchmark::kMillisecond);

void BM_HeadlessFramesWithAWatchpoint(benchmark::State& state) { runFrames(state, true, "w 0o100000 rw"); }
BENCHMARK(BM_HeadlessFramesWithAWatchpoint)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace korvalith
