#include "fuzz/machine_fuzz_run.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "host/host_frame.h"

namespace korvalith {

namespace {

constexpr int maxFrames = 4;
constexpr size_t patchSpace = 2 * size_t(ramBytes);

struct FrameChoice {
    KeyIndex keys[2] = {};
    int8_t mouseX = 0;
    int8_t mouseY = 0;
};

// A window that shows nothing: a presentation is only noted, and the picture
// is drawn once after the input's last frame.
struct FuzzFrontEnd final : FrontEnd {
    explicit FuzzFrontEnd(MachineFuzzRun& run) : run(run) {}
    void present() override { run.drawn = true; }
    void setTitle(const std::string&) override {}
    void releaseMouse() override {}
    void hostHotKey(HostHotKeyAction) override {}
    void cyclePresentationMode() override {
        (void)korvalith::cyclePresentationMode(run.presentation, run.backBuffer.surface());
    }
    bool ctrlHeld() override { return false; }
    bool quitRequested() override { return false; }

    MachineFuzzRun& run;
};

// Destroys the object and builds it again where it was.
template <class T, class... Arguments>
void rebuild(T& object, Arguments... arguments) {
    std::destroy_at(&object);
    std::construct_at(&object, arguments...);
}

// The machine as createMachine and allocateDrives leave it (the drives'
// images patterned), on the same memory block, I/O page and drives: every
// other part is rebuilt, so that no state of the input before can reach this
// one.
void renewMachine(MachineFuzzRun& run) {
    Machine& m = *run.machine;
    std::unique_ptr<MemoryBlock> memory = std::move(m.memory);
    std::unique_ptr<IoPage> io = std::move(m.io);
    std::unique_ptr<FloppyController> floppy = std::move(m.floppy);
    rebuild(m, static_cast<FILE*>(nullptr));
    std::memset(memory.get(), 0, sizeof(MemoryBlock));
    rebuild(*io);
    *floppy = *run.freshDrives;
    m.memory = std::move(memory);
    m.io = std::move(io);
    m.floppy = std::move(floppy);
    connectMachineParts(m);
}

// The screen as a new one: black, the first mode, an empty render buffer.
// Only the rectangle of the last drawing can hold anything but black (a mode
// change clears the whole back buffer), so only that is cleared.
void renewScreen(MachineFuzzRun& run) {
    if (run.drawn) {
        const Surface all = run.backBuffer.surface();
        const PictureRectangle r = pictureRectangle(run.presentation.presentationMode, all.width, all.height);
        clearSurface(
            Surface{reinterpret_cast<uint8_t*>(surfacePixel(all, r.left, r.top)), all.pitch, r.width, r.height});
    }
    run.presentation.presentationMode = PresentationMode::blackScanlines;
    std::vector<HostPixel>& render = run.presentation.renderBuffer;
    std::memset(render.data(), 0, render.size() * sizeof(HostPixel));
    run.drawn = false;
    run.consoleText.clear();
}

} // namespace

std::unique_ptr<MachineFuzzRun> createMachineFuzzRun() {
    auto run = std::make_unique<MachineFuzzRun>();
    run->machine = createMachine(nullptr);
    if (!run->machine || !allocateDrives(*run->machine))
        return nullptr;
    // Drive images get a pattern where the input places nothing, so that
    // sector reads bring the guest something other than zeros.
    run->freshDrives = std::make_unique<FloppyController>();
    for (DiskImage& image : run->freshDrives->diskImages)
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>((i >> 9) * 5 + i);
    buildColourTable(run->colours);
    run->backBuffer = makeBackBuffer(minimumBackBufferWidth, minimumBackBufferHeight);
    return run;
}

void runMachineInput(MachineFuzzRun& run, const uint8_t* data, size_t size) {
    renewMachine(run);
    renewScreen(run);
    Machine& m = *run.machine;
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

    HostState state;
    state.keys.keyboardCaptured = true;
    state.mouse.mouseTrapArmed = true;
    state.mouse.mouseTrapped = trapped;
    FuzzFrontEnd frontEnd(run);
    MonitorConsole noReplies; // the monitor stays off
    HostLoop loop{m, state, frontEnd, noReplies};
    loop.localTime = [] { return LocalTime{30, 15, 12, 3, 14, 6, 1989}; };

    size_t romLength = std::min<size_t>(in.word(), romBytes);
    std::memset(m.memory->rom, 0377, romBytes);
    in.bytes(m.memory->rom, romLength);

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
    FilterPath filterPath = FilterPath::pure;
    for (int frameNumber = 0; frameNumber < frames; ++frameNumber) {
        const FrameChoice& frame = choices[frameNumber];
        std::vector<KeyIndex> held;
        for (KeyIndex key : frame.keys)
            if (key)
                held.push_back(key);
        recordKeysHeld(state.keys, held);
        state.mouse.mouseSumX += frame.mouseX;
        state.mouse.mouseSumY += frame.mouseY;
        run.presentation.presentationMode = PresentationMode((firstMode + frameNumber) % 4);
        filterPath = static_cast<FilterPath>((firstCpuMode + frameNumber) % 3);
        runHostFrame(loop);
        run.consoleText += m.console.take();
    }
    if (run.drawn) {
        const std::span<const uint8_t> bytes = memoryBytes(m);
        (void)drawPresentation(run.presentation, VideoMemory{bytes.data(), bytes.size()}, run.colours,
                               run.backBuffer.surface(), filterPath);
    }
}

} // namespace korvalith
