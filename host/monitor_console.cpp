#include "host/monitor_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "host/host_frame.h"
#include "host/signals.h"
#include "debug/monitor.h"
#include "history/history.h"

namespace korvalith {

namespace {

constexpr char hintText[] = "Monitor: ? lists the commands, q ends the session\n";
constexpr char echoText[] = "%s%.*s\n";

// Without a window to keep alive the prompt waits on the console alone; the
// time bound only lets it look at the signals now and then.
constexpr int consoleWaitMilliseconds = 200;
// A line too long to be a command is echoed this far.
constexpr size_t echoedOfALongLine = 72;

bool readable(int descriptor, int milliseconds) {
    pollfd p{descriptor, POLLIN, 0};
    return poll(&p, 1, milliseconds) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

void addLine(MonitorConsole& c, Console& out, std::string_view line, bool lineFeed) {
    if (c.echo) {
        out.startLine();
        const std::string shown =
            line.size() > monitorLineLimit ? std::string(line.substr(0, echoedOfALongLine)) + "..." : std::string(line);
        out.print(echoText, monitorPromptText, int(shown.size()), shown.data());
    }
    appendInput(c.input, line);
    if (lineFeed)
        appendInput(c.input, "\n");
}

LineTaken takeEditedLine(MonitorConsole& c, Console& out, int milliseconds) {
    std::string line;
    LineEditor::Read read = c.editor->readReady(line);
    if (read == LineEditor::Read::nothing && milliseconds > 0 && readable(c.descriptor, milliseconds))
        read = c.editor->readReady(line);
    switch (read) {
    case LineEditor::Read::line:
        addLine(c, out, line, true);
        return LineTaken::line;
    case LineEditor::Read::ended:
        c.input.more = false;
        return LineTaken::ended;
    case LineEditor::Read::nothing:
        break;
    }
    return LineTaken::nothing;
}

LineTaken takeReadLine(MonitorConsole& c, Console& out, int milliseconds) {
    for (;;) {
        const size_t end = c.unread.find('\n');
        if (c.droppingLine) {
            c.droppingLine = end == std::string::npos;
            c.unread.erase(0, end == std::string::npos ? c.unread.size() : end + 1);
            if (!c.droppingLine)
                continue;
        } else if (end != std::string::npos) {
            addLine(c, out, std::string_view(c.unread).substr(0, end), true);
            c.unread.erase(0, end + 1);
            return LineTaken::line;
        } else if (c.unread.size() > monitorLineLimit) {
            // Too long to be a command: the monitor sees that much of it and
            // refuses it; the rest is dropped up to its line feed.
            addLine(c, out, std::string_view(c.unread).substr(0, monitorLineLimit + 1), true);
            c.unread.clear();
            c.droppingLine = true;
            return LineTaken::line;
        }
        if (!readable(c.descriptor, milliseconds))
            return LineTaken::nothing;
        char buffer[4096];
        const ssize_t count = ::read(c.descriptor, buffer, sizeof buffer);
        if (count > 0) {
            c.unread.append(buffer, size_t(count));
            milliseconds = 0;
            continue;
        }
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            return LineTaken::nothing; // a signal: the caller looks at it
        // The end of the input (or a console that cannot be read): a last
        // line without its line feed is still a line.
        c.input.more = false;
        if (!c.unread.empty()) {
            addLine(c, out, c.unread, false);
            c.unread.clear();
            return LineTaken::line;
        }
        return LineTaken::ended;
    }
}

} // namespace

MonitorConsole textConsole(std::string text) {
    MonitorConsole c;
    c.input.text = std::move(text);
    return c;
}

MonitorConsole standardInputConsole(bool monitorAsked) {
    MonitorConsole c;
    c.descriptor = STDIN_FILENO;
    c.input.more = true;
    const bool terminal = isatty(STDIN_FILENO) == 1;
    if (terminal) {
        c.editor = std::make_unique<LineEditor>(monitorPromptText, monitorLineLimit);
        if (!c.editor->ready())
            c.editor.reset(); // the terminal shows what is typed; the line is read as from a pipe
    }
    c.echo = !terminal;
    c.breakInAllowed = terminal || monitorAsked;
    return c;
}

LineTaken takeLine(MonitorConsole& c, Console& out, int milliseconds) {
    if (c.descriptor < 0 || !c.input.more)
        return LineTaken::ended;
    out.flush();
    const LineTaken taken = c.editor ? takeEditedLine(c, out, milliseconds) : takeReadLine(c, out, milliseconds);
    out.flush();
    return taken;
}

namespace {

// The window says that the machine waits, for as long as the prompt does.
class StoppedAtPrompt {
public:
    explicit StoppedAtPrompt(FrontEnd& frontEnd) : frontEnd_(frontEnd) { frontEnd_.stoppedAtPrompt(true); }
    ~StoppedAtPrompt() { frontEnd_.stoppedAtPrompt(false); }
    StoppedAtPrompt(const StoppedAtPrompt&) = delete;
    StoppedAtPrompt& operator=(const StoppedAtPrompt&) = delete;

private:
    FrontEnd& frontEnd_;
};

} // namespace

std::optional<HostFrameEnd> runMonitorPrompt(Machine& m, MonitorConsole& c, FrontEnd& frontEnd) {
    const StoppedAtPrompt stopped(frontEnd);
    frontEnd.present();
    printMonitorDump(m);
    for (;;) {
        m.console.flush();
        // A reply to a prompt nobody saw is not waited for; a write given up
        // at a signal is that signal's end.
        if (m.console.writeFailed())
            return terminationSignal() ? HostFrameEnd::terminated : HostFrameEnd::consoleFailed;
        switch (answerMonitorPrompt(m, c.input)) {
        case PromptEnd::resume:
            return std::nullopt;
        case PromptEnd::quit:
            return HostFrameEnd::quit;
        case PromptEnd::endOfInput:
            return HostFrameEnd::monitorInputEnded;
        case PromptEnd::pending:
            break;
        }
        if (!c.hintShown) {
            m.console.startLine();
            m.console.write(hintText);
            // With the hint, and after each command that goes back: how far
            // p, a and h can go.
            if (const History* history = monitorOf(m).history; history && historyKept(*history))
                m.console.write(historyReachText(*history, m));
            c.hintShown = true;
        }
        for (;;) {
            if (terminationSignal())
                return HostFrameEnd::terminated;
            if (frontEnd.quitRequested())
                return HostFrameEnd::quit;
            if (takeBreakInRequest() && c.editor)
                c.editor->cancelLine();
            if (takeLine(c, m.console, 0) != LineTaken::nothing)
                break;
            if (!frontEnd.idleAtPrompt() && takeLine(c, m.console, consoleWaitMilliseconds) != LineTaken::nothing)
                break;
        }
    }
}

} // namespace korvalith
