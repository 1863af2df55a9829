#include "fuzz/machine_fuzz_run.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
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
// is drawn once after the input's last frame. Nothing is drawn between a
// cycle's clear and that picture, so the clear is left to the picture too,
// which clears only what it does not cover (see settleScreen).
struct FuzzFrontEnd final : FrontEnd {
    explicit FuzzFrontEnd(MachineFuzzRun& run) : run(run) {}
    void present() override { run.drawn = true; }
    void setTitle(const std::string&) override {}
    void releaseMouse() override {}
    void hostHotKey(HostHotKeyAction) override {}
    void cyclePresentationMode() override { (void)korvalith::cyclePresentationMode(run.presentation, Surface{}); }
    bool ctrlHeld() override { return false; }
    bool quitRequested() override { return false; }

    MachineFuzzRun& run;
};

ssize_t addToText(void* text, const char* bytes, size_t size) {
    static_cast<std::string*>(text)->append(bytes, size);
    return ssize_t(size);
}

// A stream whose writes are added to `text`, unbuffered: the console flushes
// whole pieces of text to it.
FILE* openTextStream(std::string& text) {
    cookie_io_functions_t functions{};
    functions.write = addToText;
    FILE* stream = fopencookie(&text, "w", functions);
    if (stream)
        std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

// Destroys the object and builds it again where it was.
template <class T, class... Arguments>
void rebuild(T& object, Arguments... arguments) {
    std::destroy_at(&object);
    std::construct_at(&object, arguments...);
}

// The floppy controller's record holds the two images first and then its
// registers and drives, so that the images can be left in place while the
// rest is renewed.
static_assert(std::is_trivially_copyable_v<FloppyController> && std::is_standard_layout_v<FloppyController>);
constexpr size_t imagesEnd = offsetof(FloppyController, drives);
static_assert(offsetof(FloppyController, diskImages) == 0 && imagesEnd == sizeof(FloppyController::diskImages));

// The drives as allocated. Their images change only where the input
// patched them: a drive that does not keep its writes stores nothing, and
// only the program's --writable makes one keep them.
void renewDrives(MachineFuzzRun& run) {
    FloppyController& fdc = *run.machine->floppy;
    const FloppyController& fresh = *run.freshDrives;
    if (fdc.keepsWrites[0] || fdc.keepsWrites[1]) {
        fdc = fresh;
    } else {
        for (const ImageRange& range : run.patchedImage)
            std::memcpy(fdc.diskImages[0].data() + range.offset, fresh.diskImages[0].data() + range.offset,
                        range.length);
        std::memcpy(reinterpret_cast<uint8_t*>(&fdc) + imagesEnd, reinterpret_cast<const uint8_t*>(&fresh) + imagesEnd,
                    sizeof(FloppyController) - imagesEnd);
    }
    run.patchedImage.clear();
}

// The memory block as allocated: all zeros.
void clearMemory(MemoryBlock& memory) {
    std::memset(memory.ram, 0, ramBytes);
    std::memset(memory.romPad, 0, sizeof memory.romPad + sizeof memory.rom);
}

// The machine as createMachine leaves it (the drives'
// images patterned), on the same memory block, I/O page and drives: every
// other part is rebuilt, so that no state of the input before can reach this
// one.
void renewMachine(MachineFuzzRun& run) {
    Machine& m = *run.machine;
    std::unique_ptr<MemoryBlock> memory = std::move(m.memory);
    std::unique_ptr<IoPage> io = std::move(m.io);
    std::unique_ptr<FloppyController> floppy = std::move(m.floppy);
    rebuild(m, run.consoleStream.get());
    clearMemory(*memory);
    rebuild(*io);
    m.memory = std::move(memory);
    m.io = std::move(io);
    m.floppy = std::move(floppy);
    renewDrives(run);
    connectMachineParts(m);
}

// The screen as a new one in all that the next picture reads: the first
// mode and an empty render buffer, of which only the part the last picture
// wrote needs clearing. The back buffer is settled when the picture is drawn.
void renewScreen(MachineFuzzRun& run) {
    run.presentation.presentationMode = PresentationMode::blackScanlines;
    std::vector<HostPixel>& render = run.presentation.renderBuffer;
    std::memset(render.data(), 0, run.renderBufferLeft * sizeof(HostPixel));
    run.renderBufferLeft = 0;
    run.drawn = false;
    run.consoleText.clear();
}

// Clears the pixels [left, right) x [top, bottom) of the surface.
void clearArea(const Surface& all, uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    if (left < right && top < bottom)
        clearSurface(
            Surface{reinterpret_cast<uint8_t*>(surfacePixel(all, left, top)), all.pitch, right - left, bottom - top});
}

// Clears what of `area` lies outside `kept`.
void clearAround(const Surface& all, const PictureRectangle& area, const PictureRectangle& kept) {
    const uint32_t right = area.left + area.width, bottom = area.top + area.height;
    const uint32_t keptRight = kept.left + kept.width, keptBottom = kept.top + kept.height;
    clearArea(all, area.left, area.top, right, std::min(bottom, kept.top));
    clearArea(all, area.left, std::max(area.top, keptBottom), right, bottom);
    const uint32_t top = std::max(area.top, kept.top), bottomBeside = std::min(bottom, keptBottom);
    clearArea(all, area.left, top, std::min(right, kept.left), bottomBeside);
    clearArea(all, std::max(area.left, keptRight), top, right, bottomBeside);
}

// The back buffer as a new screen would leave it after this input: black
// but for the picture, when one is drawn. Only the last input's picture can
// have left anything but black, and the next picture writes every pixel of
// its rectangle but in blackScanlines, which leaves every second row and
// the lines after a stopped frame as they were.
void settleScreen(MachineFuzzRun& run, FilterPath filterPath) {
    const Surface all = run.backBuffer.surface();
    const PresentationMode mode = run.presentation.presentationMode;
    const PictureRectangle next = run.drawn ? pictureRectangle(mode, all.width, all.height) : PictureRectangle{};
    clearAround(all, run.pictureLeft, mode == PresentationMode::blackScanlines ? PictureRectangle{} : next);
    run.pictureLeft = next;
    if (!run.drawn)
        return;
    const std::span<const uint8_t> bytes = memoryBytes(*run.machine);
    (void)drawPresentation(run.presentation, VideoMemory{bytes.data(), bytes.size()}, run.colours, all, filterPath);
    // The generator's rows (smoothScanlines leaves the row after them 0).
    if (mode == PresentationMode::zoomScanlines)
        run.renderBufferLeft = run.presentation.renderBuffer.size();
    else if (mode != PresentationMode::blackScanlines)
        run.renderBufferLeft = size_t(frameLines) * linePixels;
}

} // namespace

