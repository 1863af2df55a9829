// A guest that floods the console: a ROM of zeros, where every instruction
// is a HALT that prints "Warning HALT!" (some 3,600 lines a frame). Frames
// per second with the console as the program keeps it (held, written once
// a frame to an unbuffered standard output), against the console of old
// that wrote each line with a system call of its own, and against the
// emulation alone with the text dropped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "machine/machine.h"

namespace korvalith {

namespace {

// The zero ROM: the machine's memory starts cleared.
std::unique_ptr<Machine> floodingMachine(FILE* console) {
    std::unique_ptr<Machine> m = createMachine(console);
    resetMachine(*m);
    return m;
}

// /dev/null without a buffer of its own, as the program's standard output:
// every write of the stream is a system call. Null (and the benchmark
// skipped) when there is none.
FILE* unbufferedNull(benchmark::State& state) {
    FILE* stream = std::fopen("/dev/null", "w");
    if (stream)
        std::setvbuf(stream, nullptr, _IONBF, 0);
    else
        state.SkipWithError("no /dev/null");
    return stream;
}

void countFrames(benchmark::State& state) {
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void countLines(benchmark::State& state, uint64_t lines, uint64_t bytes) {
    countFrames(state);
    state.counters["lines/frame"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

uint64_t lineCount(const std::string& text) {
    uint64_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

// What the program does: the text is held through the frame and written
// when the host flushes at its end.
void BM_FloodedConsoleHeld(benchmark::State& state) {
    FILE* out = unbufferedNull(state);
    if (!out)
        return;
    std::unique_ptr<Machine> m = floodingMachine(out);
    const FrameInput input;
    for (auto _ : state) {
        runFrame(*m, input);
        m->console.flush();
    }
    countFrames(state);
    std::fclose(out);
}
BENCHMARK(BM_FloodedConsoleHeld)->Unit(benchmark::kMillisecond);

// The baseline: the same frames, each printed line written on its own.
void BM_FloodedConsoleLinePerWrite(benchmark::State& state) {
    FILE* out = unbufferedNull(state);
    if (!out)
        return;
    std::unique_ptr<Machine> m = floodingMachine(nullptr);
    const FrameInput input;
    uint64_t lines = 0, bytes = 0;
    for (auto _ : state) {
        runFrame(*m, input);
        const std::string text = m->console.take();
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            std::fwrite(text.data() + start, 1, end + 1 - start, out);
            start = end + 1;
            ++lines;
        }
        bytes += text.size();
    }
    countLines(state, lines, bytes);
    std::fclose(out);
}
BENCHMARK(BM_FloodedConsoleLinePerWrite)->Unit(benchmark::kMillisecond);

// The emulation alone: the text is made and dropped.
void BM_FloodedConsoleDropped(benchmark::State& state) {
    std::unique_ptr<Machine> m = floodingMachine(nullptr);
    const FrameInput input;
    uint64_t lines = 0, bytes = 0;
    for (auto _ : state) {
        runFrame(*m, input);
        const std::string text = m->console.take();
        lines += lineCount(text);
        bytes += text.size();
    }
    countLines(state, lines, bytes);
}
BENCHMARK(BM_FloodedConsoleDropped)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace korvalith
