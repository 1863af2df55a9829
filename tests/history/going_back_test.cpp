// Going back: a place reached by going back equals the same place reached
// by a fresh machine run forward to it with the same input, the whole state
// compared (the state file's bytes, which hold every record and all of the
// memory and disks) and the boundary count with it. The places are chosen
// on a scan of the run, across the events that change the most: a frame's
// end, an interrupt entry, a trap, a disk transfer, a key press.
#include "debug/debugger.h"
#include "debug/monitor.h"
#include "debug/step_back.h"
#include "history/history.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "storage/disk_drives.h"
#include "storage/save_state.h"
#include "storage/state_fields.h"
#include "tools/assembler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace korvalith {

namespace {

constexpr KeyIndex aKey = 0x1E;

std::string demoFile(const char* name) { return std::string(DEMO_FILES_DIR) + "/" + name; }

class NoHostPart final : public HostStatePart {
public:
    void write(StateWriter&) const override {}
    void read(StateReader&) override {}
};

std::vector<uint8_t> stateOf(const Machine& m) {
    const Result<std::vector<uint8_t>> state = encodeState(m, NoHostPart{});
    EXPECT_TRUE(state.ok()) << state.error();
    return state ? *state : std::vector<uint8_t>{};
}

// The demo firmware and disks, the images in memory only.
std::unique_ptr<Machine> demoMachine() {
    std::unique_ptr<Machine> m = createMachine(nullptr);
    EXPECT_EQ(startMachine(*m, demoFile("PK11.rom")).error(), "");
    DiskDrives inMemory;
    openDrives(inMemory, *m, MachineFiles{.imageNames = {demoFile("System.dsk"), demoFile("Work.dsk")}});
    attachMonitor(*m);
    m->console.take();
    return m;
}

// A ROM of its own.
std::unique_ptr<Machine> romMachine(const std::vector<uint8_t>& rom) {
    std::unique_ptr<Machine> m = createMachine(nullptr);
    std::copy(rom.begin(), rom.end(), m->memory->rom);
    resetMachine(*m);
    attachMonitor(*m);
    return m;
}

// Frames with key A held over [keyFrom, keyFrom + 3), a clock that ticks.
std::vector<FrameInput> frameInputs(size_t frames, size_t keyFrom) {
    std::vector<FrameInput> inputs(frames);
    for (size_t i = 0; i < frames; ++i) {
        inputs[i].localTime.second = int(i / 50 % 60);
        if (i >= keyFrom && i < keyFrom + 3)
            inputs[i].keys[aKey] = keyDown;
    }
    return inputs;
}

// A machine driven as the host drives it: frame by frame with its inputs,
// the monitor's stops served by the test, the history recording when asked.
struct Driver {
    Machine& m;
    const std::vector<FrameInput>& inputs;
    History* history = nullptr;
    size_t frame = 0;

    FrameResult call() {
        const FrameInput& input = inputs.at(frame);
        const FrameResult r = history ? runRecordedFrame(*history, m, input) : runFrame(m, input);
        if (r.end != FrameEnd::monitorStop)
            ++frame;
        return r;
    }

    // The stop before the first instruction, as --monitor makes it.
    void stopAtStart() {
        requestMonitorStop(m, nullptr);
        ASSERT_EQ(call().end, FrameEnd::monitorStop);
        ASSERT_EQ(boundaryCount(m), 0u);
        resume();
    }

    // What the host does when the prompt lets the machine run again.
    void resume() {
        if (history)
            noteHostChange(*history, m);
    }

