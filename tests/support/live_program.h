// The built program running in the background while a test talks to it:
// its standard input a pipe or a pseudo-terminal (which is then also its
// output), what it prints read as it comes, signals sent to it, and its
// exit waited for. Every wait has a generous bound that only guards
// against a hang.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace korvalith {

class LiveProgram {
public:
    enum class Console {
        pipe,     // standard input a pipe; standard output and error another
        terminal, // all three on a pseudo-terminal, as in a user's terminal
    };

    // Starts `program` from `directory` with `arguments`.
    LiveProgram(const std::filesystem::path& program, const std::filesystem::path& directory,
                const std::vector<std::string>& arguments, Console console);
    ~LiveProgram(); // a program still running is killed
    LiveProgram(const LiveProgram&) = delete;
    LiveProgram& operator=(const LiveProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Writes to the program's input, taking what it prints meanwhile (a
    // terminal echoes what is typed; a program nobody reads stops reading).
    void type(const std::string& text);
    // Ends the program's input (a pipe only).
    void closeInput();
    void signal(int number);

    // Everything the program printed so far, carriage returns left out.
    const std::string& output();
    // Waits until the output holds `text` at or after `from`; the position
    // just after it, or npos when the bound ran out first.
    size_t waitFor(const std::string& text, size_t from = 0,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Waits for the program's end: its exit status, 128 + the signal that
    // ended it, or -1 when it is still running at the bound.
    int waitExit(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    void readReady(int milliseconds);

    pid_t pid_ = -1;
    int input_ = -1;    // the pipe's write end, or the terminal
    int outputFd_ = -1; // the output pipe's read end, or the terminal
    std::string output_;
    int status_ = -1;
};

} // namespace korvalith
