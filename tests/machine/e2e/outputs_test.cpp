// Every file the program writes, through the built program, with something
// other than a regular file at its name: a folder, a FIFO, a socket, a
// device node (as root, made in the test's own folder) and a link to the
// terminal. Each is refused with what it is and stays as it was; a run that
// asked for the file ends with status 1, the monitor's prompt goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/non_regular_files.h"

namespace korvalith {

namespace fs = std::filesystem;

namespace {

struct Output {
    const char* name;
    const char* file;                 // the name the run writes to
    std::vector<std::string> options; // after --headless --rom MONITOR_ROM
    const char* input;                // the monitor's replies
    int status;
    bool onStandardError; // the refusal's line: else on standard output
    std::string refusal;  // before the reason; PATH: the file's full name
};

const Output outputs[] = {
    {"--screenshot",
     "shot.png",
     {"--frames", "2", "--screenshot", "shot.png"},
     "",
     1,
     true,
     "korvalith: can't save the screenshot PATH: "},
    {"--save-state",
     "end.state",
     {"--frames", "2", "--save-state", "end.state"},
     "",
     1,
     true,
     "korvalith: can't save the state PATH: "},
    {"the monitor's k", "at.state", {}, "k at.state\nq\n", 0, false, "Can't save the state at.state: "},
    {"the monitor's m",
     "PK11Memory.bin",
     {},
     "m 0\nq\n",
     0,
     false,
     "Can't create PK11Memory.bin file!\nPK11Memory.bin: "},
    {"the monitor's d",
     "PK11DisDump.txt",
     {},
     "d 200 20C\nq\n",
     0,
     false,
     "Can't create PK11DisDump.txt file!\nPK11DisDump.txt: "},
    {"the monitor's l",
     "VORIDebugDump.txt",
     {},
     "l 206\nq\n",
     0,
     false,
     "Can't create VORIDebugDump.txt file!\nVORIDebugDump.txt: "},
};

TEST(Outputs, NoOutputReplacesWhatIsNotARegularFile) {
    ProgramDirectory scratch("korvalith_outputs_", KORVALITH_BINARY);
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.name);
        const fs::path path = scratch.directory / o.file;
        forEachNonRegularFile(path, [&](const NonRegularFileCase& c) {
            std::vector<std::string> arguments = {"--headless", "--rom", MONITOR_ROM};
            arguments.insert(arguments.end(), o.options.begin(), o.options.end());
            const ProgramRun r = scratch.run(arguments, o.input);
            EXPECT_EQ(r.status, o.status) << r.err;
            std::string line = o.refusal;
            if (const size_t at = line.find("PATH"); at != std::string::npos)
                line.replace(at, 4, path.string());
            line += std::string(c.reason) + "\n";
            EXPECT_NE((o.onStandardError ? r.err : r.out).find(line), std::string::npos)
                << "looked for: " << line << "\nout:\n"
                << r.out << "\nerr:\n"
                << r.err;
            for (const fs::directory_entry& entry : fs::directory_iterator(scratch.directory))
                EXPECT_NE(entry.path().filename().string().front(), '.') << "a temporary file stayed: " << entry.path();
        });
    }
}

} // namespace

} // namespace korvalith
