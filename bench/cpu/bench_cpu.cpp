// Speed of the processor core on the flat test bus, running a loop that mixes
// immediate, autoincrement, byte, register and absolute operands with a
// branch, a subroutine call and sob.
#include <benchmark/benchmark.h>

#include <memory>

#include "tests/cpu/test_bus.h"

namespace korvalith {

namespace {

void loadMixedLoop(TestBus& bus) {
    bus.poke(01000, {
                        012701,  000144, // 01000 mov #100,R1
                        012702,  004000, // 01004 mov #4000,R2
                        012705,  006000, // 01010 mov #6000,R5
                        012203,          // 01014 mov (R2)+,R3
                        060304,          // 01016 add R3,R4
                        0110425,         // 01020 movb R4,(R5)+
                        006303,          // 01022 asl R3
                        042704,  000001, // 01024 bic #1,R4
                        020427,  000500, // 01030 cmp R4,#500
                        003001,          // 01034 bgt 01040
                        005204,          // 01036 inc R4
                        004737,  001100, // 01040 jsr PC,@#1100
                        077115,          // 01044 sob R1,01014
                        000754,          // 01046 br 01000
                    });
    bus.poke(01100, {
                        074300, // xor R3,R0
                        000300, // swab R0
                        000207, // rts PC
                    });
    for (uint16_t n = 0; n < 0200; ++n)
        bus.poke(static_cast<uint16_t>(04000 + 2 * n), {static_cast<uint16_t>(n * 0421)});
    bus.cpu.psw = 0;
    bus.startAt(01000);
}

void mixedInstructionLoop(benchmark::State& state) {
    auto bus = std::make_unique<TestBus>();
    loadMixedLoop(*bus);
    Cpu& cpu = bus->cpu;
    int64_t instructions = 0;
    int64_t passes = 0;
    for (auto _ : state) {
        cpu.budget = 0;
        for (int n = 0; n < 1000; ++n) {
            do {
                ++passes;
            } while (!cpu.runPass());
        }
        instructions += 1000;
        benchmark::DoNotOptimize(cpu.r[4]);
        // A program that strayed out of its loop would measure something else.
        if (cpu.pc() < 01000 || cpu.pc() > 01106 || (cpu.sp() != 01000 && cpu.sp() != 0776)) {
            state.SkipWithError("the program left its loop");
            break;
        }
    }
    state.counters["instructions"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["passes"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
}

BENCHMARK(mixedInstructionLoop);

} // namespace

} // namespace korvalith

using namespace korvalith;

BENCHMARK_MAIN();
