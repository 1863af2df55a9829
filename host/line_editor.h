// Line editing and history for the monitor's prompt on a terminal, through
// libedit, read a character at a time so that the host can poll the
// terminal between window events instead of blocking in it.
//
// The terminal is the editor's (raw, with the prompt shown) only while a
// line is being typed; in between it is left as the shell gave it, so the
// machine's output and Ctrl-C behave as usual.
#pragma once

#include <cstddef>
#include <string>

struct editline;
struct history;

namespace korvalith {

class LineEditor {
public:
    // An editor on standard input and output; check `ready`. A line that
    // grows beyond `longestLine` is given back cut there (one character
    // more, for the caller to see that it is too long), and what is typed
    // after it up to the line's end is dropped.
    LineEditor(const char* prompt, size_t longestLine);
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    bool ready() const { return editor_ != nullptr; }

    enum class Read {
        nothing, // nothing yet, or only part of a line
        line,    // `line` holds a finished line, without its line feed
        ended,   // end of input at an empty line (Ctrl-D), or the terminal is gone
    };
    // Takes every character the terminal has ready (never waits). The first
    // call of a line shows the prompt.
    Read readReady(std::string& line);

    // Drops the line typed so far (after a Ctrl-C); the next read shows a
    // fresh prompt.
    void cancelLine();

    // Gives the terminal back (as after a finished line).
    void release();

private:
    void take();

    editline* editor_ = nullptr;
    history* history_ = nullptr;
    bool active_ = false;
    char endOfFile_ = 4; // the terminal's end-of-file character
    size_t longestLine_;
    bool dropping_ = false; // the rest of a line too long is being dropped
};

} // namespace korvalith
