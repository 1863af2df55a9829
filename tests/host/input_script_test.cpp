// The --input script: every kind of line, every kind of mistake, and what
// the events do to the host records the machine reads.
#include "host/input_script.h"
#include "tests/support/fifo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace korvalith {

namespace {

// One script text with what parsing it must give. Events and errors are separate lists because a
// bad line adds an error without discarding the good lines around it. Two tests walk the table:
// one parses the text, the other ignores the text and turns the expected events back into lines.
struct ParseCase {
    const char* name;
    const char* text;
    std::vector<InputEvent> expected; // frame, kind, key, dx, dy, button, fileName, line
    // Full messages in line order. The leading "s" is the script name the test hands to the
    // parser, followed by the line number counted from 1.
    std::vector<std::string> errors;
};

// Base of the other builders. Fields it does not set keep the defaults of InputEvent, and the
// parse test compares those too, so a mouse line that also set a key would fail.
InputEvent ev(uint64_t frame, InputEventKind kind, int line) {
    InputEvent e;
    e.frame = frame;
    e.kind = kind;
    e.line = line;
    return e;
}
InputEvent key(uint64_t frame, bool down, KeyIndex k, int line) {
    InputEvent e = ev(frame, down ? InputEventKind::keyDown : InputEventKind::keyUp, line);
    e.key = k;
    return e;
}
InputEvent move(uint64_t frame, int32_t dx, int32_t dy, int line) {
    InputEvent e = ev(frame, InputEventKind::mouseMove, line);
    e.dx = dx;
    e.dy = dy;
    return e;
}
// The button is a mask, written in octal in the table: 01 is left, 04 is right and 020 is middle.
InputEvent button(uint64_t frame, bool down, uint8_t b, int line) {
    InputEvent e = ev(frame, down ? InputEventKind::mouseDown : InputEventKind::mouseUp, line);
    e.button = b;
    return e;
}
// Drive 0 is what a plain drop line gives; a ctrl-drop line gives drive 1.
InputEvent drop(uint64_t frame, const char* name, int line, int drive = 0) {
    InputEvent e = ev(frame, InputEventKind::drop, line);
    e.fileName = name;
    e.drive = drive;
    return e;
}
// Works on its own copy of the event, so it can wrap a builder call inside the table. The frames
// value is the N of "within N frames" and stays 0 for a type line, which has no such limit.
InputEvent withText(InputEvent e, const char* text, uint64_t frames = 0) {
    e.text = text;
    e.frames = frames;
    return e;
}
InputEvent withFile(InputEvent e, const char* name) {
    e.fileName = name;
    return e;
}
// The clock counts fiftieths of a second from the start of 1970. The table's 1970-01-02 00:00:01
// is one day and one second, so (86400 + 1) * 50 = 4320050.
InputEvent clockAt(uint64_t frame, uint64_t clock, int line) {
    InputEvent e = ev(frame, InputEventKind::clock, line);
    e.clock = clock;
    return e;
}

const ParseCase parseCases[] = {
    {"key names and numbers",
     "1 key down A\n2 key up a\n3 key down 0x9D\n3 key down 052\n4 key up 57\n5 key down Space\n6 key down 7\n",
     {key(1, true, 0x1E, 1), key(2, false, 0x1E, 2), key(3, true, 0x9D, 3), key(3, true, 052, 4), key(4, false, 57, 5),
      key(5, true, 0x39, 6), key(6, true, 0x08, 7)},
     {}},
    {"numbers in the forms the prompt and pdp11asm take too",
     "0x10 key down $1E\n20. key up 0o36\n21 key down 30.\n0o26 mouse move -0x10 12.\n",
     {key(16, true, 0x1E, 1), key(20, false, 0x1E, 2), key(21, true, 30, 3), move(22, -16, 12, 4)},
     {}},
    {"mouse lines",
     "10 mouse trap\n11 mouse move -5 12\n12 mouse down left\n12 mouse up RIGHT\n13 mouse down middle\n14 mouse "
     "untrap\n",
     {ev(10, InputEventKind::mouseTrap, 1), move(11, -5, 12, 2), button(12, true, 01, 3), button(12, false, 04, 4),
      button(13, true, 020, 5), ev(14, InputEventKind::mouseUntrap, 6)},
     {}},
    {"a dropped file keeps its blanks", "7 drop  my disks/a b.dsk  \n", {drop(7, "my disks/a b.dsk", 1)}, {}},
    {"comments, blank lines and carriage returns",
     "# a script\n\n   \n2 key down B   # the B key\r\n",
     {key(2, true, 0x30, 4)},
     {}},
    {"lines of one frame keep their order; a frame going backwards is an error",
     "3 key down D\n3 key up D\n9 key down C\n3 key down X\n9 key up C\n",
     {key(3, true, 0x20, 1), key(3, false, 0x20, 2), key(9, true, 0x2E, 3), key(9, false, 0x2E, 5)},
     {"s:4: frame 3 comes after frame 9 of line 3: frame numbers must not go backwards"}},
    {"a frame goes backwards from the last good line, not from a bad one",
     "5 key down A\n8 key sideways A\n6 key up A\n4 key up A\n",
     {key(5, true, 0x1E, 1), key(6, false, 0x1E, 3)},
     {"s:2: key needs 'down' or 'up'",
      "s:4: frame 4 comes after frame 6 of line 3: frame numbers must not go backwards"}},
    {"bad frame numbers",
     "0 key down A\n-1 key down A\nx key down A\n99999999999 key down A\n",
     {},
     {"s:1: expected a frame number (1 or more) first, not '0'",
      "s:2: expected a frame number (1 or more) first, not '-1'",
      "s:3: expected a frame number (1 or more) first, not 'x'",
      "s:4: expected a frame number (1 or more) first, not '99999999999'"}},
    {"bad key lines",
     "1 key A\n2 key down\n3 key down 256\n4 key down Shift\n5 key down 0x\n6\n7 press A\n",
     {},
     {"s:1: key needs 'down' or 'up'", "s:2: key needs a key after 'down'", "s:3: unknown key '256'",
      "s:4: unknown key 'Shift'", "s:5: unknown key '0x'", "s:6: expected an event after the frame number",
      "s:7: unknown event 'PRESS' (key, mouse, drop, ctrl-drop, focus, type, clock, expect, screenshot or state)"}},
    {"bad mouse lines",
     "1 mouse move 3\n2 mouse move 1 2000000\n3 mouse move a b\n4 mouse down wheel\n5 mouse jump\n6 mouse trap now\n",
     {},
     {"s:1: mouse move needs two whole numbers from -1000000 to 1000000",
      "s:2: mouse move needs two whole numbers from -1000000 to 1000000",
      "s:3: mouse move needs two whole numbers from -1000000 to 1000000",
      "s:4: unknown mouse button 'wheel' (left, right or middle)",
      "s:5: mouse needs move, down, up, trap, untrap or hold", "s:6: unexpected text 'now'"}},
    {"bad drop and trailing words",
     "1 drop   \n2 key down A B\n",
     {},
     {"s:1: drop needs a file name", "s:2: unexpected text 'B'"}},
    {"the run's events, the focus, the held mouse and a drop for drive 1",
     "1 clock 1970-01-02 00:00:01\n2 type \"HELLO, WORLD\\n\\\"x\\\" \\\\ # not a comment\"  # a comment\n"
     "3 expect \"READY\" within 500 frames\n4 screenshot shots/a b.png\n5 state s.state\n6 focus out\n"
     "7 focus IN\n8 mouse hold\n9 ctrl-drop work 2.dsk\n10 expect \"x\" within 1 frame\n",
     {clockAt(1, (86400 + 1) * 50, 1),
      withText(ev(2, InputEventKind::type, 2), "HELLO, WORLD\n\"x\" \\ # not a comment"),
      withText(ev(3, InputEventKind::expect, 3), "READY", 500),
      withFile(ev(4, InputEventKind::screenshot, 4), "shots/a b.png"),
      withFile(ev(5, InputEventKind::state, 5), "s.state"), ev(6, InputEventKind::focusOut, 6),
      ev(7, InputEventKind::focusIn, 7), ev(8, InputEventKind::mouseHold, 8), drop(9, "work 2.dsk", 9, 1),
      withText(ev(10, InputEventKind::expect, 10), "x", 1)},
     {}},
    {"bad run events",
     "1 type HELLO\n2 type \"open\n3 type \"\\q\"\n4 expect \"READY\"\n5 expect \"READY\" within 0 frames\n"
     "6 expect \"\" within 5 frames\n7 clock tomorrow\n8 screenshot\n9 state\n10 focus sideways\n"
     "11 expect \"A\" within 5 seconds\n",
     {},
     {"s:1: expected a text in double quotes", "s:2: the text has no closing double quote",
      "s:3: unknown escape '\\q' (\\n, \\t, \\\" or \\\\)",
      "s:4: expect needs 'within N frames' after its text (N from 1)",
      "s:5: expect needs 'within N frames' after its text (N from 1)", "s:6: expect needs a text that is not empty",
      "s:7: bad time for --clock: 'tomorrow' (write it 'YYYY-MM-DD HH:MM:SS')", "s:8: screenshot needs a file name",
      "s:9: state needs a file name", "s:10: focus needs 'in' or 'out'",
      "s:11: expect needs 'within N frames' after its text (N from 1)"}},
    {"good lines survive bad ones",
     "1 key down A\n2 key sideways A\n3 key up A\n",
     {key(1, true, 0x1E, 1), key(3, false, 0x1E, 3)},
     {"s:2: key needs 'down' or 'up'"}},
};

TEST(InputScript, ParsesLinesAndReportsBadOnes) {
    for (const ParseCase& c : parseCases) {
        SCOPED_TRACE(c.name);
        InputScript script = parseInputScript(c.text, "s");
        // A mismatch here does not end the test, so the events of the row are still compared and a
        // failure shows both sides.
        EXPECT_EQ(script.errors, c.errors);
        // The loop below indexes the parsed events by the expected count, so a different size has
        // to stop the test before it reads past the end.
        ASSERT_EQ(script.events.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i));
            const InputEvent& got = script.events[i];
            const InputEvent& want = c.expected[i];
            EXPECT_EQ(got.frame, want.frame);
            EXPECT_EQ(got.kind, want.kind);
            EXPECT_EQ(got.key, want.key);
            EXPECT_EQ(got.dx, want.dx);
            EXPECT_EQ(got.dy, want.dy);
            EXPECT_EQ(got.button, want.button);
            EXPECT_EQ(got.fileName, want.fileName);
            EXPECT_EQ(got.drive, want.drive);
            EXPECT_EQ(got.text, want.text);
            EXPECT_EQ(got.frames, want.frames);
            EXPECT_EQ(got.clock, want.clock);
            EXPECT_EQ(got.line, want.line);
        }
    }
}

