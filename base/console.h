// The console: the one place the machine's texts go. The machine and its
// devices print through it; the host prints its own lines through it too,
// so that everything keeps its order. The text is held until the host
// flushes it (at the end of a frame, before a prompt, at exit) or a test
// takes it; only a very long stretch of text is written out on its own.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace korvalith {

class Console {
public:
    // A console that keeps its text for `take`.
    Console() = default;
    // A console that flushes to `stream`.
    explicit Console(FILE* stream) : stream_(stream) {}
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void write(std::string_view text);
    void write(char c) { write(std::string_view(&c, 1)); }
    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);

    // Ends the line the text so far has left open, if it has: what is
    // printed next starts on a line of its own, however the machine's
    // output register left the console.
    void startLine() {
        if (!atLineStart_)
            write('\n');
    }

    // Writes what is held to the stream (a console without one keeps it).
    void flush();
    // Everything held since the last take; the console keeps nothing.
    std::string take();

    // A write to the stream failed (a closed or broken standard output).
    // Nothing more is written; what is printed afterwards is dropped.
    bool writeFailed() const { return writeFailed_; }
    // Why it failed, as the system words it; empty while nothing failed.
    std::string writeFailure() const;
    // The same as the system's number (EINTR: a stream that gave up).
    int writeErrorNumber() const { return writeErrno_; }
    FILE* stream() const { return stream_; }

    // A muted console drops what is printed: frames run again to go back in
    // time have printed their text already.
    void setMuted(bool muted) { muted_ = muted; }
    bool muted() const { return muted_; }
    // Everything written from now on is also appended to `copy` (none: no
    // copy), whether or not the console has a stream: a script that waits
    // for text reads it there.
    void copyTo(std::string* copy) { copy_ = copy; }

private:
    FILE* stream_ = nullptr;
    std::string held_;
    bool atLineStart_ = true; // nothing was written, or the last was a line feed
    bool writeFailed_ = false;
    int writeErrno_ = 0;
    bool muted_ = false;
    std::string* copy_ = nullptr;
};

} // namespace korvalith
