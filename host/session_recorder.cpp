// The recorder keeps the input as its own script has left it and writes
// the events that bring it to the host's input as it is: after each frame
// the two agree again, since the replay's frame does to its input what the
// window's frame did to the window's.
#include "host/session_recorder.h"

#include <algorithm>
#include <limits>

#include "host/mouse_trap.h"

namespace korvalith {

namespace {

constexpr int32_t largestScriptMove = 1000000;
constexpr uint8_t buttonBits[] = {mouseLeftButton, mouseRightButton, mouseMiddleDown};

// Stamps the event with the recorder's current frame and applies it to `script` before writing the
// line, so a caller that compares against `script` again sees the event as done. Events that
// `isRunEvent` picks out go to the file alone.
void write(SessionRecorder& r, InputEvent event) {
    event.frame = r.frame;
    if (!isRunEvent(event.kind))
        applyInputEvent(event, r.script);
    r.file.write(inputEventLine(event) + "\n");
}

InputEvent eventOf(InputEventKind kind) {
    InputEvent event;
    event.kind = kind;
    return event;
}

void recordKeys(SessionRecorder& r, const KeySnapshots& keys) {
    const size_t pending = keys.pendingChanges.size();
    // Starts after the changes already written: with five pending and three taken, entries 3 and 4
    // go out.
    for (size_t i = std::min(r.keyChangesTaken, pending); i < pending; ++i) {
        InputEvent event = eventOf(keys.pendingChanges[i].down ? InputEventKind::keyDown : InputEventKind::keyUp);
        event.key = keys.pendingChanges[i].key;
        write(r, event);
    }
    r.keyChangesTaken = pending;
    if (keys.keyboardCaptured != r.script.keys.keyboardCaptured)
        write(r, eventOf(keys.keyboardCaptured ? InputEventKind::focusIn : InputEventKind::focusOut));
}

void recordMouse(SessionRecorder& r, const MouseState& mouse) {
    const MouseState& was = r.script.mouse;
    if (mouse.mouseTrapped != was.mouseTrapped)
        write(r, eventOf(mouse.mouseTrapped ? InputEventKind::mouseTrap : InputEventKind::mouseUntrap));
    // `write` applies each hold to the script's copy, so the condition is tested afresh every
    // round; the bound ends the loop after 16 events even if the counts still differ.
    for (uint32_t holds = 0; r.script.mouse.holds != mouse.holds && holds < 16; ++holds)
        write(r, eventOf(InputEventKind::mouseHold));
    for (uint8_t bit : buttonBits) {
        if ((mouse.mouseButtons & bit) == (r.script.mouse.mouseButtons & bit))
            continue;
        InputEvent event = eventOf((mouse.mouseButtons & bit) ? InputEventKind::mouseDown : InputEventKind::mouseUp);
        // The middle button goes out as octal 020 (16), the other two as their own state bits.
        event.button = bit == mouseMiddleDown ? 020 : bit;
        write(r, event);
    }
    // The sums wrap; the script's moves are bounded.
    int64_t dx = int32_t(uint32_t(mouse.mouseSumX) - uint32_t(r.script.mouse.mouseSumX));
    // Unsigned subtraction read back as signed gives the short way round the wrap: from 2147483647
    // to -2147483648 is a move of 1.
    int64_t dy = int32_t(uint32_t(mouse.mouseSumY) - uint32_t(r.script.mouse.mouseSumY));
    // A move of 0, 0 is still written when the host's last raw button flags are 0 and the script's
    // are not.
    bool moved = dx != 0 || dy != 0 || (mouse.lastRawButtonFlags == 0 && r.script.mouse.lastRawButtonFlags != 0);
    // Splits a long move: a dx of 2500000 becomes 1000000, 1000000 and 500000, while a dy of 10
    // goes whole into the first event and is 0 in the rest.
    while (moved) {
        InputEvent event = eventOf(InputEventKind::mouseMove);
        event.dx = int32_t(std::clamp<int64_t>(dx, -largestScriptMove, largestScriptMove));
        event.dy = int32_t(std::clamp<int64_t>(dy, -largestScriptMove, largestScriptMove));
        write(r, event);
        dx -= event.dx;
        dy -= event.dy;
        moved = dx != 0 || dy != 0;
    }
}

} // namespace

Status startRecording(SessionRecorder& r, const std::string& path, uint64_t clockStart, const std::string& comment) {
    if (Status opened = r.file.open(path); !opened)
        return opened;
    r.script = HostState{};
    // A host without the keyboard at the first frame therefore gets a focusOut event.
    r.script.keys.keyboardCaptured = true; // as a script starts
    r.keyChangesTaken = 0;
    r.frame = 1;
    r.file.write("# Recorded by korvalith (--record): replay it with --headless --input " + path + "\n");
    // Each line gets its own "# ", so none is read as an event; "a\nb" gives two comment lines, an
    // empty comment none.
    for (size_t start = 0; start < comment.size();) {
        const size_t end = std::min(comment.find('\n', start), comment.size());
        r.file.write("# " + comment.substr(start, end - start) + "\n");
        start = end + 1;
    }
    InputEvent clock = eventOf(InputEventKind::clock);
    clock.clock = clockStart;
    write(r, clock);
    return {};
}

void recordHostInput(SessionRecorder& r, uint64_t frame, HostState& state, bool ctrlHeld) {
    r.frame = frame;
    r.inFrame = true;
    recordKeys(r, state.keys);
    recordMouse(r, state.mouse);
    DroppedFile& dropped = state.dropped;
    // A drop still pending in the script's copy was written before, so one that waits over several
    // frames is written once.
    if (dropped.droppedFilePending && !r.script.dropped.droppedFilePending) {
        if (!dropped.drive)
            dropped.drive = ctrlHeld ? 1 : 0;
        InputEvent event = eventOf(InputEventKind::drop);
        event.drive = *dropped.drive;
        event.fileName = dropped.droppedFileName;
        write(r, event);
    }
}

void recordFrameEnded(SessionRecorder& r, const HostState& state) {
    r.script.mouse = state.mouse;
    r.script.keys.keyboardCaptured = state.keys.keyboardCaptured;
    r.script.dropped = state.dropped;
    // What the frame left in the queue is already in the script. If five were written and the
    // frame took three, the count becomes 2 and the next new key is entry 2. A key queued before
    // this call but after `recordHostInput` would be counted without being written.
    r.keyChangesTaken = state.keys.pendingChanges.size();
    ++r.frame;
    r.inFrame = false;
}

void recordTyping(SessionRecorder& r, std::string_view text) {
    InputEvent event = eventOf(InputEventKind::type);
    event.text = std::string(text);
    // Typed from the next frame that feeds the paste.
    const uint64_t frame = r.frame;
    // Typing during frame 7 is stamped 8; between frames `frame` already names the next one. The
    // old value is put back afterwards, for the running frame's other events.
    r.frame = r.inFrame ? frame + 1 : frame;
    write(r, event);
    r.frame = frame;
}

void recordClock(SessionRecorder& r, uint64_t clock) {
    InputEvent event = eventOf(InputEventKind::clock);
    event.clock = clock;
    write(r, event);
}

// The text must be a single line, since only its start gets the "# ".
void recordComment(SessionRecorder& r, const std::string& text) { r.file.write("# " + text + "\n"); }

Status finishRecording(SessionRecorder& r, uint64_t frames) {
    r.file.write("# The session ended after frame " + std::to_string(frames) + ": --frames " + std::to_string(frames) +
                 " replays all of it\n");
    // The commit comes last so that the closing comment is in the file it puts in place; its
    // status is the caller's result.
    return r.file.commit();
}

} // namespace korvalith
