// Pasting the host clipboard's text into the machine as key presses. Each
// character becomes the key a US keyboard types it with, Shift held where
// that keyboard needs it, as if the user typed it: the machine's key tables
// then make of it what they make of the user's typing (Shift + 2 is the
// PK-11/16's own @ key). Characters whose key the tables do not have (` and
// ~, letters beyond ASCII, control characters other than Enter and Tab)
// are left out. "\r\n" and a lone "\r" are one Enter.
//
// The queue feeds one character at a time, and only while the keyboard is
// idle (the window has the focus, no host key is held, no key change
// waits): its press and release then go through the key latch like the
// user's, so each is seen by a scan of its own.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "host/hot_keys.h"

namespace korvalith {

// A paste longer than this is cut: it would take the machine half an hour.
constexpr size_t maximumPasteCharacters = 65536;

struct PasteKey {
    KeyIndex key = 0;
    bool shift = false;
};

struct PasteQueue {
    std::deque<PasteKey> keys; // still to type, the next first
};

// The key that types `c`, or none when the machine's key tables cannot.
std::optional<PasteKey> pasteKeyFor(char c);

struct PasteStart {
    size_t queued = 0;    // characters that will be typed
    size_t leftOut = 0;   // characters no key types
    size_t cut = 0;       // characters beyond maximumPasteCharacters
    bool stopped = false; // a paste was running: it was stopped instead
    size_t stoppedKeys = 0;
};

// The paste hot-key: queues the text's characters (UTF-8), or stops the
// paste that is running.
PasteStart startPaste(PasteQueue& queue, std::string_view text);

// The console lines that say what the paste does.
std::string pasteReport(const PasteStart& start);

// Before the frame's key snapshot: the next character's key changes, when
// the keyboard is idle.
void feedPaste(PasteQueue& queue, KeySnapshots& keys);

} // namespace korvalith