// What the recorder writes reads back as the same events.
TEST(InputScript, EventLinesReadBackAsTheirEvents) {
    for (const ParseCase& c : parseCases) {
        SCOPED_TRACE(c.name);
        // Starts from the hand-built events and not from a first parse, so a parser mistake cannot
        // hide a matching one in the writer. Rows that expect no events add nothing here.
        for (const InputEvent& event : c.expected) {
            const std::string line = inputEventLine(event);
            const InputScript again = parseInputScript(line + "\n", "s");
            // The message after the check is built only when the check fails, so errors[0] is not
            // touched for a script without errors.
            ASSERT_TRUE(again.ok()) << line << ": " << again.errors[0];
            ASSERT_EQ(again.events.size(), 1u) << line;
            const InputEvent& got = again.events[0];
            EXPECT_EQ(got.kind, event.kind) << line;
            EXPECT_EQ(got.frame, event.frame) << line;
            EXPECT_EQ(got.key, event.key) << line;
            EXPECT_EQ(got.dx, event.dx) << line;
            EXPECT_EQ(got.button, event.button) << line;
            EXPECT_EQ(got.fileName, event.fileName) << line;
            EXPECT_EQ(got.drive, event.drive) << line;
            EXPECT_EQ(got.text, event.text) << line;
            EXPECT_EQ(got.frames, event.frames) << line;
            EXPECT_EQ(got.clock, event.clock) << line;
        }
    }
}

