// Running the built program the way a user does, from a directory of the
// test's own, and reading back what it printed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvalith {

struct ProgramRun {
    std::string out, err;
    int status = -1; // the exit status; -1 when the program did not exit normally
};

std::string readWholeFile(const std::filesystem::path& path);
std::vector<uint8_t> readFileBytes(const std::filesystem::path& path);
// Bytes of a fixed pseudo-random sequence, for disk images that tell every
// byte apart from its neighbours.
std::vector<uint8_t> randomBytes(size_t length, unsigned seed);
// Replaces the file's bytes (the same file: a link or an open descriptor
// sees the new bytes).
void writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A word quoted for the shell.
std::string shellQuoted(const std::string& word);

// A scratch directory named for the running test, holding a copy of the
// program: the program looks for its ROM and default disks beside itself and
// writes its files there, so a copy keeps the build folder's demo files out
// of the test and the test's files out of the build folder. Removed again
// when the test ends.
class ProgramDirectory {
public:
    ProgramDirectory(const std::string& prefix, const std::string& programBinary);
    ~ProgramDirectory();
    ProgramDirectory(const ProgramDirectory&) = delete;
    ProgramDirectory& operator=(const ProgramDirectory&) = delete;

    // Runs the program from this directory with `input` on its standard
    // input. The time limit only guards against a run that never ends.
    ProgramRun run(const std::vector<std::string>& arguments, const std::string& input = "",
                   int timeLimitSeconds = 60) const;
    // The same, started from another directory, as a user who names files
    // relative to where they stand.
    ProgramRun runFrom(const std::filesystem::path& startDirectory, const std::vector<std::string>& arguments,
                       const std::string& input = "", int timeLimitSeconds = 60) const;

    std::filesystem::path directory;
    std::filesystem::path program;
};

} // namespace korvalith
