#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/machine_fuzz_run.h"
#include "host/hot_keys.h"
#include "host/host_state_file.h"
#include "storage/save_state.h"

namespace korvalith {

namespace {

std::vector<uint8_t> seed(const std::string& name) {
    std::ifstream file(std::string(MACHINE_SEEDS) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A patch of the input's 8 MB space: RAM below 4 MB, drive 0's image above.
std::vector<uint8_t> withPatch(std::vector<uint8_t> input, uint32_t address, std::vector<uint8_t> bytes) {
    input.insert(input.end(), {uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16), uint8_t(bytes.size())});
    input.insert(input.end(), bytes.begin(), bytes.end());
    return input;
}

// Bytes in RAM and in drive 0's image where the guest never writes, so that
// a renewal that kept either would show.
std::vector<uint8_t> withStrayBytes(const std::vector<uint8_t>& input) {
    return withPatch(withPatch(input, 0x300000, std::vector<uint8_t>(64, 0125)), 0x400000 + 0x60000,
                     std::vector<uint8_t>(200, 0252));
}

// Two frames from presentation mode 2: the last is drawn zoomed, over more of
// the back buffer than any other mode.
std::vector<uint8_t> drawnZoomed(std::vector<uint8_t> input) {
    input[0] = uint8_t((input[0] & ~017) | 2 << 2 | 1);
    return input;
}

// The first line's first segment, at address 0 of a line table at 0, is of
// mode 12: the generator stops there, and the picture shows the render
// buffer as it was.
std::vector<uint8_t> stoppedAtTheFirstLine(const std::vector<uint8_t>& input) {
    return withPatch(input, 0, {0, 0, 0, 3});
}

// The input with its last frame in presentation mode `mode`.
std::vector<uint8_t> lastFrameIn(std::vector<uint8_t> input, uint32_t mode) {
    const uint32_t frames = 1 + (input[0] & 3);
    input[0] = uint8_t((input[0] & ~014) | (mode + 4 - (frames - 1)) % 4 << 2);
    return input;
}

// The input with Delete pressed in its last frame: the picture is drawn in
// the mode after that frame's.
std::vector<uint8_t> deleteInTheLastFrame(std::vector<uint8_t> input) {
    input[1 + 4 * (input[0] & 3)] = deleteKey;
    return input;
}

// Everything an input leaves: the whole machine as a save state holds it
// (processor, memory, registers, devices, drive images), the picture and the
// console's text.
struct RunResult {
    std::vector<uint8_t> state;
    std::vector<HostPixel> picture;
    std::string console;
    bool drawn = false;
};

RunResult run(MachineFuzzRun& harness, const std::vector<uint8_t>& input) {
    runMachineInput(harness, input.data(), input.size());
    Result<std::vector<uint8_t>> state = encodeState(*harness.machine, HostStateFields{});
    EXPECT_EQ(state.error(), "");
    return {state ? *state : std::vector<uint8_t>{}, harness.backBuffer.pixels, harness.consoleText, harness.drawn};
}

struct SequenceCase {
    const char* name;
    std::vector<uint8_t> before; // run first on the reused machine
    std::vector<uint8_t> input;  // then this, compared with its run on a new machine
};

TEST(MachineFuzzRun, AnInputRunsAsOnANewMachineAfterAnother) {
    const SequenceCase cases[] = {
        {"demo with keys, then the short ROM", withStrayBytes(seed("demo_rom_keys")), seed("short_rom")},
        {"short ROM, then demo with keys", withStrayBytes(seed("short_rom")), seed("demo_rom_keys")},
        {"test ROM, then demo", withStrayBytes(seed("test_rom")), seed("demo_rom")},
        {"demo, then test ROM", withStrayBytes(seed("demo_rom")), seed("test_rom")},
        {"a zoomed picture, then a smaller one", drawnZoomed(seed("short_rom")), seed("test_rom")},
        {"a picture, then a frame that stops at its first line", drawnZoomed(seed("short_rom")),
         stoppedAtTheFirstLine(seed("test_rom"))},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t>& before = c.before;
        const std::vector<uint8_t>& input = c.input;
        ASSERT_FALSE(before.empty());
        ASSERT_FALSE(input.empty());

        std::unique_ptr<MachineFuzzRun> fresh = createMachineFuzzRun();
        ASSERT_TRUE(fresh);
        const RunResult expected = run(*fresh, input);

        std::unique_ptr<MachineFuzzRun> reused = createMachineFuzzRun();
        ASSERT_TRUE(reused);
        const RunResult first = run(*reused, before);
        const RunResult again = run(*reused, input);
        // The inputs differ in what they leave, or the comparison below would
        // show nothing.
        EXPECT_NE(first.state, expected.state);
        EXPECT_TRUE(again.state == expected.state) << "the machine keeps state of the input before";
        EXPECT_TRUE(again.picture == expected.picture) << "the picture keeps pixels of the input before";
        EXPECT_EQ(again.console, expected.console);
        EXPECT_EQ(again.drawn, expected.drawn);
    }
}

// The reused screen is cleared only where the last picture can have left
// something the next does not cover, and the render buffer only where the
// last picture wrote: every mode after every mode, the later picture whole,
// stopped at its first line (blackScanlines leaves the rows below as they
// were, the other modes show the render buffer's old rows) or drawn after a
// cycle of the modes.
TEST(MachineFuzzRun, APictureIsAsOnANewScreenAfterAnyOther) {
    struct Later {
        const char* name;
        std::vector<uint8_t> input;
        uint32_t modesCycled; // by Delete in the last frame
    };
    const Later laterInputs[] = {
        {"whole", seed("test_rom"), 0},
        {"stopped at its first line", stoppedAtTheFirstLine(seed("test_rom")), 0},
        {"after Delete", deleteInTheLastFrame(seed("test_rom")), 1},
    };
    const std::vector<uint8_t> earlier = seed("short_rom"); // a picture almost all lit
    ASSERT_FALSE(earlier.empty());
    for (const Later& later : laterInputs) {
        for (uint32_t laterMode = 0; laterMode < 4; ++laterMode) {
            const std::vector<uint8_t> input = lastFrameIn(later.input, laterMode);
            std::unique_ptr<MachineFuzzRun> fresh = createMachineFuzzRun();
            ASSERT_TRUE(fresh);
            runMachineInput(*fresh, input.data(), input.size());
            ASSERT_TRUE(fresh->drawn);
            EXPECT_EQ(fresh->presentation.presentationMode, PresentationMode((laterMode + later.modesCycled) % 4));
            std::unique_ptr<MachineFuzzRun> reused = createMachineFuzzRun();
            ASSERT_TRUE(reused);
            for (uint32_t earlierMode = 0; earlierMode < 4; ++earlierMode) {
                SCOPED_TRACE(std::string(later.name) + " in mode " + std::to_string(laterMode) + " after mode " +
                             std::to_string(earlierMode));
                const std::vector<uint8_t> before = lastFrameIn(earlier, earlierMode);
                runMachineInput(*reused, before.data(), before.size());
                ASSERT_TRUE(reused->drawn);
                EXPECT_FALSE(reused->backBuffer.pixels == fresh->backBuffer.pixels);
                runMachineInput(*reused, input.data(), input.size());
                EXPECT_TRUE(reused->backBuffer.pixels == fresh->backBuffer.pixels)
                    << "the picture keeps pixels of the picture before";
            }
        }
    }
}

} // namespace

} // namespace korvalith