    // 't N' at the prompt, as the debugger runs it.
    void stepForward(uint64_t steps) {
        MonitorState& s = monitorOf(m);
        s.run = DebuggerRun::steps;
        s.stepsLeft = uint32_t(steps);
        while (call().end != FrameEnd::monitorStop) {
        }
        resume();
    }
};

// A fresh machine stepped forward to boundary `count` from its first stop.
std::vector<uint8_t> stateForwardAt(std::unique_ptr<Machine> m, const std::vector<FrameInput>& inputs, uint64_t count) {
    Driver run{*m, inputs};
    run.stopAtStart();
    if (count > 0)
        run.stepForward(count);
    EXPECT_EQ(boundaryCount(*m), count);
    return stateOf(*m);
}

// What the machine looks like at one boundary, and what it did since the last.
struct Seen {
    uint64_t count = 0;
    uint16_t pc = 0;
    uint16_t psw = 0;
    uint32_t diskBytes = 0; // the floppy's moved bytes, as a sum that changes with each
    bool frameStart = false;
};

// Records every boundary the monitor could stop at; changes nothing.
class ScanHook final : public MonitorHook {
public:
    explicit ScanHook(std::vector<Seen>& seen) : seen_(seen) {}
    MonitorWatch watch(const Machine&) const override { return {watchEveryBoundary, noMonitorStop}; }
    bool reachedBoundary(Machine& m) override {
        const FloppyController& f = *m.floppy;
        seen_.push_back(
            {boundaryCount(m), m.cpu.pc(), m.cpu.psw, f.sectorIndex * 256u + f.fdcCount, nextIsFrameStart_});
        nextIsFrameStart_ = false;
        return false;
    }
    void traceBoundary(Machine&) override {}
    bool frameEnded(Machine&) override {
        nextIsFrameStart_ = true;
        return true;
    }
    void machineReset(Machine&) override {}

private:
    std::vector<Seen>& seen_;
    bool nextIsFrameStart_ = true;
};

std::vector<Seen> scan(std::unique_ptr<Machine> m, const std::vector<FrameInput>& inputs) {
    std::vector<Seen> seen;
    m->monitor = std::make_unique<ScanHook>(seen);
    for (const FrameInput& input : inputs)
        EXPECT_EQ(runFrame(*m, input).end, FrameEnd::budgetSpent);
    return seen;
}

// The first boundary from index `from` on where `holds` (on it and the one before).
uint64_t firstWhere(const std::vector<Seen>& seen, size_t from,
                    const std::function<bool(const Seen&, const Seen&)>& holds) {
    for (size_t i = std::max<size_t>(from, 1); i < seen.size(); ++i)
        if (holds(seen[i - 1], seen[i]))
            return seen[i].count;
    ADD_FAILURE() << "no such boundary";
    return 0;
}

size_t frameStartIndex(const std::vector<Seen>& seen, size_t frame) {
    size_t frames = 0;
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i].frameStart && frames++ == frame)
            return i;
    ADD_FAILURE() << "no frame " << frame;
    return 0;
}

bool enteredHaltMode(const Seen& before, const Seen& now) { return !(before.psw & pswHalt) && (now.psw & pswHalt); }

struct Case {
    const char* name;
    uint64_t event; // the boundary of the event
    uint64_t after; // the stop is this many boundaries after it
    uint64_t back;  // and goes back this many
};

// Runs the machine with its history to the stop, goes back with 'p', and
// compares with a fresh machine run forward to the same place; then steps
// forward again and compares with the stop.
void checkCase(const Case& c, const std::function<std::unique_ptr<Machine>()>& make,
               const std::vector<FrameInput>& inputs) {
    SCOPED_TRACE(c.name);
    const uint64_t stop = c.event + c.after;
    ASSERT_GE(stop, c.back);
    const uint64_t target = stop - c.back;

    std::unique_ptr<Machine> m = make();
    History history;
    startHistory(history, *m);
    monitorOf(*m).history = &history;
    Driver run{*m, inputs, &history};
    run.stopAtStart();
    run.stepForward(stop);
    ASSERT_EQ(boundaryCount(*m), stop);
    const std::vector<uint8_t> atStop = stateOf(*m);
    m->console.take();

    char line[32];
    std::snprintf(line, sizeof line, "p %llu", static_cast<unsigned long long>(c.back));
    EXPECT_EQ(runDebuggerCommand(*m, line), DebuggerAction::stay);
    const std::string told = m->console.take();
    EXPECT_NE(told.find("Back " + std::to_string(c.back) + " instructions"), std::string::npos) << told;
    EXPECT_EQ(boundaryCount(*m), target);
    EXPECT_TRUE(stateOf(*m) == stateForwardAt(make(), inputs, target)) << "back at " << target;

    // Forward again from there, with the input the frame had: the stop again.
    run.frame = size_t(history.frames);
    run.stepForward(c.back);
    EXPECT_EQ(boundaryCount(*m), stop);
    EXPECT_TRUE(stateOf(*m) == atStop) << "forward again to " << stop;
}

constexpr size_t demoFrames = 40;
constexpr size_t demoKeyFrame = 24;

