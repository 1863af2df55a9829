// korvalith: the program's entry point. It reads the command line, finds the
// files the user did not name, prints the banner and runs the machine in a
// window or headless. It stays in the directory it was started from.
//
// A ROM it was not given and found nowhere is fatal before any host starts:
// only here are the folders it looked in known, so only here can the message
// name them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/command_line.h"
#include "host/data_files.h"
#include "host/headless_host.h"
#include "host/host_clock.h"
#include "host/input_script.h"
#include "host/signals.h"
#include "host/standard_streams.h"
#include "host/version.h"
#include "base/file_read.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "host/quiet_stderr.h"
#include "host/sdl_host.h"

namespace korvalith {

namespace {

constexpr char bannerText[] = "Korvalith %s (PK-11/16)\n";
constexpr char cantOpenImageText[] = "korvalith: can't open the disk image %s: %s\n";
constexpr char windowHelpText[] = "In the window Left Windows + H shows the hot-keys; Ctrl + Pause stops at the "
                                  "monitor\n";
constexpr char versionText[] = "%s %s\n";
constexpr char helpFilesText[] = "Unless named, PK11.rom, System.dsk and Work.dsk are taken from the first of\n"
                                 "these folders that has them, searched in this order:\n";
constexpr char usageErrorText[] = "korvalith: %s\nTry 'korvalith --help' for more information.\n";
constexpr char romLookedInText[] = "Looked for it in these folders, in this order:\n";

// A name typed in a shell names a file relative to where the shell stands.
std::string fromStartDirectory(const std::string& name) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(name, error);
    return error ? name : path.string();
}

// A disk image the user did not name: the first place that has it, else the
// program's own folder, so that the message names where it was expected.
std::string defaultDataFile(const std::string& name, const std::vector<std::string>& directories,
                            const std::string& programFolder) {
    if (std::optional<std::string> found = findDataFile(name, directories))
        return *found;
    return (std::filesystem::path(programFolder) / name).string();
}

// An image the user named that cannot be read is told at once, on standard
// error, instead of in a console line among the machine's.
bool namedImagesReadable(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        ReadableFile file;
        if (const Status opened = file.open(name); !opened) {
            std::fprintf(stderr, cantOpenImageText, name.c_str(), opened.error().c_str());
            return false;
        }
    }
    return true;
}

// What the window host would show in a box (where the desktop shows one),
// with SDL's video started for that alone; standard error in any case.
void reportFatalBeforeHost(const std::string& text, bool windowed) {
    if (windowed) {
        SdlHost host;
        {
            const QuietStderr quiet;
            host.sdlVideoStarted = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }
        if (host.sdlVideoStarted && SDL_GetCurrentVideoDriver())
            host.videoDriver = SDL_GetCurrentVideoDriver();
        reportFatalError(host, text);
        releaseHost(host);
        SDL_Quit();
        return;
    }
    printFatalError(text);
}

// What the program prints and exits with when it only answers: the usage,
// the version.
int answer(const std::string& text) {
    const std::string failure = writeStandardOutput(text);
    if (failure.empty())
        return 0;
    reportStandardOutputFailure(failure);
    return 1;
}

} // namespace

} // namespace korvalith

using namespace korvalith;

int main(int argc, char** argv) {
    openClosedStandardDescriptors();
    ignoreWriteSignals();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fprintf(stderr, usageErrorText, line.error.c_str());
        return 2;
    }
    const std::string programFolder = runningProgramFolder(argv[0]);
    const char* xdgDataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::vector<std::string> directories = dataDirectories(programFolder, xdgDataHome, home);
    const std::string userDirectory = userDataDirectory(xdgDataHome, home);
    const std::string places = dataPlacesText(directories, programFolder, userDirectory);
    if (line.help)
        return answer(std::string(usageText) + helpFilesText + places);
    if (line.version) {
        char version[200];
        std::snprintf(version, sizeof version, versionText, programName, programVersion);
        return answer(version);
    }
    const std::optional<std::string> rom =
        line.rom ? fromStartDirectory(*line.rom) : findDataFile(defaultRomName, directories);
    MachineFiles files;
    for (const std::string& image : line.images)
        files.imageNames.push_back(fromStartDirectory(image));
    const std::vector<std::string> namedImages = files.imageNames;
    if (files.imageNames.size() < 1)
        files.imageNames.push_back(defaultDataFile(defaultSystemImage, directories, programFolder));
    if (files.imageNames.size() < 2)
        files.imageNames.push_back(defaultDataFile(defaultWorkImage, directories, programFolder));

    InputScript input;
    if (line.input) {
        input = loadInputScript(fromStartDirectory(*line.input));
        for (const std::string& error : input.errors)
            std::fprintf(stderr, "%s\n", error.c_str());
        if (!input.ok())
            return 2;
    }
    if (!namedImagesReadable(namedImages))
        return 1;

    files.writable = line.writable;
    files.stateGivesDisks = line.loadState.has_value();
    // The package's own demo disks are never written: a writable drive
    // writes a copy in the user's data folder.
    for (size_t drive = namedImages.size(); drive < maximumImages; ++drive)
        if (files.writable[drive])
            files.copyOnWrite[drive] =
                userCopyOfShared(files.imageNames[drive], installedShareFolder(programFolder), userDirectory);
    RunStates states;
    if (line.loadState)
        states.loadState = fromStartDirectory(*line.loadState);
    if (line.saveState)
        states.saveState = fromStartDirectory(*line.saveState);
    states.clockStart = line.clockStart;
    states.nativeCode = line.nativeCode;
    states.symbols = line.symbols;
    if (line.record)
        states.record = fromStartDirectory(*line.record);
    if (line.historyMiB)
        states.historyBytes = *line.historyMiB << 20;
    states.quickSlot = quickSlotPath(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));

    // Ctrl-C breaks in where the monitor can take replies: from a terminal,
    // or from whatever was piped in for --monitor.
    installSignalHandlers(line.monitor || isatty(STDIN_FILENO) == 1);
    std::printf(bannerText, programVersion);
    // A script's events are a headless run's; --frames and --screenshot
    // work in the window as well.
    const bool windowed = !line.headless && !line.input;
    if (windowed)
        std::fputs(windowHelpText, stdout);
    if (!rom) {
        std::string text = missingRomText(defaultRomName) + "\n" + romLookedInText + places;
        text.pop_back(); // the report ends the last line itself
        reportFatalBeforeHost(text, windowed);
        return 1;
    }
    files.romName = *rom;
    const std::optional<std::string> screenshot =
        line.screenshot ? std::optional<std::string>(fromStartDirectory(*line.screenshot)) : std::nullopt;
    // The console's writes give up at a signal that ends the run, and at the
    // window's close, so that a reader that stopped reading does not hold
    // the run's end.
    FILE* console = openGivingUpStream(STDOUT_FILENO, [] { return terminationSignal() != 0 || windowCloseWaiting(); });
    if (!console)
        console = stdout;
    int status = 0;
    if (windowed) {
        status = runWindowed(files, states, console, WindowedRun{line.monitor, line.frames, screenshot});
    } else {
        states.quickSlot.reset(); // the quick slot's keys are the window's
        HeadlessRun run{line.frames, std::nullopt, line.input ? &input : nullptr, states, line.monitor};
        run.screenshot = screenshot;
        status = runHeadless(files, run, console);
    }
    if (console != stdout)
        std::fclose(console);
    return status;
}