std::unique_ptr<MachineFuzzRun> createMachineFuzzRun() {
    auto run = std::make_unique<MachineFuzzRun>();
    run->consoleStream.reset(openTextStream(run->consoleText));
    if (!run->consoleStream)
        return nullptr;
    run->machine = createMachine(run->consoleStream.get());
    if (!run->machine)
        return nullptr;
    // Drive images get a pattern where the input places nothing, so that
    // sector reads bring the guest something other than zeros.
    run->freshDrives = std::make_unique<FloppyController>();
    for (DiskImage& image : run->freshDrives->diskImages)
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>((i >> 9) * 5 + i);
    *run->machine->floppy = *run->freshDrives;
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
        if (start < ramBytes) {
            in.bytes(m.memory->ram + start, std::min<size_t>(length, ramBytes - start));
        } else if (start - ramBytes < diskImageSize) {
            const size_t offset = start - ramBytes;
            const size_t taken =
                in.bytes(m.floppy->diskImages[0].data() + offset, std::min(length, diskImageSize - offset));
            run.patchedImage.push_back({offset, taken});
        }
    }

    resetMachine(m);
    FilterPath filterPath = FilterPath::pure;
    for (int frameNumber = 0; frameNumber < frames; ++frameNumber) {
        const FrameChoice& frame = choices[frameNumber];
        KeyIndex held[std::size(frame.keys)];
        size_t count = 0;
        for (KeyIndex key : frame.keys)
            if (key)
                held[count++] = key;
        recordKeysHeld(state.keys, std::span<const KeyIndex>(held, count));
        state.mouse.mouseSumX += frame.mouseX;
        state.mouse.mouseSumY += frame.mouseY;
        run.presentation.presentationMode = PresentationMode((firstMode + frameNumber) % 4);
        filterPath = static_cast<FilterPath>((firstCpuMode + frameNumber) % 3);
        runHostFrame(loop);
    }
    m.console.flush();
    // The console's buffer is given back, so that the input frees all it
    // allocates: libFuzzer runs an input that allocates more than it frees
    // a second time, to look for a leak.
    (void)m.console.take();
    settleScreen(run, filterPath);
}

} // namespace korvalith