TEST(GoingBack, StepBackOnTheDemoEqualsAFreshRunForward) {
    const std::vector<FrameInput> inputs = frameInputs(demoFrames, demoKeyFrame);
    const std::vector<Seen> seen = scan(demoMachine(), inputs);
    const size_t frame12 = frameStartIndex(seen, 12);
    const size_t keyFrame = frameStartIndex(seen, demoKeyFrame);
    const uint64_t frameStart = seen[frame12].count;
    const uint64_t frameEntry = firstWhere(seen, frame12, enteredHaltMode);
    // The demo program's requests to the firmware: a HI-page write from
    // USER mode, away from a frame's start.
    const uint64_t request = firstWhere(seen, frame12 + 200, enteredHaltMode);
    const uint64_t diskByte =
        firstWhere(seen, 0, [](const Seen& before, const Seen& now) { return before.diskBytes != now.diskBytes; });
    const uint64_t keyEntry = firstWhere(seen, keyFrame + 1, enteredHaltMode);
    const uint64_t fourFramesBack = seen[frameStartIndex(seen, 30)].count - seen[frameStartIndex(seen, 26)].count;

    const Case cases[] = {
        {"a frame's end", frameStart, 3, 7},
        {"the frame interrupt's entry", frameEntry, 2, 5},
        {"a request to the firmware (HI page)", request, 4, 9},
        {"a disk transfer", diskByte, 1, 3},
        {"a key press and its interrupt", keyEntry, 6, 40},
        {"four frames and more", seen[frameStartIndex(seen, 30)].count, 5, fourFramesBack + 11},
        {"to the very start", 0, 9, 9},
    };
    for (const Case& c : cases)
        checkCase(c, demoMachine, inputs);
}

// Random programs in HALT mode: register and memory arithmetic, branches and
// traps with a handler that counts them, in a loop, on a ROM of their own.
std::string randomProgram(unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    std::string text = ". = 34\n.word trapped, 740\n. = 500\nstart: mov #050000, sp\nclr r5\n"
                       "loop:\n";
    const char* operations[] = {"add", "sub", "bic", "bis", "cmp", "mov"};
    const char* singles[] = {"inc", "dec", "asl", "asr", "com", "neg", "swab", "ror"};
    for (int i = 0; i < 60; ++i) {
        char line[80];
        const uint32_t memory = 040000 + 2 * pick(256);
        switch (pick(6)) {
        case 0:
            std::snprintf(line, sizeof line, "%s r%u, r%u\n", operations[pick(6)], pick(5), pick(5));
            break;
        case 1:
            std::snprintf(line, sizeof line, "%s r%u, @#%o\n", operations[pick(6)], pick(5), memory);
            break;
        case 2:
            std::snprintf(line, sizeof line, "%s @#%o, r%u\n", operations[pick(6)], memory, pick(5));
            break;
        case 3:
            std::snprintf(line, sizeof line, "%s r%u\n", singles[pick(8)], pick(5));
            break;
        case 4:
            std::snprintf(line, sizeof line, "trap %o\n", pick(0400));
            break;
        default:
            std::snprintf(line, sizeof line, "bne .+4\ninc r%u\n", pick(5));
            break;
        }
        text += line;
    }
    text += "br loop\ntrapped: inc r5\nrti\n";
    return text;
}

TEST(GoingBack, StepBackOnRandomProgramsEqualsAFreshRunForward) {
    const std::vector<FrameInput> inputs = frameInputs(12, 1000);
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        AssemblyOptions options;
        options.length = romBytes;
        const AssemblyResult rom = assemble(randomProgram(seed), options);
        ASSERT_TRUE(rom.ok()) << rom.errorText();
        const auto make = [&] { return romMachine(rom.image); };
        const std::vector<Seen> seen = scan(make(), inputs);
        const uint16_t handler = *rom.symbol("trapped");

        const size_t frame5 = frameStartIndex(seen, 5);
        const uint64_t trap =
            firstWhere(seen, frame5 + 100, [&](const Seen&, const Seen& now) { return now.pc == handler; });
        const Case cases[] = {
            {"a trap", trap, 2, 6},
            {"a frame's end", seen[frameStartIndex(seen, 8)].count, 1, 2},
            {"two frames", seen[frameStartIndex(seen, 10)].count, 20, seen[frameStartIndex(seen, 10)].count - trap},
        };
        for (const Case& c : cases)
            checkCase(c, make, inputs);
    }
}

