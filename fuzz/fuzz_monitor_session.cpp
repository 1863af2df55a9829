// The console monitor at work: a machine whose monitor stops at once and
// then takes its commands from the input, running a few frames at most.
// Listings, memory dumps and traces are written into a scratch directory
// made once for the process.
//
// Input:
//   byte 0        bits 0-1: frames to run - 1
//   bytes 1-2     length L of the ROM part (little-endian, at most 16 KB)
//   L bytes       the ROM from its first byte; the rest of the ROM is 0377
//   then          what the user types at the prompts
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <cstdio>
#include <unistd.h>

#include "fuzz/fuzz_input.h"
#include "host/host_frame.h"
#include "machine/machine.h"
#include "debug/monitor.h"

namespace korvalith {

namespace {

const std::string& scratchDirectory() {
    static const std::string directory = [] {
        char name[] = "/tmp/korvalith-fuzz-monitor-XXXXXX";
        const char* made = mkdtemp(name);
        // No chdir: the fuzzer's own paths (corpus, logs) may be relative.
        if (!made) {
            std::fprintf(stderr, "monitor session: no scratch directory\n");
            std::abort();
        }
        return std::string(made);
    }();
    return directory;
}

// A host that shows nothing.
struct QuietFrontEnd final : FrontEnd {
    void present() override {}
    void setTitle(const std::string&) override {}
    void releaseMouse() override {}
    void hostHotKey(HostHotKeyAction) override {}
    void cyclePresentationMode() override {}
    bool ctrlHeld() override { return false; }
    bool quitRequested() override { return false; }
};

// The scratch directory goes when the fuzzer ends normally.
void removeScratchDirectory() {
    const std::string& directory = scratchDirectory();
    for (const char* name : {memoryDumpFileName, disassemblyDumpFileName, traceFileName})
        std::remove((directory + "/" + name).c_str());
    rmdir(directory.c_str());
}

} // namespace

} // namespace korvalith

using namespace korvalith;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardOutput();
    (void)scratchDirectory();
    std::atexit(removeScratchDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    int frames = 1 + (in.byte() & 3);
    size_t romLength = std::min<size_t>(in.word(), romBytes);

    std::unique_ptr<Machine> machine = createMachine(nullptr);
    if (!machine)
        return 0;
    Machine& m = *machine;
    std::memset(m.memory->rom, 0377, romBytes);
    in.bytes(m.memory->rom, romLength);

    MonitorConsole typed = textConsole(std::string(in.rest()));
    resetMachine(m);
    attachMonitor(m);
    monitorOf(m).fileDirectory = scratchDirectory();
    m.command.monitorCommand = 'v';
    HostState state;
    QuietFrontEnd frontEnd;
    HostLoop loop{m, state, frontEnd, typed};
    loop.localTime = [] { return LocalTime{30, 15, 12, 3, 14, 6, 1989}; };
    for (int frame = 0; frame < frames; ++frame) {
        const HostFrameEnd end = runHostFrame(loop);
        m.console.take();
        if (end != HostFrameEnd::frameDone)
            break;
    }
    return 0;
}
