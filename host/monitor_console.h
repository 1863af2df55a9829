// The console monitor's side of the host: where the prompt's replies come
// from, and the prompt itself, which waits for them without freezing the
// window.
//
// The replies come from the program's standard input. On a terminal a line
// is typed with editing and history (host/line_editor.h); from a pipe or a
// file each line is printed after the prompt as it is taken, so that a
// piped session reads like one typed at a terminal. Tests and fuzzers give
// the replies as a text instead.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/line_editor.h"
#include "machine/machine.h"
#include "debug/monitor_input.h"

namespace korvalith {

class FrontEnd;
enum class HostFrameEnd; // host/host_frame.h

// What the prompt shows before a line is typed (and before an echoed one).
constexpr char monitorPromptText[] = "> ";

struct MonitorConsole {
    MonitorInput input;                 // what the machine reads its replies from
    int descriptor = -1;                // the live source; -1: `input` holds all there is
    bool echo = false;                  // print each line taken, after the prompt
    std::unique_ptr<LineEditor> editor; // a terminal's
    std::string unread;                 // read from the descriptor, not yet taken as a line
    bool hintShown = false;
    bool droppingLine = false; // the rest of a line too long, up to its line feed
    // Ctrl-C and the window's hot-key stop the machine at the prompt (the
    // console is a terminal, or --monitor was given).
    bool breakInAllowed = false;
};

// Replies from a text given whole: nothing is waited for or echoed.
MonitorConsole textConsole(std::string text);

// Replies from standard input: edited on a terminal, echoed otherwise.
// `monitorAsked`: --monitor was given.
MonitorConsole standardInputConsole(bool monitorAsked);

enum class LineTaken {
    line,    // a line was added to the input (and echoed)
    ended,   // the source has ended: the input has all there is
    nothing, // nothing complete within the time allowed
};

// Waits at most `milliseconds` for the next line of the live source and
// adds it to the input. `machineConsole` is flushed first, so that the
// prompt follows what the machine printed, and takes the echo.
LineTaken takeLine(MonitorConsole& console, Console& machineConsole, int milliseconds);

// The prompt where the machine stopped: the picture, the dump, then replies
// until one lets the machine run (none is returned then) or the run ends:
// quit ('q' or the window's close request), monitorInputEnded, terminated
// (a signal) or consoleFailed (nobody sees the prompt any more). While it
// waits for a line, the front end keeps its window alive; Ctrl-C drops the
// line being typed.
std::optional<HostFrameEnd> runMonitorPrompt(Machine& machine, MonitorConsole& console, FrontEnd& frontEnd);

} // namespace korvalith