// A write watchpoint on a word the demo changes every frame: the machine
// stops after each write; from the third stop, 'a' lands on the second,
// after the instruction that wrote, as a fresh run forward finds it.
TEST(GoingBack, RunBackLandsOnThePreviousWatchpointHit) {
    const std::vector<FrameInput> inputs = frameInputs(demoFrames, demoKeyFrame);
    // A RAM word that frame 20 changes.
    std::unique_ptr<Machine> probe = demoMachine();
    Driver forward{*probe, inputs};
    for (int i = 0; i < 20; ++i)
        forward.call();
    const std::vector<uint8_t> before(probe->memory->ram, probe->memory->ram + ramBytes);
    forward.call();
    uint32_t watched = 0;
    while (watched < 0100000 && before[watched] == probe->memory->ram[watched] &&
           before[watched + 1] == probe->memory->ram[watched + 1])
        watched += 2;
    ASSERT_LT(watched, 0100000u);

    std::unique_ptr<Machine> m = demoMachine();
    History history;
    startHistory(history, *m);
    monitorOf(*m).history = &history;
    ASSERT_TRUE(setWatchpoint(*m, Watchpoint{{AddressSpace::physical, watched}, watchWrites}));
    Driver run{*m, inputs, &history};
    std::vector<uint64_t> stops;
    std::vector<uint16_t> wordAfter;
    while (stops.size() < 3) {
        monitorOf(*m).run = DebuggerRun::go;
        while (run.call().end != FrameEnd::monitorStop) {
        }
        stops.push_back(boundaryCount(*m));
        wordAfter.push_back(uint16_t(m->memory->ram[watched] | m->memory->ram[watched + 1] << 8));
        run.resume();
    }
    const std::string hits = m->console.take();
    EXPECT_NE(hits.find("Watchpoint: word write"), std::string::npos) << hits;

    EXPECT_EQ(runDebuggerCommand(*m, "a"), DebuggerAction::stay);
    const std::string told = m->console.take();
    EXPECT_NE(told.find("Back " + std::to_string(stops[2] - stops[1]) + " instructions"), std::string::npos) << told;
    ASSERT_EQ(boundaryCount(*m), stops[1]);
    EXPECT_EQ(uint16_t(m->memory->ram[watched] | m->memory->ram[watched + 1] << 8), wordAfter[1]);
    EXPECT_TRUE(stateOf(*m) == stateForwardAt(demoMachine(), inputs, stops[1]));

    // Once more: the first; then there is none before it.
    EXPECT_EQ(runDebuggerCommand(*m, "a"), DebuggerAction::stay);
    m->console.take();
    EXPECT_EQ(boundaryCount(*m), stops[0]);
    EXPECT_EQ(runDebuggerCommand(*m, "a"), DebuggerAction::stay);
    EXPECT_NE(m->console.take().find("No breakpoint or watchpoint stops the machine"), std::string::npos);
    EXPECT_EQ(boundaryCount(*m), stops[0]);
}

TEST(GoingBack, BackToTheFrameStartAndTheFrameBefore) {
    const std::vector<FrameInput> inputs = frameInputs(demoFrames, demoKeyFrame);
    const std::vector<Seen> seen = scan(demoMachine(), inputs);
    const uint64_t start9 = seen[frameStartIndex(seen, 9)].count;
    const uint64_t start10 = seen[frameStartIndex(seen, 10)].count;
    std::unique_ptr<Machine> m = demoMachine();
    History history;
    startHistory(history, *m);
    monitorOf(*m).history = &history;
    Driver run{*m, inputs, &history};
    run.stopAtStart();
    run.stepForward(start10 + 100);
    EXPECT_EQ(runDebuggerCommand(*m, "h"), DebuggerAction::stay);
    EXPECT_EQ(boundaryCount(*m), start10);
    EXPECT_EQ(runDebuggerCommand(*m, "h"), DebuggerAction::stay);
    EXPECT_EQ(boundaryCount(*m), start9);
    EXPECT_TRUE(stateOf(*m) == stateForwardAt(demoMachine(), inputs, start9));
}

