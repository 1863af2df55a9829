// Save states at the machine level: a state taken between two frames and
// put into another machine runs on exactly as the first one does; every
// kind of bad file is refused with its reason and leaves the machine as it
// was; machines the format cannot describe are not saved.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "machine/files.h"
#include "host/host_state_file.h"
#include "storage/save_state.h"
#include "tests/machine/machine_fixture.h"
#include "debug/monitor.h"
#include "tests/support/fifo.h"

namespace korvalith {

namespace fs = std::filesystem;

namespace {

// A machine on the test ROM of e2e/test_rom.s (USER mode, the frame
// interrupt through 0170, a HI-page event, a sector read, console lines)
// with images that tell their bytes apart.
std::unique_ptr<Machine> romMachine() {
    std::unique_ptr<Machine> m = createMachine(nullptr);
    EXPECT_TRUE(loadRom(m->memory->rom, romBytes, TEST_ROM));
    for (int d = 0; d < 2; ++d)
        for (size_t i = 0; i < diskImageSize; ++i)
            m->floppy->diskImages[d][i] = static_cast<uint8_t>(i * 7 + (i >> 9) + d * 101);
    resetMachine(*m);
    return m;
}

FrameInput frameAt(int second) {
    FrameInput input;
    input.localTime = LocalTime{second % 60, 30, 12, 3, 24, 7, 2024};
    return input;
}

// The frames numbered [first, last], each with its own clock.
void runFrames(Machine& m, int first, int last) {
    for (int f = first; f <= last; ++f)
        runFrame(m, frameAt(f));
}

std::vector<uint8_t> encoded(const Machine& m, const SavedHostState& host = {}) {
    Result<std::vector<uint8_t>> state = encodeState(m, HostStateFields(host));
    EXPECT_EQ(state.error(), "");
    return state ? *state : std::vector<uint8_t>{};
}

// Everything observable of a machine: its memory, its images, its
// processor and its state file (which covers every other field).
struct Observed {
    std::vector<uint8_t> memory;
    std::vector<uint8_t> state;
    std::string output;
};

Observed observe(Machine& m) {
    const std::span<const uint8_t> bytes = memoryBytes(m);
    return {{bytes.begin(), bytes.end()}, encoded(m), m.console.take()};
}

TEST(SaveState, ASplitRunEqualsTheStraightRun) {
    constexpr int total = 12;
    std::unique_ptr<Machine> straight = romMachine();
    std::string straightOutput;
    std::vector<std::string> outputAfter(total + 1); // the output of frames after f, for each f
    std::vector<std::string> perFrame(total + 1);
    for (int f = 1; f <= total; ++f) {
        runFrames(*straight, f, f);
        perFrame[f] = straight->console.take();
    }
    const Observed end = observe(*straight);

    // The test ROM prints during the first frames: splits before, inside and
    // after its report, with the frame interrupt and its handler in flight.
    for (int split : {1, 2, 3, 4, 7}) {
        SCOPED_TRACE("split after frame " + std::to_string(split));
        std::unique_ptr<Machine> first = romMachine();
        runFrames(*first, 1, split);
        first->console.take();
        const std::vector<uint8_t> state = encoded(*first);

        std::unique_ptr<Machine> second = createMachine(nullptr); // no ROM, no images: all comes from the state
        HostStateFields host;
        const Status load = decodeState(*second, state, host);
        ASSERT_TRUE(load) << load.error();
        EXPECT_EQ(encoded(*second), state) << "the loaded machine saves the same state";
        runFrames(*second, split + 1, total);

        std::string expectedOutput;
        for (int f = split + 1; f <= total; ++f)
            expectedOutput += perFrame[f];
        const Observed got = observe(*second);
        EXPECT_EQ(got.output, expectedOutput);
        EXPECT_TRUE(got.memory == end.memory) << "the memory differs";
        EXPECT_TRUE(got.state == end.state) << "the machines differ";
    }
    EXPECT_NE(perFrame[1] + perFrame[2] + perFrame[3], "") << "the ROM reports in its first frames";
}

TEST(SaveState, AStateAtTheMonitorsPromptGoesOnInsideItsFrame) {
    std::unique_ptr<Machine> straight = romMachine();
    std::unique_ptr<Machine> first = romMachine();
    for (Machine* m : {straight.get(), first.get()}) {
        attachMonitor(*m);
        m->command.monitorCommand = 'r';
        m->command.monitorAddress = 01000; // the USER program's first instruction
        ASSERT_EQ(runFrame(*m, frameAt(1)).end, FrameEnd::monitorStop);
        m->command.monitorCommand = 'r';
        m->command.monitorAddress = 0x10000; // then run on
    }
    ASSERT_TRUE(first->frame.inFrame);
    const std::vector<uint8_t> state = encoded(*first);
    std::unique_ptr<Machine> second = createMachine(nullptr);
    attachMonitor(*second);
    HostStateFields host;
    ASSERT_TRUE(decodeState(*second, state, host));
    EXPECT_TRUE(second->frame.inFrame);
    straight->console.take();
    for (Machine* m : {straight.get(), second.get()}) {
        EXPECT_EQ(runFrame(*m, frameAt(1)).end, FrameEnd::budgetSpent);
        runFrames(*m, 2, 5);
    }
    const Observed a = observe(*straight), b = observe(*second);
    EXPECT_EQ(b.output, a.output);
    EXPECT_TRUE(a.state == b.state);
}

// --- Bad files ------------------------------------------------------------------

// A state whose payload was changed and packed again, with a right checksum:
// what only the field checks can catch.
std::vector<uint8_t> repacked(const std::vector<uint8_t>& state, void (*change)(std::vector<uint8_t>& payload)) {
    auto get32 = [&](size_t at) {
        return uint32_t(state[at]) | uint32_t(state[at + 1]) << 8 | uint32_t(state[at + 2]) << 16 |
               uint32_t(state[at + 3]) << 24;
    };
    std::vector<uint8_t> payload(get32(48));
    uLongf size = payload.size();
    EXPECT_EQ(uncompress(payload.data(), &size, state.data() + 64, uLong(state.size() - 64)), Z_OK);
    change(payload);
    uLongf packed = compressBound(uLong(payload.size()));
    std::vector<uint8_t> file(64 + packed);
    EXPECT_EQ(compress2(file.data() + 64, &packed, payload.data(), uLong(payload.size()), 1), Z_OK);
    file.resize(64 + packed);
    std::memcpy(file.data(), state.data(), 64);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put32(48, uint32_t(payload.size()));
    put32(52, uint32_t(packed));
    uLong crc = crc32(crc32(0L, Z_NULL, 0), file.data(), 60);
    crc = crc32(crc, file.data() + 64, uInt(file.size() - 64));
    put32(60, uint32_t(crc));
    return file;
}

// The offset of a section's data in a payload.
size_t sectionData(const std::vector<uint8_t>& payload, const char* tag) {
    size_t at = 0;
    while (at + 8 <= payload.size()) {
        const uint32_t length = uint32_t(payload[at + 4]) | uint32_t(payload[at + 5]) << 8 |
                                uint32_t(payload[at + 6]) << 16 | uint32_t(payload[at + 7]) << 24;
        if (std::memcmp(&payload[at], tag, 4) == 0)
            return at + 8;
        at += 8 + length;
    }
    ADD_FAILURE() << "no section " << tag;
    return 0;
}

class BadStates : public ::testing::Test {
protected:
    void SetUp() override {
        source = romMachine();
        runFrames(*source, 1, 3);
        state = encoded(*source);
        victim = romMachine();
        runFrames(*victim, 1, 6); // a machine unlike the state's
        victim->console.take();
        before = encoded(*victim);
    }

