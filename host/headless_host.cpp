#include "host/headless_host.h"

#include "host/host_clock.h"
#include "host/host_frame.h"
#include "host/screenshot_file.h"
#include "host/signals.h"
#include "host/standard_streams.h"
#include "debug/monitor.h"
#include "video/colour_table.h"
#include "video/presentation.h"
#include "video/surface.h"
#include "video/video_memory.h"

namespace korvalith {

namespace {

constexpr char screenshotFailedText[] = "korvalith: can't save the screenshot %s: %s\n";
constexpr char allocateMemoryText[] = "Can't allocate memory!";
constexpr char dropsFailedText[] = "korvalith: %u of the input script's drops failed (the console says why)\n";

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
        const Status saved = korvalith::saveScreenshot(surface, clientSize.width, clientSize.height, path);
        if (!saved)
            std::fprintf(stderr, screenshotFailedText, path.c_str(), saved.error().c_str());
        return saved.ok();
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
    if (const Status started = startMachine(m, files.romName); !started) {
        m.console.flush();
        printFatalError(started.error());
        return 1;
    }
    attachMonitor(m);
    HeadlessFrontEnd frontEnd(m);
    frontEnd.console = &m.console;
    HostState input;
    input.mouse.mouseTrapArmed = true;
    MonitorConsole monitor = standardInputConsole(run.monitor);
    HostLoop loop{m, input, frontEnd, monitor, {}};
    DiskDrives drives;
    loop.drives = &drives;
    openDrives(drives, m, files);
    // A script run's input is the script's: a state's keys and mouse go on.
    if (std::optional<std::string> fatal = beginRun(loop, run.states, StateInput::restore)) {
        m.console.flush();
        std::fprintf(stderr, "korvalith: %s\n", fatal->c_str());
        return 1;
    }
    if (run.monitor)
        requestMonitorStop(m, nullptr);

    HostFrameEnd end = HostFrameEnd::frameDone;
    while (end == HostFrameEnd::frameDone && (!run.frames || loop.frame.framesRun < *run.frames)) {
        if (run.input)
            applyInputEvents(*run.input, loop.frame.framesRun + 1, input);
        end = runHostFrame(loop);
    }
    endTrace(m);
    m.console.flush();
    // The files asked for are written however the run ended, a broken
    // standard output or a termination signal included: they are what the
    // run was for.
    int status = 0;
    if (run.screenshot && !frontEnd.saveScreenshot(*run.screenshot))
        status = 1;
    const std::optional<std::string> notSaved = endRun(loop, run.states);
    closeDiskFiles(drives, m);
    m.console.flush();
    if (notSaved) {
        std::fprintf(stderr, "korvalith: %s\n", notSaved->c_str());
        status = 1;
    }
    if (reportLostDiskWrites(drives))
        status = 1;
    if (consoleFailedOnItsOwn(m.console)) {
        reportStandardOutputFailure(m.console.writeFailure());
        status = 1;
    }
    // A script's drop is what the run was for: one that failed fails it.
    if (loop.frame.dropsFailed > 0) {
        std::fprintf(stderr, dropsFailedText, unsigned(loop.frame.dropsFailed));
        status = 1;
    }
    if (terminationSignal())
        return 128 + terminationSignal();
    return status;
}

} // namespace korvalith
