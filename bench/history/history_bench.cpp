// The history's cost: a frame of the demo firmware run plain, recorded with
// a snapshot every few frames, and with one every frame; a snapshot alone;
// a frame of the rewind (back one frame: a snapshot put back and the frames
// after it run again); and the bytes a frame adds to the history, with the
// seconds of frames the default budget holds at that rate. The same on a
// machine that changes every page of its memory every frame, the worst a
// program can do.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "history/history.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "storage/disk_drives.h"

namespace korvalith {

namespace {

std::string demoFile(const char* name) { return std::string(DEMO_FIRMWARE_DIR) + "/" + name; }

std::unique_ptr<Machine> demoMachine(FILE* console) {
    std::unique_ptr<Machine> m = createMachine(console);
    if (!startMachine(*m, demoFile("PK11.rom")).ok())
        return nullptr;
    DiskDrives inMemory;
    openDrives(inMemory, *m, MachineFiles{.imageNames = {demoFile("System.dsk"), demoFile("Work.dsk")}});
    m->console.flush();
    return m;
}

// Every page of RAM changed, as a program that writes all over it would.
void touchEveryPage(Machine& m, uint8_t value) {
    for (size_t offset = 0; offset < ramBytes; offset += snapshotPageBytes)
        m.memory->ram[offset + 100] = value;
}

struct Setup {
    FILE* console = std::fopen("/dev/null", "w");
    std::unique_ptr<Machine> m = demoMachine(console);
    ~Setup() { std::fclose(console); }
};

// Frames as the window runs them, after the boot (100 frames).
void frames(benchmark::State& state, uint32_t interval, bool everyPage) {
    Setup s;
    if (!s.m) {
        state.SkipWithError("no demo firmware");
        return;
    }
    Machine& m = *s.m;
    for (int i = 0; i < 100; ++i)
        runFrame(m, {});
    History history;
    history.budgetBytes = interval ? defaultHistoryBudget : 0;
    history.snapshotInterval = interval ? interval : defaultSnapshotInterval;
    startHistory(history, m);
    uint64_t frameCount = 0;
    uint64_t bytesAtStart = historyBytes(history);
    for (auto _ : state) {
        if (everyPage)
            touchEveryPage(m, uint8_t(frameCount));
        benchmark::DoNotOptimize(runRecordedFrame(history, m, {}));
        ++frameCount;
        // Past the budget the oldest go: the rate is the one before.
        if (interval && history.checkpoints.front().frame != 0) {
            state.PauseTiming();
            startHistory(history, m);
            bytesAtStart = historyBytes(history);
            frameCount = 0;
            state.ResumeTiming();
        }
    }
    if (interval && frameCount > 0) {
        const double perFrame = double(historyBytes(history) - bytesAtStart) / double(frameCount);
        state.counters["history_bytes_per_frame"] = perFrame;
        state.counters["default_budget_seconds"] = double(defaultHistoryBudget) / perFrame / 50.0;
    }
}

void BM_DemoFramePlain(benchmark::State& state) { frames(state, 0, false); }
void BM_DemoFrameRecorded(benchmark::State& state) { frames(state, uint32_t(state.range(0)), false); }
void BM_EveryPageFramePlain(benchmark::State& state) { frames(state, 0, true); }
void BM_EveryPageFrameRecorded(benchmark::State& state) { frames(state, uint32_t(state.range(0)), true); }

// One snapshot of the demo after its boot, against the one before.
void BM_Snapshot(benchmark::State& state) {
    Setup s;
    Machine& m = *s.m;
    for (int i = 0; i < 100; ++i)
        runFrame(m, {});
    PageTally tally;
    Snapshot previous = takeSnapshot(m, nullptr, tally);
    for (auto _ : state) {
        runFrame(m, {});
        if (state.range(0))
            touchEveryPage(m, uint8_t(tally.pages));
        Snapshot next = takeSnapshot(m, &previous, tally);
        previous = std::move(next);
    }
}

// A frame of the rewind, as the window runs it while the key is held.
void BM_RewindFrame(benchmark::State& state) {
    Setup s;
    Machine& m = *s.m;
    for (int i = 0; i < 100; ++i)
        runFrame(m, {});
    History history;
    startHistory(history, m);
    for (auto _ : state) {
        if (history.frames - history.checkpoints.front().frame < 2) {
            state.PauseTiming();
            startHistory(history, m);
            for (int i = 0; i < 400; ++i)
                runRecordedFrame(history, m, {});
            state.ResumeTiming();
        }
        if (!goBackFrames(history, m, 1).ok()) {
            state.SkipWithError("the rewind stopped");
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_DemoFramePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DemoFrameRecorded)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryPageFramePlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryPageFrameRecorded)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Snapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RewindFrame)->Unit(benchmark::kMicrosecond);

} // namespace korvalith
