// The generator per frame, and every filter per frame in every CPU mode,
// beside a plain copy of as many bytes as the filter writes: the bound that
// memory sets.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "video/filters.h"
#include "video/presentation.h"
#include "video/video_generator.h"

namespace korvalith {

namespace {

// Leaves room beyond the last region filled below, which ends at 0x310000.
constexpr uint32_t blockBytes = 4218880;

// A frame of random segments of every supported mode, lengths 1-63 units.
std::vector<uint8_t> randomDisplayList(uint32_t seed) {
    std::vector<uint8_t> memory(blockBytes, 0);
    std::mt19937 random(seed);
    // Stores a 32-bit value low byte first at a byte address.
    const auto put = [&](uint32_t address, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            memory[address + i] = uint8_t(value >> (8 * i));
    };
    // The regions do not overlap: 300 chains of 0x100 bytes end at 0x212C00, below the data.
    // Pointers to them are stored divided by 4, as 32-bit word numbers.
    const uint32_t palette = 0x100000, lineTable = 0x180000, chains = 0x200000, data = 0x300000;
    put(4, palette / 4);
    put(8, lineTable / 4);
    for (uint32_t i = 0; i < 2048; ++i)
        memory[palette + i] = uint8_t(random());
    for (uint32_t i = 0; i < 65536; ++i)
        memory[data + i] = uint8_t(random());
    for (uint32_t n = 0; n < 300; ++n) {
        put(lineTable + 4 * n, (chains + 0x100 * n) / 4);
        // 30 words fill 120 of a chain's 256 bytes; the rest stay zero from the vector's initial
        // fill.
        for (uint32_t k = 0; k < 30; ++k) {
            uint32_t mode;
            // Mode 12 is drawn again, which leaves the other 15 equally likely.
            do
                mode = random() % 16;
            while (mode == 12);
            // The largest data address, (0x300000 + 59999) / 4 = 0xC3A97, fits in bits 0-19 and so
            // cannot spill into the fields above: two bits at 20, the mode at 22, five bits at 26
            // and one at 31. Starting below 60000 leaves more than 5500 random bytes after any
            // start.
            const uint32_t word = ((data + random() % 60000) / 4) | (random() % 4) << 20 | mode << 22 |
                                  (random() % 32) << 26 | (random() % 2) << 31;
            put(chains + 0x100 * n + 4 * k, word);
        }
    }
    return memory;
}

// The buffers are filled by their initialisers before the constructor body runs, and the colour
// table must be built before generateFrame uses it. `render` has room for 1248-pixel rows,
// `screen` for the 900 lines of the tallest output.
struct Fixture {
    ColourTable table;
    std::vector<uint8_t> memory = randomDisplayList(1);
    std::vector<HostPixel> render = std::vector<HostPixel>(1248 * 301, 0);
    std::vector<HostPixel> screen = std::vector<HostPixel>(1280 * 960, 0);
    Fixture() {
        buildColourTable(table);
        generateFrame(VideoMemory{memory.data(), memory.size()}, table, render.data(), 0);
    }
};

// Built on the first call and then shared. The benchmarks call it ahead of their timing loops, so
// building it is not measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void generateFrameBench(benchmark::State& state) {
    Fixture& f = fixture();
    const VideoMemory memory{f.memory.data(), f.memory.size()};
    for (auto _ : state) {
        generateFrame(memory, f.table, f.render.data(), 0);
        // Makes the compiler treat the pixels as read, so that it cannot drop the writes.
        benchmark::ClobberMemory();
    }
    // Throughput counts bytes written, at four per pixel: 998400 for a frame.
    state.SetBytesProcessed(state.iterations() * 832 * 300 * 4);
}
BENCHMARK(generateFrameBench)->Name("generateFrame");

void smoothBench(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // 300 source lines become 600 of 832 pixels, in a surface whose rows are 1280 pixels
        // apart.
        smoothScanlineFilter(f.render.data(), f.screen.data(), 832, 300, 0, 1280);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 832 * 600 * 4);
}
BENCHMARK(smoothBench)->Name("smoothScanlineFilter");

void doubleBench(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        doubleLineFilter(f.render.data(), f.screen.data(), 832, 300, 0, 1280);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 832 * 600 * 4);
}
BENCHMARK(doubleBench)->Name("doubleLineFilter");

