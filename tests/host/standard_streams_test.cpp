// The built program with its standard streams closed or broken: a closed
// descriptor is taken by /dev/null, not by the next file the program opens;
// a standard output that takes no more ends the run with the reason on
// standard error and status 1, after the screenshot it was asked for is
// written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/png_file.h"
#include "tests/support/program_run.h"

namespace korvalith {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a descriptor of the child is bound to.
enum class Stream { file, closed, devFull, pipe };

struct Streams {
    Stream in = Stream::file, out = Stream::file, err = Stream::file;
};

struct Outcome {
    int status = -1; // -1: ended by a signal, or killed by the time guard
    int signal = 0;
    std::string err; // when standard error went to a file
};

class StandardStreams : public ::testing::Test {
protected:
    StandardStreams() {
        // A ROM of zeros: every instruction is a HALT, each printing
        // "Warning HALT!", some 50 KB a frame.
        std::ofstream(scratch.directory / "flood.rom", std::ios::binary) << std::string(16384, '\0');
    }

    // Runs the program from the scratch folder with the streams as given.
    // A pipe on standard output is read for `readBytes` and then closed
    // (0: closed before the program starts).
    // With `stalled`, the reader then stops reading but keeps the pipe
    // open: `stalled` acts on the program, whose end is waited for before
    // the pipe is closed.
    Outcome run(const std::vector<std::string>& arguments, const Streams& streams, const std::string& input = "",
                size_t readBytes = 0, const std::function<void(pid_t)>& stalled = nullptr) {
        const fs::path dir = scratch.directory;
        std::ofstream(dir / "in.txt", std::ios::binary) << input;
        int pipeEnds[2] = {-1, -1};
        if (streams.out == Stream::pipe && ::pipe(pipeEnds) != 0)
            return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.c_str()) != 0)
                _exit(126);
            bind(STDIN_FILENO, streams.in, (dir / "in.txt").string(), O_RDONLY, pipeEnds[1]);
            bind(STDOUT_FILENO, streams.out, (dir / "out.txt").string(), O_WRONLY | O_CREAT | O_TRUNC, pipeEnds[1]);
            bind(STDERR_FILENO, streams.err, (dir / "err.txt").string(), O_WRONLY | O_CREAT | O_TRUNC, pipeEnds[1]);
            if (pipeEnds[0] >= 0) {
                ::close(pipeEnds[0]);
                ::close(pipeEnds[1]);
            }
            std::vector<char*> argv{const_cast<char*>("korvalith")};
            for (const std::string& a : arguments)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(scratch.program.c_str(), argv.data());
            _exit(127);
        }
        if (pipeEnds[0] >= 0) {
            ::close(pipeEnds[1]);
            readFor(pipeEnds[0], readBytes);
        }
        Outcome outcome;
        if (stalled) {
            stalled(pid);
            outcome = waitForEnd(pid);
        }
        if (pipeEnds[0] >= 0)
            ::close(pipeEnds[0]);
        if (!stalled)
            outcome = waitForEnd(pid);
        if (streams.err == Stream::file)
            outcome.err = readWholeFile(dir / "err.txt");
        return outcome;
    }

    static Outcome waitForEnd(pid_t pid) {
        Outcome outcome;
        int raw = 0;
        // A hang guard only: each run ends within a second.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (::waitpid(pid, &raw, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > limit) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &raw, 0);
                ADD_FAILURE() << "the program did not end within 60 s";
                return outcome;
            }
            std::this_thread::sleep_for(5ms);
        }
        if (WIFEXITED(raw))
            outcome.status = WEXITSTATUS(raw);
        if (WIFSIGNALED(raw))
            outcome.signal = WTERMSIG(raw);
        return outcome;
    }

    static void bind(int descriptor, Stream stream, const std::string& file, int flags, int pipeWriteEnd) {
        int opened = -1;
        switch (stream) {
        case Stream::file:
            opened = ::open(file.c_str(), flags, 0644);
            break;
        case Stream::closed:
            ::close(descriptor);
            return;
        case Stream::devFull:
            opened = ::open("/dev/full", O_WRONLY);
            break;
        case Stream::pipe:
            opened = ::dup(pipeWriteEnd);
            break;
        }
        ::dup2(opened, descriptor);
        ::close(opened);
    }

    static void readFor(int descriptor, size_t bytes) {
        char buffer[4096];
        size_t taken = 0;
        while (taken < bytes) {
            pollfd ready{descriptor, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0)
                return;
            const ssize_t n = ::read(descriptor, buffer, std::min(sizeof buffer, bytes - taken));
            if (n <= 0)
                return;
            taken += size_t(n);
        }
    }

    std::string file(const std::string& name) const { return readWholeFile(scratch.directory / name); }

    ProgramDirectory scratch{"korvalith_streams_", KORVALITH_BINARY};
};

