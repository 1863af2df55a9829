// korvalith: the program's entry point. It reads the command line, finds the
// files the user did not name, prints the banner and runs the machine in a
// window or headless. It stays in the directory it was started from.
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
#include "host/input_script.h"
#include "host/signals.h"
#include "host/version.h"
#include "machine/file_read.h"
#include "machine/files.h"
#include "machine/machine.h"
#include "host/sdl_host.h"

namespace korvalith {

namespace {

constexpr char bannerText[] = "Korvalith %s (PK-11/16)\n";
constexpr char cantOpenImageText[] = "korvalith: can't open the disk image %s: %s\n";

// A name typed in a shell names a file relative to where the shell stands.
std::string fromStartDirectory(const std::string& name) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(name, error);
    return error ? name : path.string();
}

// A file the user did not name: the first place that has it, else the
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
        if (!file.open(name)) {
            std::fprintf(stderr, cantOpenImageText, name.c_str(), file.error().c_str());
            return false;
        }
    }
    return true;
}

} // namespace

} // namespace korvalith

using namespace korvalith;

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    CommandLine line = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fprintf(stderr, "korvalith: %s\n%s", line.error.c_str(), usageText);
        return 2;
    }
    if (line.help) {
        std::fputs(usageText, stdout);
        return 0;
    }
    if (line.version) {
        std::printf("%s\n", programVersion);
        return 0;
    }

    const std::string programFolder = runningProgramFolder(argv[0]);
    const std::vector<std::string> directories =
        dataDirectories(programFolder, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    MachineFiles files;
    files.romName =
        line.rom ? fromStartDirectory(*line.rom) : defaultDataFile(defaultRomName, directories, programFolder);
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

    // Ctrl-C breaks in where the monitor can take replies: from a terminal,
    // or from whatever was piped in for --monitor.
    installSignalHandlers(line.monitor || isatty(STDIN_FILENO) == 1);
    std::printf(bannerText, programVersion);
    if (!line.headless && !line.frames && !line.input)
        return runWindowed(files, stdout, WindowedRun{line.monitor});
    HeadlessRun run{line.frames, std::nullopt, line.input ? &input : nullptr, line.monitor};
    if (line.screenshot)
        run.screenshot = fromStartDirectory(*line.screenshot);
    return runHeadless(files, run, stdout);
}
