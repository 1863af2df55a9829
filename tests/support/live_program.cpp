/*
 * Starts a program with fork and exec, on two pipes or on one pseudo-terminal, and drives it from
 * a single thread by polling. The descriptors, the process id and the growing output text are
 * shared state: typing, searching the output and waiting for the exit all drain what the program
 * printed into that text as they go. Once the exit has been collected, the process id is dropped
 * and the stored status answers later calls.
 */
#include "tests/support/live_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace korvalith {

namespace {

using Clock = std::chrono::steady_clock;

// Runs in the forked child only and never returns. The array holds bare pointers into `name` and
// `arguments`, so both must live until execv, which also needs the closing null. Status 126 means
// the directory could not be entered, 127 that the program could not be started; `_exit` skips the
// exit handlers and stream flushing inherited from the test process.
[[noreturn]] void execute(const std::filesystem::path& program, const std::filesystem::path& directory,
                          const std::vector<std::string>& arguments) {
    if (chdir(directory.c_str()) != 0)
        _exit(126);
    std::vector<char*> words;
    const std::string name = program.string();
    words.push_back(const_cast<char*>(name.c_str()));
    for (const std::string& a : arguments)
        words.push_back(const_cast<char*>(a.c_str()));
    words.push_back(nullptr);
    execv(name.c_str(), words.data());
    _exit(127);
}

} // namespace

LiveProgram::LiveProgram(const std::filesystem::path& program, const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments, Console console) {
    if (console == Console::terminal) {
        int terminal = -1;
        winsize size{24, 100, 0, 0};
        pid_ = forkpty(&terminal, nullptr, nullptr, &size);
        if (pid_ == 0)
            execute(program, directory, arguments);
        // Equal descriptors mark terminal mode for the other methods, and keep the destructor from
        // closing the same one twice.
        input_ = outputFd_ = terminal;
        return;
    }
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        // A copy of the input's write end left open here would keep the program from ever seeing
        // the end of its own input.
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execute(program, directory, arguments);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    outputFd_ = out[0];
    // Programs started later must not inherit these ends: a stray copy of the write end would keep
    // this program's input open after `closeInput`.
    fcntl(input_, F_SETFD, FD_CLOEXEC);
    fcntl(outputFd_, F_SETFD, FD_CLOEXEC);
}

LiveProgram::~LiveProgram() {
    // A zero limit checks once and collects a program that has already ended; only one still
    // running is killed and then reaped.
    if (pid_ > 0 && waitExit(std::chrono::milliseconds(0)) == -1) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0 && input_ != outputFd_)
        close(input_);
    if (outputFd_ >= 0)
        close(outputFd_);
}

// What the program prints is read while the text goes in: a terminal
// echoes what is typed, and a program whose output nobody reads stops
// reading its input.
void LiveProgram::type(const std::string& text) {
    const bool terminal = outputFd_ == input_;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    size_t written = 0;
    while (written < text.size() && Clock::now() < end) {
        pollfd p[2] = {{input_, short(POLLOUT | (terminal ? POLLIN : 0)), 0}, {outputFd_, POLLIN, 0}};
        if (poll(p, terminal ? 1 : 2, 100) < 0)
            return;
        if ((terminal ? p[0].revents : p[1].revents) & POLLIN)
            readReady(0);
        if (!(p[0].revents & (POLLOUT | POLLERR | POLLHUP)))
            continue;
        // Long text goes in pieces, 10000 bytes as 4096, 4096 and 1808 if each is taken whole,
        // with the output drained between them.
        const ssize_t n = write(input_, text.data() + written, std::min<size_t>(text.size() - written, 4096));
        if (n <= 0)
            return;
        written += size_t(n);
    }
}

void LiveProgram::closeInput() {
    if (input_ >= 0 && input_ != outputFd_) {
        close(input_);
        input_ = -1;
    }
}

void LiveProgram::signal(int number) {
    if (pid_ > 0)
        kill(pid_, number);
}

// Waits up to `milliseconds` for output, then takes all there is.
void LiveProgram::readReady(int milliseconds) {
    // Only the first poll waits; later rounds use 0, so the loop ends as soon as nothing more is
    // ready.
    for (int wait = milliseconds; outputFd_ >= 0; wait = 0) {
        pollfd p{outputFd_, POLLIN, 0};
        if (poll(&p, 1, wait) <= 0)
            return;
        char buffer[4096];
        const ssize_t n = read(outputFd_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] != '\r')
                output_ += buffer[i];
    }
}

const std::string& LiveProgram::output() {
    readReady(0);
    return output_;
}

size_t LiveProgram::waitFor(const std::string& text, size_t from, std::chrono::milliseconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        // The text is searched before the clock is checked, so output already read matches even
        // with a zero limit. A two-character match at 10 returns 12, ready to be the next `from`.
        const size_t at = output_.find(text, from);
        if (at != std::string::npos)
            return at + text.size();
        if (Clock::now() >= end)
            return std::string::npos;
        readReady(20);
    }
}

int LiveProgram::waitExit(std::chrono::milliseconds limit) {
    if (pid_ <= 0)
        return status_;
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            // Exit status 3 gives 3; an end by SIGKILL (9) gives 137.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            // The system may reuse the id of a collected process, so forgetting it keeps `signal`
            // and the destructor from reaching a stranger.
            pid_ = -1;
            // Takes what the program printed just before it ended.
            readReady(0);
            return status_;
        }
        if (Clock::now() >= end)
            return -1;
        readReady(10);
    }
}

} // namespace korvalith
