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
// FRAME counts from 1, the first frame; the events of frame N are applied
// just before frame N runs, in the order of their lines. Frame numbers never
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

enum class InputEventKind { keyDown, keyUp, mouseMove, mouseDown, mouseUp, mouseTrap, mouseUntrap, drop };

struct InputEvent {
    uint64_t frame = 0;
    InputEventKind kind = InputEventKind::keyDown;
    KeyIndex key = 0;
    int32_t dx = 0;
    int32_t dy = 0;
    uint8_t button = 0; // mouseButtons bit: mouseLeftButton, mouseRightButton or 020 (middle)
    std::string fileName;
    int line = 0;
};

struct InputScript {
    std::vector<InputEvent> events; // in the order of their lines, which is frame order
    // "FILE:LINE: text" for every line that could not be read; such lines
    // are left out of `events`.
    std::vector<std::string> errors;
    size_t next = 0; // the first event not yet applied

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

// Applies every event of frames up to `frame` not applied yet. The script
// holds the keyboard focus: `keyboardCaptured` is set, as in a focused window.
void applyInputEvents(InputScript& script, uint64_t frame, HostState& state);

} // namespace korvalith
