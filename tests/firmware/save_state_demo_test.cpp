// Save and load on the demo firmware and disks, through the host's frame as
// the program runs it: a run of N + M frames and a run of N frames, saved,
// loaded into a new machine and run M frames more, give the same picture,
// memory and console, with keys typed and the mouse moved by a script, the
// boot, the frame interrupt and the emulated clock in flight. (A frame that
// ends inside a sector read is the table of tests/machine/e2e/
// state_session_test.cpp, on a ROM that reads slowly.)
#include "host/emulated_clock.h"
#include "host/host_state_file.h"
#include "host/input_script.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "storage/save_state.h"
#include "tests/firmware/demo_picture.h"
#include "tests/support/recording_front_end.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>

namespace korvalith {

namespace {

constexpr uint64_t totalFrames = 90;

// Keys typed at a human pace, Shift with a key, the mouse trapped, moved and
// clicked, a Page Up the host takes for itself.
const char scriptText[] = "4 key down A\n"
                          "6 key up A\n"
                          "12 key down LeftShift\n"
                          "13 key down 1\n"
                          "16 key up 1\n"
                          "17 key up LeftShift\n"
                          "20 mouse trap\n"
                          "21 mouse move 30 -12\n"
                          "22 mouse move 5 40\n"
                          "23 mouse down left\n"
                          "27 mouse up left\n"
                          "30 key down B\n"
                          "31 key down Space\n"
                          "35 key up B\n"
                          "36 key up Space\n"
                          "40 key down 0xC9\n"
                          "41 key up 0xC9\n"
                          "50 mouse move -70 3\n"
                          "60 key down Enter\n"
                          "62 key up Enter\n";

// The script's events of frames [first, last], numbered from first.
InputScript scriptPart(uint64_t first, uint64_t last) {
    const InputScript whole = parseInputScript(scriptText, "script");
    EXPECT_TRUE(whole.ok());
    std::ostringstream part;
    std::istringstream lines(scriptText);
    for (std::string line; std::getline(lines, line);) {
        const uint64_t frame = std::stoull(line);
        if (frame >= first && frame <= last)
            part << frame - first + 1 << line.substr(line.find(' ')) << "\n";
    }
    return parseInputScript(part.str(), "part");
}

class DemoRun {
public:
    DemoRun() {
        machine = createMachine(nullptr);
        EXPECT_EQ(startMachine(*machine, demoFile("PK11.rom")).error(), "");
        DiskDrives readOnly; // the images stay in memory: no file is held
        openDrives(readOnly, *machine, MachineFiles{.imageNames = {demoFile("System.dsk"), demoFile("Work.dsk")}});
        machine->console.take();
        loop = std::make_unique<HostLoop>(HostLoop{*machine, state, frontEnd, monitorInput});
        loop->localTime = [] {
            ADD_FAILURE() << "the host's clock was asked for";
            return LocalTime{};
        };
        std::string error;
        loop->frame.clockFrame = parseClockStart("2024-02-29 23:59:58", error);
    }

    // Frames 1 to `count` of this run, with the script's events; the console
    // text of each frame.
    std::vector<std::string> run(uint64_t count, InputScript script) {
        std::vector<std::string> perFrame;
        for (uint64_t f = 1; f <= count; ++f) {
            applyInputEvents(script, f, state);
            runHostFrame(*loop);
            perFrame.push_back(machine->console.take());
        }
        return perFrame;
    }

    Picture picture() const { return machinePicture(*machine); }

    std::vector<uint8_t> saved() const {
        Result<std::vector<uint8_t>> bytes = encodeState(*machine, HostStateFields(savedHostState(*loop)));
        EXPECT_EQ(bytes.error(), "");
        return bytes ? *bytes : std::vector<uint8_t>{};
    }

    void load(const std::vector<uint8_t>& bytes) {
        HostStateFields host;
        const Status load = decodeState(*machine, bytes, host);
        ASSERT_TRUE(load) << load.error();
        restoreHostState(*loop, host.saved, StateInput::restore);
    }

    std::unique_ptr<Machine> machine;
    HostState state{};
    RecordingFrontEnd frontEnd;
    MonitorConsole monitorInput; // the monitor stays off
    std::unique_ptr<HostLoop> loop;
};

TEST(DemoSaveState, SplitRunsEqualTheStraightRun) {
    // The straight run, and what stands at each frame boundary.
    DemoRun straight;
    std::vector<std::string> console;
    std::set<uint64_t> keyHeld, trapped;
    InputScript script = parseInputScript(scriptText, "script");
    for (uint64_t f = 1; f <= totalFrames; ++f) {
        applyInputEvents(script, f, straight.state);
        runHostFrame(*straight.loop);
        console.push_back(straight.machine->console.take());
        if (straight.state.keys.currentKeys[0x1E] || straight.state.keys.currentKeys[0x30])
            keyHeld.insert(f);
        if (straight.state.mouse.mouseTrapped)
            trapped.insert(f);
    }
    const Picture picture = straight.picture();
    const std::vector<uint8_t> endState = straight.saved();

    struct Split {
        const char* name;
        uint64_t after;
    };
    const Split splits[] = {
        {"in the boot's first frame", 1},
        {"the program just started", 2},
        {"while A is held", 5},
        {"while Shift and 1 are held", 14},
        {"with the mouse trapped and its button held", 24},
        {"while B is held", 33},
        {"Page Up held", 40},
        {"across the clock's minute", 49},
        {"late, the program running", 75},
    };
    EXPECT_TRUE(keyHeld.count(5) && keyHeld.count(33) && trapped.count(24));
    for (const Split& split : splits) {
        SCOPED_TRACE(std::string(split.name) + ", after frame " + std::to_string(split.after));
        DemoRun first;
        first.run(split.after, scriptPart(1, split.after));
        const std::vector<uint8_t> saved = first.saved();

        DemoRun second;
        second.run(3, scriptPart(1, 3)); // some other machine, with a state of its own
        second.load(saved);
        const std::vector<std::string> rest =
            second.run(totalFrames - split.after, scriptPart(split.after + 1, totalFrames));

        std::string expected, got;
        for (uint64_t f = split.after + 1; f <= totalFrames; ++f)
            expected += console[f - 1];
        for (const std::string& text : rest)
            got += text;
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(samePicture(second.picture(), picture));
        const std::span<const uint8_t> a = memoryBytes(*straight.machine), b = memoryBytes(*second.machine);
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << "the memory differs";
        EXPECT_TRUE(second.saved() == endState) << "the machines differ";
    }
}

} // namespace

} // namespace korvalith
