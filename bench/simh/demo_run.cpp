/*
 * Replays the demo firmware inside the library and checks the result against a second machine.
 * Both checks start their machines through startedDemo and feed them the same emulated clock frame
 * by frame, so the end states can be compared by registers, status word and memory. One check sets
 * a replay against a state the program saved, the other sets single-stepping against a free run.
 * Failures come back as text, and an empty text means agreement.
 */
#include "bench/simh/demo_run.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "debug/monitor.h"
#include "host/emulated_clock.h"
#include "host/host_state_file.h"
#include "machine/machine.h"
#include "storage/disk_drives.h"
#include "storage/save_state.h"

namespace korvalith {

namespace {

uint64_t clockStart() {
    std::string error;
    // demoClock must stay a text the parser accepts: the result is dereferenced at once and the
    // error text goes no further.
    return *parseClockStart(demoClock, error);
}

// As the program starts it: the monitor attached, the disks read-only.
std::unique_ptr<Machine> startedDemo(const DemoFiles& files, FILE* console, DiskDrives& drives, std::string& error) {
    std::unique_ptr<Machine> m = createMachine(console);
    if (!m) {
        error = "cannot allocate the machine";
        return nullptr;
    }
    if (const Status started = startMachine(*m, files.rom); !started) {
        error = files.rom + ": " + started.error();
        return nullptr;
    }
    // System comes before work, the same order in which demoArguments passes the two disks to the
    // program.
    openDrives(drives, *m, MachineFiles{.romName = files.rom, .imageNames = {files.system, files.work}});
    attachMonitor(*m);
    return m;
}

// Only the sum matters to the callers: 90 fused and 10 stepped agree with 0 fused and 100 stepped.
uint64_t boundaries(const Machine& m) { return m.fused.fusedInstructions + m.fused.steppedInstructions; }

// Frame `frame` of a run whose clock starts at `start`.
FrameInput frameAt(uint64_t start, uint64_t frame) {
    FrameInput input;
    // Frame 0 reads the start value itself and frame 5 reads start + 5, so the time depends on the
    // frame number and not on the host.
    input.localTime = emulatedLocalTime(start + frame);
    return input;
}

// Whether two machines stand at the same place: the processor's registers
// and the memory the programs see.
bool samePlace(const Machine& a, const Machine& b) {
    // sizeof covers all registers and all memory only while both are arrays inside their structs;
    // with a pointer it would compare just the pointer's size in bytes.
    return std::memcmp(a.cpu.r, b.cpu.r, sizeof a.cpu.r) == 0 && a.cpu.psw == b.cpu.psw &&
           std::memcmp(a.memory->ram, b.memory->ram, sizeof a.memory->ram) == 0;
}

} // namespace

DemoLoad demoFilesBeside(const std::string& program) {
    // A program given without a directory yields an empty folder, so the names are then looked up
    // in the current directory.
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    DemoLoad load;
    load.files = {(folder / "PK11.rom").string(), (folder / "System.dsk").string(), (folder / "Work.dsk").string()};
    for (const std::string* name : {&load.files.rom, &load.files.system, &load.files.work})
        if (!std::filesystem::exists(*name)) {
            load.error = *name + ": no such file (the build puts the demo firmware beside the program)";
            break;
        }
    return load;
}

std::vector<std::string> demoArguments(const DemoFiles& files, uint32_t frames) {
    return {"--headless",           "--rom",      files.rom, "--clock", demoClock, "--frames",
            std::to_string(frames), files.system, files.work};
}

KorvalithCount countDemoRun(const DemoFiles& files, uint32_t frames, const std::string& statePath) {
    NullConsole console;
    KorvalithCount count;
    DiskDrives drives;
    std::unique_ptr<Machine> m = startedDemo(files, console.file, drives, count.error);
    if (!m)
        return count;
    const uint64_t start = clockStart();
    // A monitor stop leaves the frame unfinished, so the same frame number and clock are used
    // again until it completes.
    for (uint32_t frame = 0; frame < frames;)
        if (runFrame(*m, frameAt(start, frame)).end != FrameEnd::monitorStop)
            ++frame;
    count.instructions = boundaries(*m);
    if (statePath.empty())
        return count;
    // The state is loaded into a second machine so that the replayed one stays intact for the
    // comparison. On a mismatch the count is already filled in, so callers must look at the error
    // first.
    DiskDrives savedDrives;
    std::unique_ptr<Machine> saved = startedDemo(files, console.file, savedDrives, count.error);
    if (!saved)
        return count;
    HostStateFields host;
    if (const Status loaded = loadState(*saved, statePath, host); !loaded)
        count.error = statePath + ": " + loaded.error();
    else if (!samePlace(*m, *saved))
        count.error = "demo firmware: the state the program saved after " + std::to_string(frames) +
                      " frames is not where the library's run of them stands";
    return count;
}

std::string checkDemoCountByStepping(const DemoFiles& files, uint32_t frames) {
    NullConsole console;
    std::string error;
    DiskDrives steppedDrives, freeDrives;
    std::unique_ptr<Machine> stepped = startedDemo(files, console.file, steppedDrives, error);
    // The second machine is started only if the first one was, so the single test below covers
    // both and the error keeps the text of whichever failed.
    std::unique_ptr<Machine> free = stepped ? startedDemo(files, console.file, freeDrives, error) : nullptr;
    if (!free)
        return error;
    const uint64_t start = clockStart();
    for (uint32_t frame = 0; frame < frames;) {
        // The step command is given again before every call, and one frame takes many calls.
        stepped->command.monitorCommand = '\n';
        if (runFrame(*stepped, frameAt(start, frame)).end != FrameEnd::monitorStop)
            ++frame;
    }
    for (uint32_t frame = 0; frame < frames; ++frame)
        runFrame(*free, frameAt(start, frame));
    if (!samePlace(*stepped, *free) || boundaries(*stepped) != boundaries(*free))
        return "demo firmware: after " + std::to_string(frames) + " frames single-stepped the machine stands " +
               (samePlace(*stepped, *free) ? "where" : "elsewhere than") + " the free run does, at " +
               std::to_string(boundaries(*stepped)) + " boundaries against " + std::to_string(boundaries(*free));
    return {};
}

} // namespace korvalith