// Tries the last accepted length, 999, and the first refused one, 1000, so a limit that is off by
// one in either direction fails. The count covers the name alone, not the "1 drop " before it.
TEST(InputScript, DropNameLimitIsTheWindows) {
    InputScript ok = parseInputScript("1 drop " + std::string(999, 'n') + "\n", "s");
    EXPECT_TRUE(ok.ok());
    InputScript tooLong = parseInputScript("1 drop " + std::string(1000, 'n') + "\n", "s");
    ASSERT_EQ(tooLong.errors.size(), 1u);
    EXPECT_EQ(tooLong.errors[0], "s:1: a dropped file name has at most 999 characters");
}

TEST(InputScript, FilesThatAreNoScriptsAreRefusedWithTheirReason) {
    const std::string directory = ::testing::TempDir();
    // The process number keeps test runs that share the temporary directory from using each
    // other's files.
    const std::string prefix = directory + "/input_script_test_" + std::to_string(getpid());
    TestFifo fifo(prefix + ".fifo");
    // One byte above the limit; sparse, so it costs no disk and no reading.
    const std::string large = prefix + ".large";
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // file before the next line changes its size.
    std::ofstream(large) << "1 key down A\n";
    std::filesystem::resize_file(large, inputScriptLimit + 1);
    struct Row {
        std::string name;
        std::string error;
    };
    // Each message starts with the path and has no line number, since the refusal concerns the
    // whole file. The sizes in the last row are spelled out as text, so changing inputScriptLimit
    // means changing that row too.
    const Row rows[] = {
        {directory + "/no such script",
         directory + "/no such script: cannot read the input script: No such file or directory"},
        {directory, directory + ": cannot read the input script: Is a directory"},
        {fifo.name(), fifo.name() + ": cannot read the input script: a FIFO, not a regular file"},
        {"/dev/zero", "/dev/zero: cannot read the input script: a character device, not a regular file"},
        {large, large + ": the input script is 1048577 bytes, more than the 1048576 a script may hold"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A plain open of a FIFO for reading waits until something opens it for writing, so the
        // load runs through the FIFO helper. The device row matters for a similar reason:
        // /dev/zero never reaches an end, so reading until the end would not finish.
        InputScript script = fifo.readWithin([&] { return loadInputScript(row.name); });
        ASSERT_EQ(script.errors.size(), 1u);
        EXPECT_EQ(script.errors[0], row.error);
        EXPECT_TRUE(script.events.empty());
    }
    std::filesystem::remove(large);
}

TEST(InputScript, FilesAreReadUpToTheLimitWithTheirLines) {
    const std::string file = ::testing::TempDir() + "/input_script_test_" + std::to_string(getpid()) + ".txt";
    {
        // The stream lives in its own block so that it is closed, and its text written out, before
        // the load.
        std::ofstream out(file);
        out << "4 key down Q\n5 nonsense\n";
    }
    InputScript script = loadInputScript(file);
    ASSERT_EQ(script.events.size(), 1u);
    EXPECT_EQ(script.events[0].key, 0x10);
    ASSERT_EQ(script.errors.size(), 1u);
    // The path takes the place of the short script name, and the unknown word is reported in
    // capitals although the script has it in small letters.
    EXPECT_EQ(
        script.errors[0],
        file + ":2: unknown event 'NONSENSE' (key, mouse, drop, ctrl-drop, focus, type, clock, expect, screenshot or "
               "state)");

    // A script of exactly the limit, its last line far past the pieces a
    // read takes at a time.
    std::string text = "1 key down A\n#";
    text += std::string(inputScriptLimit - text.size() - std::string("\n2 key up A\n").size(), 'x');
    text += "\n2 key up A\n";
    ASSERT_EQ(text.size(), inputScriptLimit);
    // Binary mode keeps each line end at one byte, so the file has exactly the size just checked.
    // Truncating removes the earlier script.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    script = loadInputScript(file);
    EXPECT_TRUE(script.ok()) << script.errors.front();
    ASSERT_EQ(script.events.size(), 2u);
    EXPECT_EQ(script.events[1].kind, InputEventKind::keyUp);
    // The event can only have this line number if the file was read to its last byte and the long
    // comment was counted as one line.
    EXPECT_EQ(script.events[1].line, 3);
    std::filesystem::remove(file);
}

// Applying: frame by frame, into the records the window would fill.
struct ApplyStep {
    // The host state expected once this frame has been applied, including everything left over
    // from the frames before it.
    uint64_t frame;
    uint8_t keyA, keyB; // liveKeys of A (0x1E) and B (0x30)
    bool trapped;
    int32_t sumX, sumY;
    // The two differ in what they remember: buttons is the mask of those held now, while rawFlags
    // belongs to the latest button event alone. In frame 8 right goes down and then left goes up,
    // so buttons is 04 and rawFlags is 02, the flag of the left release.
    uint8_t buttons, rawFlags;
    bool dropPending;
    const char* dropName;
};

TEST(InputScript, AppliesEventsUpToEachFrame) {
    InputScript script = parseInputScript("2 key down A\n2 key down B\n3 key up A\n"
                                          "4 mouse move 7 7\n" // before the trap: forgotten by it
                                          "5 mouse trap\n5 mouse move 3 -4\n6 mouse move 1000000 0\n"
                                          "7 mouse down left\n8 mouse down right\n8 mouse up left\n9 mouse untrap\n"
                                          "10 drop first.dsk\n10 drop second.dsk\n",
                                          "s");
    ASSERT_TRUE(script.ok()) << script.errors[0];
    // One state serves all the steps, so they must run in ascending order and cannot be tried
    // singly.
    HostState state;
    // Frame 5 shows the order within a frame: the trap first clears the 7, 7 of frame 4, then the
    // move gives 3, -4. Frame 6 adds to that and reaches 1000003. Releasing the trap in frame 9
    // leaves sums and buttons as they were. In frame 10 the second drop does not replace the
    // first, which is still pending.
    const ApplyStep steps[] = {
        {1, 0, 0, false, 0, 0, 0, 0, false, ""},
        {2, 0x80, 0x80, false, 0, 0, 0, 0, false, ""},
        {3, 0, 0x80, false, 0, 0, 0, 0, false, ""},
        {4, 0, 0x80, false, 7, 7, 0, 0, false, ""},
        {5, 0, 0x80, true, 3, -4, 0, 0, false, ""},
        {6, 0, 0x80, true, 1000003, -4, 0, 0, false, ""},
        {7, 0, 0x80, true, 1000003, -4, 01, 01, false, ""},
        {8, 0, 0x80, true, 1000003, -4, 04, 02, false, ""},
        {9, 0, 0x80, false, 1000003, -4, 04, 02, false, ""},
        {10, 0, 0x80, false, 1000003, -4, 04, 02, true, "first.dsk"},
    };
    for (const ApplyStep& step : steps) {
        SCOPED_TRACE("frame " + std::to_string(step.frame));
        // Each call must apply an event once only. If the trap line of frame 5 were applied again
        // in later frames, the holds count checked below would rise above 1.
        applyInputEvents(script, step.frame, state);
        // Must hold from frame 1 on, where the script has no event yet.
        EXPECT_TRUE(state.keys.keyboardCaptured);
        EXPECT_EQ(state.keys.liveKeys[0x1E], step.keyA);
        EXPECT_EQ(state.keys.liveKeys[0x30], step.keyB);
        EXPECT_EQ(state.mouse.mouseTrapped, step.trapped);
        EXPECT_EQ(state.mouse.mouseSumX, step.sumX);
        EXPECT_EQ(state.mouse.mouseSumY, step.sumY);
        // The trap starts a new hold, which drops what the machine had not reported.
        EXPECT_EQ(state.mouse.holds, step.frame >= 5 ? 1u : 0u);
        EXPECT_EQ(state.mouse.mouseButtons, step.buttons);
        EXPECT_EQ(state.mouse.lastRawButtonFlags, step.rawFlags);
        EXPECT_EQ(state.dropped.droppedFilePending, step.dropPending);
        EXPECT_EQ(state.dropped.droppedFileName, step.dropName);
    }
}

TEST(InputScript, MotionSumsSaturateInsteadOfOverflowing) {
    std::string text;
    // Each line moves by the largest amount the parser accepts, and all share frame 1, so a single
    // call adds up 3000 of them.
    for (int i = 0; i < 3000; ++i)
        text += "1 mouse move 1000000 -1000000\n";
    InputScript script = parseInputScript(text, "s");
    HostState state;
    applyInputEvents(script, 1, state);
    // The true sum is 3000000000, above the largest 32-bit value of 2147483647, and the 2148th
    // move is the first to cross it. The sum has to stay at the limit, since signed overflow is
    // undefined in C++ and a wrapped sum would turn into -1294967296, a motion the other way.
    EXPECT_EQ(state.mouse.mouseSumX, INT32_MAX);
    EXPECT_EQ(state.mouse.mouseSumY, INT32_MIN);
}

} // namespace

} // namespace korvalith
