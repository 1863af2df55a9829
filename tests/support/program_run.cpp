/*
 * Runs a private copy of the program through the shell and collects its exit status and output.
 * The ProgramDirectory constructor makes the scratch directory and copies the program in; runFrom
 * then writes the input to a file there, redirects the three standard streams to files beside it
 * and reads the output back. Runs on one ProgramDirectory share these file names, so they must not
 * overlap.
 */
#include "tests/support/program_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvalith {

namespace fs = std::filesystem;

std::string readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<uint8_t> readFileBytes(const fs::path& path) {
    const std::string text = readWholeFile(path);
    return {text.begin(), text.end()};
}

std::vector<uint8_t> randomBytes(size_t length, unsigned seed) {
    std::vector<uint8_t> bytes(length);
    uint32_t x = seed;
    for (uint8_t& b : bytes) {
        // A linear congruential step that wraps at 32 bits. The byte comes from bits 16 to 23
        // because the lowest bits repeat after short periods; seed 1 starts with 0xC6.
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

void writeFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string shellQuoted(const std::string& word) {
    std::string result = "'";
    // A quote inside the word closes the string, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    for (char c : word)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

ProgramDirectory::ProgramDirectory(const std::string& prefix, const std::string& programBinary) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string test = info ? info->name() : "run";
    directory = fs::temp_directory_path() / (prefix + test + "_" + std::to_string(getpid()));
    // Clears what an earlier process with the same id may have left; copy_file below fails if its
    // target exists.
    fs::remove_all(directory);
    fs::create_directories(directory);
    program = directory / "korvalith";
    fs::copy_file(programBinary, program);
}

ProgramDirectory::~ProgramDirectory() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

ProgramRun ProgramDirectory::run(const std::vector<std::string>& arguments, const std::string& input,
                                 int timeLimitSeconds) const {
    return runFrom(directory, arguments, input, timeLimitSeconds);
}

ProgramRun ProgramDirectory::runFrom(const fs::path& startDirectory, const std::vector<std::string>& arguments,
                                     const std::string& input, int timeLimitSeconds) const {
    {
        // The enclosing block closes the stream, so the input is on file before the shell opens
        // it.
        std::ofstream in(directory / "in.txt", std::ios::binary);
        in << input;
    }
    // When the limit runs out, timeout ends the program and exits with 124, which becomes the
    // run's status.
    std::string command = "cd " + shellQuoted(startDirectory.string()) + " && timeout " +
                          std::to_string(timeLimitSeconds) + " " + shellQuoted(program.string());
    for (const std::string& a : arguments)
        command += " " + shellQuoted(a);
    command += " <" + shellQuoted((directory / "in.txt").string()) + " >" +
               shellQuoted((directory / "out.txt").string()) + " 2>" + shellQuoted((directory / "err.txt").string());
    const int raw = std::system(command.c_str());
    ProgramRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readWholeFile(directory / "out.txt");
    r.err = readWholeFile(directory / "err.txt");
    return r;
}

} // namespace korvalith
