#include "host/line_editor.h"

#include <histedit.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvalith {

namespace {

constexpr int historySize = 500;

// libedit asks for the prompt through a function of the editor alone; the
// text is kept with the editor as its client data.
const char* promptOf(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return static_cast<const char*>(data);
}

bool terminalHasInput() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

} // namespace

LineEditor::LineEditor(const char* prompt, size_t longestLine) : longestLine_(longestLine) {
    editor_ = el_init("korvalith", stdin, stdout, stderr);
    history_ = history_init();
    if (!editor_ || !history_) {
        if (editor_)
            el_end(editor_);
        if (history_)
            history_end(history_);
        editor_ = nullptr;
        history_ = nullptr;
        return;
    }
    HistEvent event;
    history(history_, &event, H_SETSIZE, historySize);
    history(history_, &event, H_SETUNIQUE, 1);
    el_set(editor_, EL_CLIENTDATA, const_cast<char*>(prompt));
    el_set(editor_, EL_PROMPT, promptOf);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_HIST, history, history_);
    // The host handles the signals: the editor installs none of its own.
    el_set(editor_, EL_SIGNAL, 0);
    termios settings{};
    if (tcgetattr(STDIN_FILENO, &settings) == 0 && settings.c_cc[VEOF] != 0)
        endOfFile_ = static_cast<char>(settings.c_cc[VEOF]);
}

LineEditor::~LineEditor() {
    if (!editor_)
        return;
    release();
    el_end(editor_);
    history_end(history_);
}

// Unbuffered, the editor takes one character per call; switching it on
// takes the terminal and shows the prompt, switching it off gives the
// terminal back.
void LineEditor::take() {
    if (active_)
        return;
    el_set(editor_, EL_UNBUFFERED, 1);
    active_ = true;
}

void LineEditor::release() {
    if (!active_)
        return;
    el_set(editor_, EL_UNBUFFERED, 0);
    active_ = false;
}

LineEditor::Read LineEditor::readReady(std::string& line) {
    if (!editor_)
        return Read::ended;
    // The rest of a line too long goes unedited: the terminal, given back,
    // holds at most its own line's worth, and a read there ends at the line.
    while (dropping_ && terminalHasInput()) {
        char rest[4096];
        const ssize_t count = ::read(STDIN_FILENO, rest, sizeof rest);
        if (count <= 0 && !(count < 0 && (errno == EINTR || errno == EAGAIN)))
            return Read::ended;
        if (count > 0 && std::memchr(rest, '\n', size_t(count)))
            dropping_ = false;
    }
    if (dropping_)
        return Read::nothing;
    take();
    while (terminalHasInput()) {
        int count = 0;
        const char* text = el_gets(editor_, &count);
        if (!text) {
            release();
            return Read::ended;
        }
        if (count == 1 && text[0] == endOfFile_) {
            release();
            std::fputc('\n', stdout);
            return Read::ended;
        }
        if (count > 0 && text[count - 1] == '\n') {
            line.assign(text, size_t(count - 1));
            release();
            if (!line.empty()) {
                HistEvent event;
                history(history_, &event, H_ENTER, line.c_str());
            }
            return Read::line;
        }
        // Each character typed redraws the line: a line beyond its bound
        // is cut before that grows without end.
        const LineInfo* typed = el_line(editor_);
        if (size_t(typed->lastchar - typed->buffer) > longestLine_) {
            line.assign(typed->buffer, longestLine_ + 1);
            release();
            el_reset(editor_);
            std::fputc('\n', stdout);
            dropping_ = true;
            return Read::line;
        }
    }
    return Read::nothing;
}

void LineEditor::cancelLine() {
    if (!editor_)
        return;
    release();
    el_reset(editor_);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace korvalith
