#include "host/headless_host.h"

#include "host/host_clock.h"
#include "host/host_frame.h"
#include "host/signals.h"
#include "machine/monitor.h"
#include "video/colour_table.h"
#include "video/presentation.h"
#include "video/screenshot.h"
#include "video/surface.h"
#include "video/video_memory.h"

namespace korvalith {

namespace {

constexpr char screenshotFailedText[] = "korvalith: can't save the screenshot %s: %s\n";
constexpr char allocateMemoryText[] = "Can't allocate memory!";

// No keyboard focus and no mouse: every key reads as up unless a script
// gives the keys. The picture is drawn only for the screenshot; the Delete
// key still cycles the presentation mode and its client size.
class HeadlessFrontEnd final : public FrontEnd {
public:
    explicit HeadlessFrontEnd(const Machine& machine) {
        const std::span<const uint8_t> bytes = memoryBytes(machine);
        memory = VideoMemory{bytes.data(), bytes.size()};
    }

    void present() override {}
    void setTitle(const std::string&) override {}
    void releaseMouse() override {}
    void hostHotKey(HostHotKeyAction) override {}
    void cyclePresentationMode() override {
        const CycledMode cycled = korvalith::cyclePresentationMode(presentation, backBuffer());
        console->write(cycled.name);
        if (cycled.clientSize)
            clientSize = *cycled.clientSize;
    }
    bool ctrlHeld() override { return false; }
    bool quitRequested() override { return false; }

    // Draws the picture of the current frame as the presentation mode shows
    // it and saves the client rectangle.
    bool saveScreenshot(const std::string& path) {
        ColourTable colours;
        buildColourTable(colours);
        const Surface surface = backBuffer();
        const DrawOutcome drawn = drawPresentation(presentation, memory, colours, surface, FilterPath::pure);
        if (drawn.message)
            console->write(drawn.message);
        const PictureWriteResult written = saveClientRectangle(surface, clientSize.width, clientSize.height, path);
        if (!written.written)
            std::fprintf(stderr, screenshotFailedText, path.c_str(), written.error.c_str());
        return written.written;
    }

    Console* console = nullptr;

private:
    Surface backBuffer() {
        if (backBufferPixels.pixels.empty())
            backBufferPixels = makeBackBuffer(minimumBackBufferWidth, minimumBackBufferHeight);
        return backBufferPixels.surface();
    }

    VideoMemory memory;
    Presentation presentation;
    ClientSize clientSize{832, 600};
    BackBuffer backBufferPixels; // allocated when first needed
};

} // namespace

int runHeadless(const MachineFiles& files, const HeadlessRun& run, FILE* consoleStream) {
    std::unique_ptr<Machine> machine = createMachine(consoleStream);
    if (!machine) {
        printFatalError(allocateMemoryText);
        return 1;
    }
    Machine& m = *machine;
    if (std::optional<std::string> fatal = startMachine(m, files)) {
        m.console.flush();
        printFatalError(*fatal);
        return 1;
    }
    HeadlessFrontEnd frontEnd(m);
    frontEnd.console = &m.console;
    HostState input;
    input.mouse.mouseTrapArmed = true;
    MonitorConsole monitor = standardInputConsole(run.monitor);
    if (run.monitor)
        requestMonitorStop(m, nullptr);
    HostLoop loop{m, input, frontEnd, monitor, {}};

    HostFrameEnd end = HostFrameEnd::frameDone;
    while (end == HostFrameEnd::frameDone && (!run.frames || loop.frame.framesRun < *run.frames)) {
        if (run.input)
            applyInputEvents(*run.input, loop.frame.framesRun + 1, input);
        end = runHostFrame(loop);
    }
    const bool ended = end != HostFrameEnd::frameDone;
    endTrace(m);
    m.console.flush();
    if (end == HostFrameEnd::terminated)
        return 128 + terminationSignal();
    if (run.screenshot && !ended && !frontEnd.saveScreenshot(*run.screenshot)) {
        m.console.flush();
        return 1;
    }
    m.console.flush();
    return 0;
}

} // namespace korvalith