void zoomWidthBench(benchmark::State& state) {
    Fixture& f = fixture();
    // The benchmark argument carries the enum value; the label shows its name in the results.
    const FilterPath mode = FilterPath(state.range(0));
    state.SetLabel(filterPathName(mode));
    std::vector<HostPixel> lines(1248 * 301);
    // Each 832-pixel row goes to the right end of a 1248-pixel one: 416 + 832 = 1248. Two pixels
    // widen to three, so a pass from the left writes from 3k while reading from 416 + 2k, and does
    // not overtake its source before k = 416, the end of the row.
    for (uint32_t r = 0; r < 300; ++r)
        std::memcpy(&lines[r * 1248 + 416], &f.render[r * 832], 832 * 4);
    std::vector<HostPixel> work = lines;
    for (auto _ : state) {
        // In place, as the zoom mode runs it; the source columns are put back
        // outside the timing so that every pass widens the same picture.
        state.PauseTiming();
        work = lines;
        state.ResumeTiming();
        // The 416 after the size is what separates one source row's end from the next one's start;
        // the widened rows fill the buffer, so theirs is 0.
        zoomWidthFilter(work.data() + 416, work.data(), 832, 300, 416, 0, mode);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 1248 * 300 * 4);
}
BENCHMARK(zoomWidthBench)
    ->Name("zoomWidthFilter")
    ->Arg(int64_t(FilterPath::pure))
    ->Arg(int64_t(FilterPath::mmx))
    ->Arg(int64_t(FilterPath::sse2));

void zoomHeightBench(benchmark::State& state) {
    Fixture& f = fixture();
    const FilterPath mode = FilterPath(state.range(0));
    state.SetLabel(filterPathName(mode));
    // One flat colour in rows already 1248 wide, so this benchmark does not depend on the widening
    // filter.
    std::vector<HostPixel> rows(1248 * 300, 0x7F3F1F);
    for (auto _ : state) {
        zoomHeightFilter(rows.data(), f.screen.data(), 1248, 300, 0, 1280, mode);
        benchmark::ClobberMemory();
    }
    // Each source row yields three lines, 900 in all.
    state.SetBytesProcessed(state.iterations() * 1248 * 900 * 4);
}
BENCHMARK(zoomHeightBench)
    ->Name("zoomHeightFilter")
    ->Arg(int64_t(FilterPath::pure))
    ->Arg(int64_t(FilterPath::mmx))
    ->Arg(int64_t(FilterPath::sse2));

// The zoom mode's whole drawing: generator, widening and dimming.
void zoomPresentationBench(benchmark::State& state) {
    Fixture& f = fixture();
    const FilterPath mode = FilterPath(state.range(0));
    state.SetLabel(filterPathName(mode));
    // Kept across iterations, so its construction is not timed.
    Presentation presentation;
    presentation.presentationMode = PresentationMode::zoomScanlines;
    // The row pitch is in bytes here, 1280 * 4 = 5120, where the filters above take pixels.
    Surface surface{reinterpret_cast<uint8_t*>(f.screen.data()), 1280 * 4, 1280, 960};
    const VideoMemory memory{f.memory.data(), f.memory.size()};
    for (auto _ : state) {
        drawPresentation(presentation, memory, f.table, surface, mode);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(zoomPresentationBench)
    ->Name("drawPresentation/zoom")
    ->Arg(int64_t(FilterPath::pure))
    ->Arg(int64_t(FilterPath::mmx))
    ->Arg(int64_t(FilterPath::sse2));

// A copy of as many bytes as a filter writes: 832 x 600 (smooth, double),
// 1248 x 300 (widening), 1248 x 900 (dimming).
void copyBench(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0));
    // Filling both vectors touches their memory before the timing starts.
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
// The sizes are 1996800, 1497600 and 4492800 bytes, equal to the byte counts the filter benchmarks
// report, so the rates compare directly.
BENCHMARK(copyBench)->Name("memcpy")->Arg(832 * 600 * 4)->Arg(1248 * 300 * 4)->Arg(1248 * 900 * 4);

} // namespace

} // namespace korvalith

using namespace korvalith;

BENCHMARK_MAIN();
