// Emulated instructions per second of four workloads, headless: a tight
// `dec r0 / bne` loop, a mixed loop of memory, shift and branch work
// (`add (r1)+,r3 / mov / ash / bic / add / sob`), the demo firmware over its
// first frames, and a USER-mode program storing through plane modes with the
// frame interrupt every frame. The instruction counts come from a calibration
// run that single-steps the same frames with the console monitor, so the
// timed runs carry no counting of their own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>

#include "machine/machine.h"
#include "debug/monitor.h"
#include "host/code_memory.h"
#include "storage/disk_drives.h"

namespace korvalith {

namespace {

// At 0500, in HALT mode over the ROM:
//   1: dec r0
//      bne 1
//      br 1
const uint16_t tightLoop[] = {005300, 001376, 000775};

// At 0500; r1 walks RAM through HALT page 2:
//      mov #40000,r1
//      mov #100,r0
//   1: add (r1)+,r3
//      mov r3,r4
//      ash #-2,r4
//      bic #177400,r4
//      add r4,r2
//      sob r0,1
//      br 0500
const uint16_t mixedLoop[] = {012701,  040000, 012700,  000100, 062103, 010304, 072427,
                              0177776, 042704, 0177400, 060402, 077010, 000763};

std::unique_ptr<Machine> loopMachine(FILE* console, std::span<const uint16_t> program) {
    std::unique_ptr<Machine> m = createMachine(console);
    for (size_t i = 0; i < program.size(); ++i) {
        m->memory->rom[0500 + 2 * i] = static_cast<uint8_t>(program[i]);
        m->memory->rom[0501 + 2 * i] = static_cast<uint8_t>(program[i] >> 8);
    }
    resetMachine(*m);
    return m;
}

// A USER-mode program drawing through plane modes, with the frame interrupt
// taken every frame. In HALT mode at 0500 over the ROM:
//      mov #21,@#USER MMU 2     page 2: frame 1, plane mode 1
//      mov #42,@#USER MMU 3     page 3: frame 2, plane mode 2
//      mov #337,@#PICMR         the frame interrupt unmasked
//      mov #0,r0 / wrps         USER psw
//      mov #1000,r0 / wrpc      USER pc
//      start
// the HALT entry at 01100: mov #40,@#PICCR / start. In RAM at 01000:
//   0: mov #40000,r1
//      mov #60000,r4
//      mov #1000,r0
//   1: mov r2,(r1)+             a word through plane mode 1
//      movb r2,(r4)+            a byte through plane mode 2
//      add #3,r2
//      sob r0,1
//      inc r3
//      br 0
const uint16_t userSetUp[] = {012737, 000021, userMmuBase + 4, 012737, 000042, userMmuBase + 6, 012737, 000337,
                              PICMR,  012700, 000000,          000034, 012700, 001000,          000032, 000010};
const uint16_t userHaltEntry[] = {012737, 000040, PICCR, 000010};
const uint16_t userPlaneProgram[] = {012701,  040000, 012704, 060000, 012700, 001000, 010221,
                                     0110224, 062702, 000003, 077005, 005203, 000763};

void putWords(uint8_t* bytes, std::span<const uint16_t> words) {
    for (size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = static_cast<uint8_t>(words[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
}

std::unique_ptr<Machine> userPlaneMachine(FILE* console) {
    std::unique_ptr<Machine> m = createMachine(console);
    const uint16_t haltVector[] = {01100, 0740};
    putWords(m->memory->rom + 0170, haltVector);
    putWords(m->memory->rom + 01100, userHaltEntry);
    putWords(m->memory->rom + 0500, userSetUp);
    putWords(m->memory->ram + 01000, userPlaneProgram);
    resetMachine(*m);
    return m;
}

// The demo firmware with its disks, started as the program starts it.
std::unique_ptr<Machine> demoMachine(FILE* console) {
    std::unique_ptr<Machine> m = createMachine(console);
    if (!startMachine(*m, DEMO_FIRMWARE_DIR "/PK11.rom"))
        return nullptr;
    DiskDrives readOnly; // the images stay in memory: no file is held
    openDrives(readOnly, *m,
               MachineFiles{.imageNames = {DEMO_FIRMWARE_DIR "/System.dsk", DEMO_FIRMWARE_DIR "/Work.dsk"}});
    m->monitor.reset();
    return m;
}

// The instructions of `frames` frames, single-stepped with the monitor's
// stop after every instruction.
template <class Make>
uint64_t countInstructions(FILE* console, Make make, int frames) {
    std::unique_ptr<Machine> m = make(console);
    attachMonitor(*m);
    uint64_t count = 0;
    for (int frame = 0; frame < frames;) {
        m->command.monitorCommand = '\n';
        const FrameResult result = runFrame(*m, {});
        if (result.end == FrameEnd::monitorStop)
            ++count;
        else
            ++frame;
    }
    return count - static_cast<uint64_t>(frames); // every frame's first stop comes before its first instruction
}

// Each iteration runs `frames` frames of a fresh machine made by `make`, on
// threaded code (argument native:0) or with native code (native:1).
template <class Make>
void runWorkload(benchmark::State& state, Make make, int frames) {
    FILE* console = std::fopen("/dev/null", "w");
    const uint64_t instructions = countInstructions(console, make, frames);
    const FrameInput input;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Machine> m = make(console);
        if (state.range(0) != 0)
            m->translated.memory = mapCodeMemory(nativeCodeBytes);
        state.ResumeTiming();
        for (int frame = 0; frame < frames; ++frame)
            runFrame(*m, input);
        benchmark::DoNotOptimize(m->cpu.r[0]);
        state.counters["blocks made"] = static_cast<double>(m->translated.translations);
        state.counters["compiled"] = static_cast<double>(m->translated.nativeBlocks);
        state.counters["stores into code"] = static_cast<double>(m->translated.storesIntoCode);
    }
    state.counters["instructions/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * instructions), benchmark::Counter::kIsRate);
    state.counters["instructions/frame"] = static_cast<double>(instructions) / frames;
    std::fclose(console);
}

void BM_TightLoop(benchmark::State& state) {
    runWorkload(
        state, [](FILE* c) { return loopMachine(c, tightLoop); }, 20);
}
BENCHMARK(BM_TightLoop)->ArgName("native")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MixedLoop(benchmark::State& state) {
    runWorkload(
        state, [](FILE* c) { return loopMachine(c, mixedLoop); }, 20);
}
BENCHMARK(BM_MixedLoop)->ArgName("native")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DemoFirmware(benchmark::State& state) { runWorkload(state, demoMachine, 50); }
BENCHMARK(BM_DemoFirmware)->ArgName("native")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UserPlaneProgram(benchmark::State& state) { runWorkload(state, userPlaneMachine, 50); }
BENCHMARK(BM_UserPlaneProgram)->ArgName("native")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace korvalith
