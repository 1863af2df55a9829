// A script of host events for a run without a window (--input FILE): keys,
// mouse motion and buttons, mouse trapping and dropped files, each at the
// frame it belongs to. The events land in the same records as the window's
// events do (the key changes, the mouse state, the dropped file), so the
// machine sees them exactly as it sees a user's: a key pressed and released
// in the same frame is seen down for a frame.
//
// One event a line; '#' starts a comment; blank lines are skipped.
//   FRAME key down KEY        FRAME key up KEY
//   FRAME mouse move DX DY    raw motion, x to the right, y downwards
//   FRAME mouse down BUTTON   FRAME mouse up BUTTON   (left, right, middle)
//   FRAME mouse trap          FRAME mouse untrap
//   FRAME drop FILE           a file dropped on the window (rest of the line)
//   FRAME ctrl-drop FILE      the same with Ctrl held: drive 1
//   FRAME mouse hold          the sums restart, as when a trapped window
//                             gets the focus back
//   FRAME focus out           the window loses the keyboard focus (every key
//   FRAME focus in            reads as up) and gets it back
//   FRAME type "TEXT"         types TEXT as the paste hot-key does (\n is
//                             Enter, \t Tab, \" and \\ themselves)
//   FRAME clock YYYY-MM-DD HH:MM:SS   the emulated clock from this frame on
//   FRAME expect "TEXT" within N frames   TEXT is to appear on the console
//                             in frames FRAME to FRAME + N - 1; when it does
//                             not (or the run ends first), the run ends with
//                             status 1 and a line that says what was awaited
//   FRAME screenshot FILE     the picture at the end of frame FRAME, a PNG
//   FRAME state FILE          the machine's state at the end of frame FRAME
// FRAME counts from 1, the first frame; the events of frame N are applied
// just before frame N runs, in the order of their lines (screenshot and
// state at its end). Frame numbers never
// go backwards: a line with a smaller frame than the line before it is an
// error. A FILE to drop is named as on the command line, relative to the
// directory the program was started from. KEY is a KeyIndex
// (decimal, 0x or $ hexadecimal, 0o or 0-prefixed octal, as
// base/number_text.h reads numbers) or a key's name: A-Z, 0-9,
// Space, Enter, Backspace, Escape, Tab, LeftShift, RightShift, LeftCtrl,
// RightCtrl, LeftAlt, Up, Down, Left, Right.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_input.h"

namespace korvalith {

enum class InputEventKind {
    keyDown,
    keyUp,
    mouseMove,
    mouseDown,
    mouseUp,
    mouseTrap,
    mouseUntrap,
    mouseHold,
    drop,
    focusOut,
    focusIn,
    // The events of the run rather than of the host's input: the host that
    // runs the script carries them out (applyInputEvents hands them on).
    type,
    clock,
    expect,
    screenshot,
    state,
};

// Whether the host that runs the script carries the event out.
bool isRunEvent(InputEventKind kind);

struct InputEvent {
    uint64_t frame = 0;
    InputEventKind kind = InputEventKind::keyDown;
    KeyIndex key = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    uint8_t button = 0;   // mouseButtons bit: mouseLeftButton, mouseRightButton or 020 (middle)
    int drive = 0;        // of a drop
    std::string fileName; // of a drop, a screenshot or a state
    std::string text;     // to type, or to expect
    uint64_t frames = 0;  // an expect's frames
    uint64_t clock = 0;   // the emulated clock's frame count
    int line = 0;
};

struct InputScript {
    std::string fileName;
    std::vector<InputEvent> events; // in the order of their lines, which is frame order
    // "FILE:LINE: text" for every line that could not be read; such lines
    // are left out of `events`.
    std::vector<std::string> errors;
    size_t next = 0; // the first event not yet applied
    bool focusGiven = false;

    bool ok() const { return errors.empty(); }
};

InputScript parseInputScript(std::string_view text, const std::string& fileName);

// A script is refused above this size (1 MiB, some 50,000 lines): a file
// that large is almost surely not a script.
constexpr uint64_t inputScriptLimit = 1024 * 1024;

// Reads and parses the file. A file that cannot be read gives one error,
// "FILE: cannot read the input script: REASON" (missing, unreadable, or not a
// regular file: a FIFO or a device is refused, never waited on), and so does
// one larger than inputScriptLimit, "FILE: the input script is N bytes, ...".
InputScript loadInputScript(const std::string& fileName);

// Applies every event of frames up to `frame` not applied yet; the run's
// events (isRunEvent) are appended to `runEvents` instead, in their order,
// or left out when it is null. The script holds the keyboard focus until a
// focus event says otherwise: `keyboardCaptured` is set by the first call,
// as in a focused window.
void applyInputEvents(InputScript& script, uint64_t frame, HostState& state,
                      std::vector<InputEvent>* runEvents = nullptr);

// The line that writes the event, as parseInputScript reads it (no line
// feed). A key is written as its number.
std::string inputEventLine(const InputEvent& event);

// Applies one of the host's input events (not a run event) to the state.
void applyInputEvent(const InputEvent& event, HostState& state);

// The text of a quoted word as a script writes it: "TEXT" with \n, \t,
// \" and \\.
std::string quotedScriptText(std::string_view text);

} // namespace korvalith
