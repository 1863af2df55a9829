// What a WRITE DATA costs a writable drive, and what a save state costs.
//
// The drive's way: the transfer journalled (the old and the new bytes,
// synced), then written in place (storage/disk_file.h). The other way it
// was measured against: the whole 819,200-byte image rewritten through an
// atomic file (a temporary file, synced, renamed) for every transfer. Both
// in a folder under $TMPDIR, so on whatever disk that is.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/atomic_file.h"
#include "storage/disk_file.h"
#include "devices/floppy.h"
#include "machine/machine.h"
#include "host/host_state_file.h"
#include "storage/save_state.h"

namespace korvalith {

namespace {

namespace fs = std::filesystem;

struct Folder {
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
    fs::path path = fs::temp_directory_path() / ("korvalith_bench_" + std::to_string(::getpid()));
};

std::vector<uint8_t> image(unsigned salt) {
    std::vector<uint8_t> bytes(diskImageSize);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + salt);
    return bytes;
}

// One transfer of `sectors` sectors, at a different place each time.
void BM_JournalledTransfer(benchmark::State& state) {
    Folder folder;
    const fs::path name = folder.path / "disk.dsk";
    (void)writeFileAtomically(name.string(), image(1));
    DiskFile file;
    if (const Status opened = file.open(name.string(), diskImageSize); !opened) {
        state.SkipWithError(opened.error().c_str());
        return;
    }
    const std::vector<uint8_t> data(size_t(state.range(0)) * sectorSize, 0125);
    size_t offset = 0;
    for (auto _ : state) {
        if (const Status written = file.write(offset, data); !written) {
            state.SkipWithError(written.error().c_str());
            break;
        }
        offset = (offset + 7 * sectorSize) % (diskImageSize - data.size());
    }
    (void)file.close();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_JournalledTransfer)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_WholeImageRewrite(benchmark::State& state) {
    Folder folder;
    const std::string name = (folder.path / "disk.dsk").string();
    std::vector<uint8_t> bytes = image(2);
    for (auto _ : state) {
        bytes[0]++;
        if (!writeFileAtomically(name, bytes)) {
            state.SkipWithError("the image cannot be written");
            break;
        }
    }
}
BENCHMARK(BM_WholeImageRewrite)->Unit(benchmark::kMillisecond);

// A state of a machine whose memory and disks are full of data: saved to
// bytes and loaded back (the quick slot's hot-keys, less the file).
std::unique_ptr<Machine> busyMachine() {
    std::unique_ptr<Machine> m = createMachine(nullptr);
    uint8_t* block = reinterpret_cast<uint8_t*>(m->memory.get());
    for (size_t i = 0; i < sizeof(MemoryBlock); ++i)
        block[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    for (DiskImage& disk : m->floppy->diskImages)
        for (size_t i = 0; i < disk.size(); ++i)
            disk[i] = static_cast<uint8_t>((i * 40503u) >> 7);
    resetMachine(*m);
    return m;
}

void BM_SaveState(benchmark::State& state) {
    std::unique_ptr<Machine> m = busyMachine();
    size_t bytes = 0;
    for (auto _ : state)
        bytes = encodeState(*m, HostStateFields{}).value().size();
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond);

void BM_LoadState(benchmark::State& state) {
    std::unique_ptr<Machine> m = busyMachine();
    const Result<std::vector<uint8_t>> saved = encodeState(*m, HostStateFields{});
    HostStateFields host;
    for (auto _ : state)
        if (!decodeState(*m, saved.value(), host))
            state.SkipWithError("the state does not load");
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMillisecond);

} // namespace

} // namespace korvalith

using namespace korvalith;

BENCHMARK_MAIN();
