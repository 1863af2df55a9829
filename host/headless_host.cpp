#include "host/headless_host.h"

#include "host/code_memory.h"
#include "host/host_clock.h"
#include "host/host_frame.h"
#include "host/paste.h"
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
constexpr char expectUnmetText[] = "korvalith: %s:%d: \"%s\" did not come before the run ended after frame %llu\n";
constexpr char expectFailedText[] = "korvalith: %s:%d: \"%s\" did not come within %llu frames (frames %llu to %llu)\n";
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

// A script's expect, waiting for its text.
struct Expectation {
    InputEvent event;
    size_t from = 0; // where in the console's copy its frames' text begins
};

// The events of the script that the run carries out: typing, the clock,
// the expects before a frame, the screenshots and states at its end.
class ScriptRun {
public:
    ScriptRun(HostLoop& loop, HeadlessFrontEnd& frontEnd, InputScript& script)
        : loop_(loop), frontEnd_(frontEnd), script_(script) {
        loop.machine.console.copyTo(&console_);
    }
    ~ScriptRun() { loop_.machine.console.copyTo(nullptr); }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    void beforeFrame(uint64_t frame) {
        std::vector<InputEvent> events;
        applyInputEvents(script_, frame, loop_.input, &events);
        for (const InputEvent& e : events) {
            switch (e.kind) {
            case InputEventKind::type:
                if (loop_.recorder)
                    recordTyping(*loop_.recorder, e.text);
                loop_.machine.console.write(pasteReport(startPaste(loop_.input.paste, e.text)));
                break;
            case InputEventKind::clock:
                if (loop_.recorder && loop_.frame.clockFrame != e.clock)
                    recordClock(*loop_.recorder, e.clock);
                loop_.frame.clockFrame = e.clock;
                break;
            case InputEventKind::expect:
                expectations_.push_back({e, console_.size()});
                break;
            default:
                atEnd_.push_back(e);
                break;
            }
        }
    }

    // False when the run is to end: an expect's time ran out.
    bool afterFrame(uint64_t frame, int& status) {
        for (const InputEvent& e : atEnd_) {
            const bool saved = e.kind == InputEventKind::screenshot ? frontEnd_.saveScreenshot(e.fileName)
                                                                    : saveLoopState(loop_, e.fileName);
            if (!saved)
                status = 1;
        }
        atEnd_.clear();
        bool goesOn = true;
        for (auto e = expectations_.begin(); e != expectations_.end();) {
            if (console_.find(e->event.text, e->from) != std::string::npos) {
                e = expectations_.erase(e);
                continue;
            }
            const uint64_t last = e->event.frame + e->event.frames - 1;
            if (frame >= last && goesOn) {
                loop_.machine.console.flush();
                std::fprintf(stderr, expectFailedText, script_.fileName.c_str(), e->event.line, e->event.text.c_str(),
                             static_cast<unsigned long long>(e->event.frames),
                             static_cast<unsigned long long>(e->event.frame), static_cast<unsigned long long>(last));
                status = 1;
                goesOn = false;
                e = expectations_.erase(e); // told: the run's end does not tell it again
                continue;
            }
            ++e;
        }
        // The copy keeps only what a waiting expect may still look at.
        size_t keep = console_.size();
        for (const Expectation& e : expectations_)
            keep = std::min(keep, e.from);
        console_.erase(0, keep);
        for (Expectation& e : expectations_)
            e.from -= keep;
        return goesOn;
    }

    // The run ended while an expect still waited: it did not come either.
    void runEnded(uint64_t frames, int& status) {
        for (const Expectation& e : expectations_) {
            std::fprintf(stderr, expectUnmetText, script_.fileName.c_str(), e.event.line, e.event.text.c_str(),
                         static_cast<unsigned long long>(frames));
            status = 1;
        }
        expectations_.clear();
    }

private:
    HostLoop& loop_;
    HeadlessFrontEnd& frontEnd_;
    InputScript& script_;
    std::string console_;
    std::vector<Expectation> expectations_;
    std::vector<InputEvent> atEnd_;
};

} // namespace

int runHeadless(const MachineFiles& files, const HeadlessRun& run, FILE* consoleStream) {
    std::unique_ptr<Machine> machine = createMachine(consoleStream);
    if (!machine) {
        printFatalError(allocateMemoryText);
        return 1;
    }
    Machine& m = *machine;
    if (run.states.nativeCode)
        m.translated.memory = mapCodeMemory(nativeCodeBytes);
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
    // A replayed script may rewind, and the monitor may go back: the history
    // is kept for them unless asked otherwise.
    History history;
    history.budgetBytes = run.states.historyBytes.value_or(run.input || run.monitor ? defaultHistoryBudget : 0);
    loop.history = &history;
    SessionRecorder recorder;
    if (run.states.record)
        loop.recorder = &recorder;
    // A script run's input is the script's: a state's keys and mouse go on.
    // A script's clock at its first frame is the run's from the start.
    RunStates states = run.states;
    if (run.input && !states.clockStart)
        for (const InputEvent& e : run.input->events)
            if (e.frame == 1 && e.kind == InputEventKind::clock)
                states.clockStart = e.clock;
    if (std::optional<std::string> fatal = beginRun(loop, states, StateInput::restore)) {
        m.console.flush();
        std::fprintf(stderr, "korvalith: %s\n", fatal->c_str());
        return 1;
    }
    if (run.monitor)
        requestMonitorStop(m, nullptr);

    HostFrameEnd end = HostFrameEnd::frameDone;
    int status = 0;
    std::optional<ScriptRun> script;
    if (run.input)
        script.emplace(loop, frontEnd, *run.input);
    while (end == HostFrameEnd::frameDone && (!run.frames || loop.frame.framesRun < *run.frames)) {
        const uint64_t frame = loop.frame.framesRun + 1;
        if (script)
            script->beforeFrame(frame);
        end = runHostFrame(loop);
        if (script && end == HostFrameEnd::frameDone && !script->afterFrame(frame, status))
            break;
    }
    if (script)
        script->runEnded(loop.frame.framesRun, status);
    script.reset();
    endTrace(m);
    m.console.flush();
    // The files asked for are written however the run ended, a broken
    // standard output or a termination signal included: they are what the
    // run was for.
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
