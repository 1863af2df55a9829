// korvalith: the program's entry point. It reads the command line, prints
// the banner, moves to its own directory and runs the machine in a window or
// headless.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/command_line.h"
#include "host/headless_host.h"
#include "host/input_script.h"
#include "machine/files.h"
#include "machine/machine.h"
#ifdef KORVALITH_HAVE_WINDOW
#include "host/sdl_host.h"
#endif

namespace korvalith {

namespace {

constexpr char bannerText[] = "Korvalith %s (PK-11/16)\n";

// A name typed in a shell names a file relative to where the shell stands,
// not to the program's directory the program moves to.
std::string fromStartDirectory(const std::string& name) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(name, error);
    return error ? name : path.string();
}

void enterProgramDirectory(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string directory = programDirectory(error ? std::string(argv0) : self.string());
    if (!directory.empty())
        std::filesystem::current_path(directory, error); // a failure leaves the directory as it was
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

    MachineFiles files;
    if (line.rom)
        files.romName = fromStartDirectory(*line.rom);
    for (size_t i = 0; i < line.images.size() && i < 2; ++i)
        files.imageNames.push_back(fromStartDirectory(line.images[i]));

    InputScript input;
    if (line.input) {
        input = loadInputScript(fromStartDirectory(*line.input));
        for (const std::string& error : input.errors)
            std::fprintf(stderr, "%s\n", error.c_str());
        if (!input.ok())
            return 2;
    }

    std::printf(bannerText, programVersion);
    enterProgramDirectory(argv[0]);
#ifdef KORVALITH_HAVE_WINDOW
    if (!line.headless && !line.frames && !line.input)
        return runWindowed(files, stdout);
#endif
    HeadlessRun run{line.frames, std::nullopt, line.input ? &input : nullptr};
    if (line.screenshot)
        run.screenshot = fromStartDirectory(*line.screenshot);
    return runHeadless(files, run, stdout);
}
