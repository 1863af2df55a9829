#include "host/headless_host.h"

#include "host/host_clock.h"
#include "video/screenshot.h"

namespace korvalith {

namespace {

constexpr char screenshotFailedText[] = "korvalith: can't save the screenshot %s: %s\n";

Surface backBufferOf(HeadlessHost& host) {
    if (host.backBuffer.pixels.empty())
        host.backBuffer = makeBackBuffer(minimumBackBufferWidth, minimumBackBufferHeight);
    return host.backBuffer.surface();
}

// Draws the picture of the current frame as the presentation mode shows it
// and saves the client rectangle.
bool saveScreenshot(HeadlessHost& host, const std::string& path) {
    ColourTable colours;
    buildColourTable(colours);
    const Surface surface = backBufferOf(host);
    drawPresentation(host.presentation, host.memory, colours, surface, CpuMode::Pure);
    const PictureWriteResult written =
        saveClientRectangle(surface, host.clientSize.width, host.clientSize.height, path);
    if (!written.written)
        std::fprintf(stderr, screenshotFailedText, path.c_str(), written.error.c_str());
    return written.written;
}

} // namespace

MachineHost headlessMachineHost(HeadlessHost& host) {
    MachineHost machineHost;
    machineHost.state = &host.state;
    machineHost.localTime = hostLocalTime;
    machineHost.attachMemory = [&host](const uint8_t* memory, size_t size) { host.memory = VideoMemory{memory, size}; };
    machineHost.setClientSize = [&host](int width, int height) {
        host.clientSize = ClientSize{uint32_t(width), uint32_t(height)};
    };
    machineHost.cyclePresentationMode = [&host] {
        if (std::optional<ClientSize> size = cyclePresentationMode(host.presentation, backBufferOf(host)))
            host.clientSize = *size;
    };
    // The last frame's picture is saved here, while the machine and its
    // memory still exist.
    machineHost.keepRunning = [&host] {
        ++host.framesRun;
        const bool more = !host.frames || host.framesRun < *host.frames;
        if (more && host.input)
            applyInputEvents(*host.input, host.framesRun + 1, host.state);
        if (!more && host.screenshot)
            host.screenshotFailed = !saveScreenshot(host, *host.screenshot);
        return more;
    };
    machineHost.fatalError = [&host](const std::string& text) {
        host.fatal = true;
        printFatalError(text);
    };
    return machineHost;
}

int runHeadless(const MachineFiles& files, const HeadlessRun& run, FILE* console) {
    HeadlessHost host;
    host.frames = run.frames;
    host.screenshot = run.screenshot;
    host.input = run.input;
    if (host.input)
        applyInputEvents(*host.input, 1, host.state);
    MachineExit exit = machineMain(headlessMachineHost(host), files, console);
    return exit == MachineExit::fatal || host.screenshotFailed ? 1 : 0;
}

} // namespace korvalith