    // The refusal's reason; the victim must be exactly as it was.
    std::string refusal(std::span<const uint8_t> file) {
        HostStateFields host;
        const Status load = decodeState(*victim, file, host);
        EXPECT_FALSE(load);
        EXPECT_TRUE(encoded(*victim) == before) << "a refused state changed the machine";
        EXPECT_EQ(victim->console.take(), "");
        return load.error();
    }

    std::unique_ptr<Machine> source, victim;
    std::vector<uint8_t> state, before;
};

TEST_F(BadStates, TruncatedFilesSayHowMuchIsThere) {
    for (size_t length :
         {size_t(17), size_t(30), size_t(63), size_t(64), size_t(200), state.size() / 2, state.size() - 1}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(refusal(std::span(state).first(length)), "it is truncated: " + std::to_string(length) + " bytes of " +
                                                               std::to_string(length < 64 ? 64 : state.size()));
    }
    EXPECT_EQ(refusal({}), "it is not a Korvalith state file");
    EXPECT_EQ(refusal(std::span(state).first(10)), "it is truncated: 10 bytes of 64");
}

TEST_F(BadStates, AnyFlippedByteIsFound) {
    const struct {
        size_t offset;
        const char* reason;
    } rows[] = {
        {0, "it is not a Korvalith state file"},
        {15, "it is not a Korvalith state file"},
        {24, "it is a state of another machine"},
        {41, "it is a state of a machine with other memory or disk sizes"},
        {48, "it is damaged: its checksum does not match"}, // the payload's size
        {61, "it is damaged: its checksum does not match"}, // the checksum itself
        {64, "it is damaged: its checksum does not match"},
        {state.size() / 2, "it is damaged: its checksum does not match"},
        {state.size() - 1, "it is damaged: its checksum does not match"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        std::vector<uint8_t> flipped = state;
        flipped[row.offset] ^= 0x10;
        EXPECT_EQ(refusal(flipped), row.reason);
    }
}

TEST_F(BadStates, OtherVersionsAndOtherFilesAreNamedForWhatTheyAre) {
    std::vector<uint8_t> later = state;
    later[16] = 2; // a version this one does not know, whatever follows
    later.resize(40);
    EXPECT_EQ(refusal(later), "it is of format version 2; this Korvalith reads version 1");

    std::vector<uint8_t> disk(victim->floppy->diskImages[0].begin(), victim->floppy->diskImages[0].end());
    EXPECT_EQ(refusal(disk), "it is not a Korvalith state file");
    const std::string text = "Korvalith " KORVALITH_VERSION_TEXT " (PK-11/16)\n";
    EXPECT_EQ(refusal(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())),
              "it is not a Korvalith state file");

    std::vector<uint8_t> longer = state;
    longer.push_back(0);
    EXPECT_EQ(refusal(longer), "it is damaged: 1 bytes follow the payload");
}

TEST_F(BadStates, FieldsThatCannotBeAreRefusedDespiteARightChecksum) {
    const struct {
        const char* name;
        void (*change)(std::vector<uint8_t>&);
        const char* reason;
    } rows[] = {
        {"a flag of 2", [](std::vector<uint8_t>& p) { p[sectionData(p, "SNDC") + 10] = 2; },
         "it is damaged: a yes-or-no field holds 2"},
        {"a budget of many frames", [](std::vector<uint8_t>& p) { p[sectionData(p, "CPU ") + 2 * 19 + 3] = 0x7F; },
         "it is damaged: the processor's budget "},
        {"keyboard row 9", [](std::vector<uint8_t>& p) { p[sectionData(p, "KBDM") + 32] = 9; },
         "it is damaged: the keyboard row 9 does not exist"},
        {"a section cut short", [](std::vector<uint8_t>& p) { p[sectionData(p, "PIC ") - 4] = 5; },
         "it is damaged: section \"PIC \" has 5 bytes, not 6"},
        {"a section missing", [](std::vector<uint8_t>& p) { std::memcpy(&p[sectionData(p, "PPI ") - 8], "XXXX", 4); },
         "it is damaged: section \"PPI \" is missing"},
        {"a byte too many", [](std::vector<uint8_t>& p) { p.push_back(0); },
         "it is damaged: bytes follow the last section"},
        {"a byte too few", [](std::vector<uint8_t>& p) { p.pop_back(); }, "it is damaged: the payload ends early"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string reason = refusal(repacked(state, row.change));
        EXPECT_EQ(reason.rfind(row.reason, 0), 0u) << reason;
    }
    HostStateFields host;
    EXPECT_TRUE(decodeState(*victim, repacked(state, [](std::vector<uint8_t>&) {}), host))
        << "packed again unchanged, the state loads";
}

// --- What is not saved ----------------------------------------------------------

TEST(SaveState, MachinesTheFormatCannotDescribeAreNotSaved) {
    TestMachine midInstruction;
    midInstruction.cpu().busOp = midInstruction.cpu().slots.readWord;
    EXPECT_EQ(encodeState(*midInstruction, HostStateFields{}).error(), "the processor is inside an instruction");

    TestMachine changedMap;
    changedMap->map.userPages[3] += 010000;
    EXPECT_EQ(encodeState(*changedMap, HostStateFields{}).error(), "the page tables do not follow the page registers");

    TestMachine mapped; // page registers written through the bus: saved and derived again
    mapped.writeWord(userMmuBase + 2 * 3, 01234 << 4 | 1);
    mapped.writeWord(haltMmuBase + 2 * 5, 0777 << 4);
    const Result<std::vector<uint8_t>> state = encodeState(*mapped, HostStateFields{});
    ASSERT_EQ(state.error(), "");
    TestMachine other;
    HostStateFields host;
    ASSERT_TRUE(decodeState(*other, *state, host));
    EXPECT_EQ(std::memcmp(&other->map, &mapped->map, sizeof(MemoryMap)), 0);
}

// A state never carries a pending file command: a machine saved with m, d
// or l (or j, whose stop has come) is loaded with a plain stop, and so is a
// file written with one before (or by hand); the loaded machine then stops
// at the prompt at its first boundary, writing no file and moving no
// register. A running command runs on.
TEST(SaveState, ALoadedStateRunsOnOrStopsAndWritesNoFile) {
    struct Row {
        char command;
        bool stops;
    };
    const Row rows[] = {{'m', true}, {'d', true}, {'l', true}, {'j', true}, {'v', true}, {'r', false}};
    const fs::path folder = fs::path(::testing::TempDir()) / ("carried_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (const Row& r : rows) {
        for (const bool written : {false, true}) {
            SCOPED_TRACE(std::string(1, r.command) + (written ? ", a file written with it" : ", a machine saved"));
            std::unique_ptr<Machine> source = romMachine();
            runFrames(*source, 1, 2);
            // 'r' to an address no pc takes; 01000 for the others: a j there
            // would move the pc.
            const MonitorCommand command{r.command, r.stops ? 01000u : noMonitorStop, 01100};
            source->command = command;
            std::vector<uint8_t> state = encoded(*source);
            if (written) {
                // As a file written before the command was settled at the save.
                static char patched;
                patched = r.command;
                state = repacked(state, [](std::vector<uint8_t>& p) { p[sectionData(p, "MONI")] = uint8_t(patched); });
            }
            std::unique_ptr<Machine> loaded = romMachine();
            attachMonitor(*loaded);
            monitorOf(*loaded).fileDirectory = folder.string();
            HostStateFields host;
            ASSERT_TRUE(decodeState(*loaded, state, host));
            EXPECT_EQ(loaded->command.monitorCommand, r.stops ? 0 : r.command);
            const uint16_t pc = loaded->cpu.r[7];
            const FrameResult frame = runFrame(*loaded, frameAt(3));
            EXPECT_EQ(frame.end == FrameEnd::monitorStop, r.stops);
            if (r.stops) {
                EXPECT_EQ(loaded->cpu.r[7], pc) << "the stop is at the first boundary";
            }
            EXPECT_TRUE(fs::is_empty(folder)) << "a loaded state wrote a file";
            EXPECT_FALSE(monitorOf(*loaded).traceEnabled);
        }
    }
    fs::remove_all(folder);
}

TEST(SaveState, TheHostsPartComesBackAsItWasSaved) {
    TestMachine t;
    SavedHostState host;
    host.emulatedClock = true;
    host.clockFrame = 123456789;
    host.liveKeys[0x1E] = keyDown;
    host.currentKeys[0x1F] = keyDown;
    host.keyboardCaptured = true;
    host.mouse.mouseTrapArmed = true;
    host.mouse.mouseTrapped = true;
    host.mouse.mouseSumX = -70000;
    host.mouse.mouseSumY = 12;
    host.mouse.holds = 3;
    host.mouse.mouseButtons = 5;
    host.mouse.lastRawButtonFlags = 2;
    HostStateFields loaded;
    const Status load = decodeState(*t, encoded(*t, host), loaded);
    ASSERT_TRUE(load) << load.error();
    EXPECT_EQ(encoded(*t, loaded.saved), encoded(*t, host));
    EXPECT_EQ(loaded.saved.mouse.mouseSumX, -70000);
    EXPECT_EQ(loaded.saved.clockFrame, 123456789u);
}

// --- Files ----------------------------------------------------------------------

class StateFiles : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder = fs::path(::testing::TempDir()) / ("save_state_" + std::to_string(::getpid()));
};

TEST_F(StateFiles, SavedAndLoadedThroughFiles) {
    std::unique_ptr<Machine> m = romMachine();
    runFrames(*m, 1, 2);
    const std::string path = (folder / "a.state").string();
    EXPECT_EQ(saveState(*m, HostStateFields{}, path).error(), "");
    std::unique_ptr<Machine> other = createMachine(nullptr);
    HostStateFields host;
    const Status load = loadState(*other, path, host);
    ASSERT_TRUE(load) << load.error();
    EXPECT_EQ(encoded(*other), encoded(*m));
    EXPECT_FALSE(fs::exists(folder / ".a.state.tmp"));
}

TEST_F(StateFiles, FilesThatCannotBeReadOrWrittenSayWhy) {
    TestMachine t;
    EXPECT_EQ(saveState(*t, HostStateFields{}, (folder / "no" / "such" / "a.state").string()).error(),
              "No such file or directory");
    HostStateFields host;
    EXPECT_EQ(loadState(*t, (folder / "missing.state").string(), host).error(), "No such file or directory");
    EXPECT_EQ(loadState(*t, folder.string(), host).error(), "Is a directory");
    TestFifo fifo(folder / "fifo");
    const Status load = fifo.readWithin([&] { return loadState(*t, fifo.name(), host); });
    EXPECT_EQ(load.error(), "a FIFO, not a regular file");
    EXPECT_EQ(stateNotLoadedText("x.state", load.error()),
              "Can't load the state x.state: a FIFO, not a regular file\n");
}

} // namespace

} // namespace korvalith