// A monitor session that writes the memory dump and then a screenshot,
// with one descriptor or all closed. The dump and the screenshot are the
// first files the program opens for writing: were a closed standard output
// left free, the dump would take its number and the console's text after
// it would land in the dump.
TEST_F(StandardStreams, ClosedDescriptorsAreTakenByDevNull) {
    const std::vector<std::string> arguments = {"--headless", "--rom", MONITOR_ROM, "--screenshot", "shot.png"};
    ASSERT_EQ(run(arguments, {}, "m 0\n").status, 0) << file("err.txt");
    const std::string shot = file("shot.png");
    const std::string out = file("out.txt");
    ASSERT_EQ(pngSize(shot), std::make_pair(832u, 600u));
    ASSERT_NE(out.find("Korvalith " KORVALITH_VERSION_TEXT " (PK-11/16)\n"), std::string::npos);

    struct Row {
        const char* name;
        Streams streams;
    };
    const Row rows[] = {
        {"standard input", {Stream::closed, Stream::file, Stream::file}},
        {"standard output", {Stream::file, Stream::closed, Stream::file}},
        {"standard error", {Stream::file, Stream::file, Stream::closed}},
        {"output and error", {Stream::file, Stream::closed, Stream::closed}},
        {"all three", {Stream::closed, Stream::closed, Stream::closed}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(scratch.directory / "PK11Memory.bin");
        fs::remove(scratch.directory / "shot.png");
        fs::remove(scratch.directory / "out.txt");
        const Outcome outcome = run(arguments, row.streams, "m 0\n");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(file("shot.png"), shot);
        // A closed standard input is an empty one: the monitor's first
        // prompt finds no command and the run ends, with no dump.
        if (row.streams.in == Stream::closed) {
            EXPECT_FALSE(fs::exists(scratch.directory / "PK11Memory.bin"));
        } else {
            EXPECT_EQ(fs::file_size(scratch.directory / "PK11Memory.bin"), 4194304u);
        }
        if (row.streams.out == Stream::file) {
            EXPECT_EQ(file("out.txt").rfind("Korvalith " KORVALITH_VERSION_TEXT " (PK-11/16)\n", 0), 0u);
        }
    }
}

// A standard output that fails at once or after a while ends a run that
// would otherwise go on for 100,000 frames: the screenshot is still written,
// standard error says why, the status is 1, and no signal ends it.
TEST_F(StandardStreams, AFailingStandardOutputEndsTheRunAfterTheScreenshot) {
    struct Row {
        const char* name;
        Stream out;
        size_t readBytes;
        const char* reason;
    };
    const Row rows[] = {
        {"a full device", Stream::devFull, 0, "No space left on device"},
        {"a pipe nobody reads", Stream::pipe, 0, "Broken pipe"},
        {"a pipe whose reader stops after 100 bytes", Stream::pipe, 100, "Broken pipe"},
        {"a pipe whose reader stops after 200 KB", Stream::pipe, 200000, "Broken pipe"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(scratch.directory / "shot.png");
        const Outcome outcome =
            run({"--headless", "--frames", "100000", "--rom", "flood.rom", "--screenshot", "shot.png"},
                {Stream::file, row.out, Stream::file}, "", row.readBytes);
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, std::string("korvalith: can't write to standard output: ") + row.reason + "\n");
        EXPECT_EQ(pngSize(file("shot.png")), std::make_pair(832u, 600u));
    }
}

// A reader that stopped reading but keeps its end open: the console's
// write waits on it, and SIGTERM still ends the run in order at once, the
// screenshot and the state written, without a word of a failed output.
TEST_F(StandardStreams, ASignalEndsARunWhoseReaderStoppedReading) {
    const Outcome outcome = run({"--headless", "--frames", "100000", "--rom", "flood.rom", "--screenshot", "shot.png",
                                 "--save-state", "end.state"},
                                {Stream::file, Stream::pipe, Stream::file}, "", 100000, [&](pid_t pid) {
                                    // Long enough for the pipe to fill and the program to wait on it.
                                    std::this_thread::sleep_for(500ms);
                                    ::kill(pid, SIGTERM);
                                });
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 143);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(pngSize(file("shot.png")), std::make_pair(832u, 600u));
    // Without the give-up the program waits until the pipe is closed, and
    // the hang guard of the wait fails the test first.
    EXPECT_GT(fs::file_size(scratch.directory / "end.state"), 64u);
}

// The answers that print and end: a failed write is no success.
TEST_F(StandardStreams, TheUsageAndVersionReportAFailedWrite) {
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const Outcome outcome = run({option}, {Stream::file, Stream::devFull, Stream::file});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "korvalith: can't write to standard output: No space left on device\n");
    }
}

} // namespace

} // namespace korvalith