// The window's rewind: whole frames back, the machine between frames.
TEST(GoingBack, FramesBackEqualTheFramesAsTheyEnded) {
    const std::vector<FrameInput> inputs = frameInputs(demoFrames, demoKeyFrame);
    std::unique_ptr<Machine> m = demoMachine();
    History history;
    startHistory(history, *m);
    Driver run{*m, inputs, &history};
    std::vector<std::vector<uint8_t>> ended;
    for (size_t i = 0; i < 30; ++i) {
        run.call();
        ended.push_back(stateOf(*m));
    }
    for (uint64_t back : {1u, 2u, 5u, 4u}) {
        const uint64_t framesNow = history.frames;
        const Result<WentBack> went = goBackFrames(history, *m, back);
        ASSERT_TRUE(went.ok()) << went.error();
        EXPECT_EQ(went->frames, back);
        EXPECT_EQ(history.frames, framesNow - back);
        EXPECT_TRUE(stateOf(*m) == ended[size_t(framesNow - back) - 1]) << "frame " << framesNow - back;
    }
    // On from there: the same frames again.
    run.frame = size_t(history.frames);
    run.call();
    EXPECT_TRUE(stateOf(*m) == ended[size_t(history.frames) - 1]);
    EXPECT_EQ(m->console.take().find("Back"), std::string::npos);
}

TEST(GoingBack, ARefusalSaysWhyAndChangesNothing) {
    const std::vector<FrameInput> inputs = frameInputs(demoFrames, demoKeyFrame);
    std::unique_ptr<Machine> m = demoMachine();
    History history;
    history.budgetBytes = 40 << 20; // a few seconds at the most
    startHistory(history, *m);
    monitorOf(*m).history = &history;
    Driver run{*m, inputs, &history};
    run.stopAtStart();
    run.stepForward(50000);
    const std::vector<uint8_t> now = stateOf(*m);
    m->console.take();

    struct Refusal {
        const char* command;
        const char* text;
    } refusals[] = {
        {"p 10000000", "Can't go back: the machine has not run that many instructions"},
        {"p 0", "usage: p [N]"},
        {"p x", "'x' is not a number"},
        {"a", "No breakpoint or watchpoint is set"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(runDebuggerCommand(*m, r.command), DebuggerAction::stay);
        EXPECT_NE(m->console.take().find(r.text), std::string::npos) << r.command;
        EXPECT_TRUE(stateOf(*m) == now) << r.command;
    }

    // The drive writes to its file, and its disk changed since: the place
    // before the change is refused.
    m->floppy->keepsWrites[1] = true;
    m->floppy->diskImages[1][100] ^= 1;
    noteHostChange(history, *m);
    const std::vector<uint8_t> changed = stateOf(*m);
    EXPECT_EQ(runDebuggerCommand(*m, "p 10"), DebuggerAction::stay);
    EXPECT_NE(m->console.take().find("Can't go back: drive 1 writes to its image file"), std::string::npos);
    EXPECT_TRUE(stateOf(*m) == changed);

    // Without a history.
    monitorOf(*m).history = nullptr;
    EXPECT_EQ(runDebuggerCommand(*m, "p"), DebuggerAction::stay);
    EXPECT_NE(m->console.take().find("keeps no history"), std::string::npos);
}

TEST(GoingBack, TheBudgetHoldsAndTheReachIsTold) {
    constexpr size_t frames = 2000;
    const std::vector<FrameInput> inputs = frameInputs(frames, demoKeyFrame);
    std::unique_ptr<Machine> m = demoMachine();
    History history;
    history.budgetBytes = 8 << 20;
    startHistory(history, *m);
    Driver run{*m, inputs, &history};
    for (size_t i = 0; i < frames; ++i) {
        run.call();
        ASSERT_LE(historyBytes(history), history.budgetBytes) << "frame " << i;
    }
    const HistoryReach reach = historyReach(history, *m);
    EXPECT_GT(reach.frames, 4u);
    EXPECT_LT(reach.frames, frames);
    EXPECT_NE(
        historyReachText(history, *m).find("The history reaches back " + std::to_string(reach.frames) + " frames"),
        std::string::npos);
    EXPECT_FALSE(goBackFrames(history, *m, reach.frames + 1).ok());
    EXPECT_TRUE(goBackFrames(history, *m, reach.frames).ok());
}

} // namespace

} // namespace korvalith
