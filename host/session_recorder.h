// Recording a session (--record FILE): the host's input as an --input
// script (host/input_script.h) that replays it exactly. Before each frame
// of the host the input that came since the last one is written as the
// events of that frame: the key changes in their order, the mouse as a
// trap, a hold, its buttons and its motion, the focus, a dropped file with
// its drive, the typed clipboard. Resets, the rewind and the other hot-keys
// are keys like any other and replay as such. The run is made reproducible
// by the emulated clock: the script's first line sets its start, as
// --clock does.
//
// What the script cannot hold is said in a comment line where it happened:
// a quick state loaded, the monitor's replies (they come from the console,
// not from the host's input).
//
// The file is written through an atomic file: a file of the same name
// stays whole until the recording ends and takes its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/result.h"
#include "host/host_input.h"
#include "host/input_script.h"

namespace korvalith {

struct SessionRecorder {
    AtomicFile file;
    HostState script;           // the input as the script written so far leaves it
    size_t keyChangesTaken = 0; // of the pending key changes, those the script holds already
    uint64_t frame = 1;         // the frame whose events are being written, or the next one between frames
    bool inFrame = false;       // the host's frame `frame` is running
};

// Opens the file and writes the header: a comment naming the disks and the
// clock's start, then "1 clock ...".
Status startRecording(SessionRecorder& recorder, const std::string& path, uint64_t clockStart,
                      const std::string& comment);

// Before frame `frame` of the host: the input since the last frame. A
// dropped file waiting without a drive is given the one `ctrlHeld` says,
// so that the frame takes the drive the script names.
void recordHostInput(SessionRecorder& recorder, uint64_t frame, HostState& state, bool ctrlHeld);

// When the frame has done with the input, before its picture is shown
// (the window's events come in then, for the next frame): what the frame
// itself did to the input (the keys it took, the mouse it freed) is what
// the replay's frame does too.
void recordFrameEnded(SessionRecorder& recorder, const HostState& state);

// The paste hot-key during the frame: its text is typed from the next one.
void recordTyping(SessionRecorder& recorder, std::string_view text);

// The emulated clock set anew, from this frame on.
void recordClock(SessionRecorder& recorder, uint64_t clock);

// A line of comment where something happened that the script cannot hold.
void recordComment(SessionRecorder& recorder, const std::string& text);

// Ends the script with a comment giving its length ("--frames N replays
// all of it") and puts the file in place.
Status finishRecording(SessionRecorder& recorder, uint64_t frames);

} // namespace korvalith
