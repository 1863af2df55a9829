// The whole machine, headless, on a ROM, RAM contents and a disk image from
// the input: a few frames run to the end, each presented in a presentation
// mode and a CPU mode, with keys held and the mouse moved. The console
// monitor stays off.
//
// Input:
//   byte 0        bits 0-1 frames to run - 1; bits 2-3 first presentation
//                 mode; bits 4-5 first CPU mode; bit 6 mouse trapped
//   bytes 1-16    per frame (four): two keys held (KeyIndex, 0 = none) and
//                 the mouse's motion in x and y (signed)
//   bytes 17-18   length L of the ROM part (little-endian, at most 16 KB)
//   L bytes       the ROM from its first byte; the rest of the ROM is 0377,
//                 as a short ROM file leaves it
//   then          patches of one 8 MB space: a 24-bit address, a length
//                 byte and the data; RAM below 4 MB, drive 0's image above
//
// The frames succeed one another in presentation mode and CPU mode, so a run
// of four frames shows all four presentation modes.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/host_frame.h"
#include "machine/machine.h"
#include "video/colour_table.h"
#include "video/presentation.h"
#include "video/surface.h"

namespace korvalith {

namespace {

constexpr int maxFrames = 4;
constexpr size_t patchSpace = 2 * size_t(ramBytes);

struct FrameChoice {
    KeyIndex keys[2] = {};
    int8_t mouseX = 0;
    int8_t mouseY = 0;
};

struct Screen {
    ColourTable colours;
    BackBuffer backBuffer = makeBackBuffer(minimumBackBufferWidth, minimumBackBufferHeight);
    Screen() { buildColourTable(colours); }
};

// A window that draws every presentation into the back buffer and shows it
// nowhere.
struct FuzzFrontEnd final : FrontEnd {
    FuzzFrontEnd(Screen& screen, const Machine& machine) : screen(screen) {
        const std::span<const uint8_t> bytes = memoryBytes(machine);
        video = VideoMemory{bytes.data(), bytes.size()};
    }
    void present() override {
        (void)drawPresentation(presentation, video, screen.colours, screen.backBuffer.surface(), filterPath);
    }
    void setTitle(const std::string&) override {}
    void releaseMouse() override {}
    void hostHotKey(HostHotKeyAction) override {}
    void cyclePresentationMode() override {
        (void)korvalith::cyclePresentationMode(presentation, screen.backBuffer.surface());
    }
    bool ctrlHeld() override { return false; }
    bool quitRequested() override { return false; }

    Screen& screen;
    VideoMemory video;
    Presentation presentation;
    FilterPath filterPath = FilterPath::pure;
};

// Drive images get a pattern where the input places nothing, so that sector
// reads bring the guest something other than zeros.
void fillImage(DiskImage& image) {
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i >> 9) * 5 + i);
}

} // namespace

} // namespace korvalith

using namespace korvalith;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Screen* const screen = new Screen;
    FuzzInput in(data, size);

    uint8_t options = in.byte();
    int frames = 1 + (options & 3);
    uint32_t firstMode = (options >> 2) & 3;
    uint32_t firstCpuMode = (options >> 4) & 3;
    bool trapped = options & 0100;
    FrameChoice choices[maxFrames];
    for (FrameChoice& frame : choices) {
        frame.keys[0] = in.byte();
        frame.keys[1] = in.byte();
        frame.mouseX = static_cast<int8_t>(in.byte());
        frame.mouseY = static_cast<int8_t>(in.byte());
    }

    std::unique_ptr<Machine> machine = createMachine(nullptr);
    if (!machine || !allocateDrives(*machine))
        return 0;
    Machine& m = *machine;
    HostState state;
    state.keys.keyboardCaptured = true;
    state.mouse.mouseTrapArmed = true;
    state.mouse.mouseTrapped = trapped;
    FuzzFrontEnd frontEnd(*screen, m);
    MonitorConsole noReplies; // the monitor stays off
    HostLoop loop{m, state, frontEnd, noReplies};
    loop.localTime = [] { return LocalTime{30, 15, 12, 3, 14, 6, 1989}; };

    size_t romLength = std::min<size_t>(in.word(), romBytes);
    std::memset(m.memory->rom, 0377, romBytes);
    in.bytes(m.memory->rom, romLength);

    fillImage(m.floppy->diskImages[0]);
    fillImage(m.floppy->diskImages[1]);
    while (!in.empty()) {
        size_t start = in.bits24() % patchSpace;
        size_t length = in.byte();
        if (start < ramBytes)
            in.bytes(m.memory->ram + start, std::min<size_t>(length, ramBytes - start));
        else if (start - ramBytes < diskImageSize)
            in.bytes(m.floppy->diskImages[0].data() + (start - ramBytes),
                     std::min(length, diskImageSize - (start - ramBytes)));
    }

    resetMachine(m);
    for (int frameNumber = 0; frameNumber < frames; ++frameNumber) {
        const FrameChoice& frame = choices[frameNumber];
        std::vector<KeyIndex> held;
        for (KeyIndex key : frame.keys)
            if (key)
                held.push_back(key);
        recordKeysHeld(state.keys, held);
        state.mouse.mouseSumX += frame.mouseX;
        state.mouse.mouseSumY += frame.mouseY;
        frontEnd.presentation.presentationMode = PresentationMode((firstMode + frameNumber) % 4);
        frontEnd.filterPath = static_cast<FilterPath>((firstCpuMode + frameNumber) % 3);
        runHostFrame(loop);
        m.console.take();
    }
    return 0;
}
