// The on-screen messages: which lines are up at a moment, and what they say
// for how long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/on_screen_messages.h"

namespace korvalith {

using Lines = std::vector<std::string>;

// One message list lives through all steps, so each expected set of lines depends on the steps
// before it, and the times must not run backwards.
TEST(OnScreenMessages, LinesComeReplaceEachOtherAndGo) {
    OnScreenMessages m;
    struct Step {
        const char* name;
        uint64_t now;
        const MessageText* show; // null: only the time passes
        Lines lines;
        // Whether the revision must differ after the step, through a line shown or a line expired.
        bool changed;
    };
    // The steps hold pointers to these messages, so they need to be named variables that outlive
    // the table.
    const MessageText delay1 = frameDelayMessage(1), delay2 = frameDelayMessage(2);
    const MessageText mode = presentationModeMessage(PresentationMode::doubleLines);
    const MessageText paused = pauseMessage(true), running = pauseMessage(false);
    const MessageText shot = screenshotMessage("ScreenShot_000.png", "");
    const MessageText refused = closeRefusedMessage(), trapped = mouseTrappedMessage();
    // The times show a normal line lasting 3000 ms: the mode line shown at 1500 is still up at
    // 4499 and gone at 4500, while the second delay line, shown at 2000, stays until 5000. The
    // first delay line never reaches its end at 4000, because its topic is shown again at 2000.
    // The pause has no end of its own and is still up at 60000.
    const Step steps[] = {
        {"a first line", 1000, &delay1, {"Frame delay 1"}, true},
        {"another topic goes below", 1500, &mode, {"Frame delay 1", "Double lines"}, true},
        {"the same topic replaces its line and goes last", 2000, &delay2, {"Double lines", "Frame delay 2"}, true},
        {"before its time a line stays", 4499, nullptr, {"Double lines", "Frame delay 2"}, false},
        {"at its time it goes", 4500, nullptr, {"Frame delay 2"}, true},
        {"a pause stays", 4600, &paused, {"Frame delay 2", "Paused: Left Windows + P resumes"}, true},
        {"the others go around it", 60000, nullptr, {"Paused: Left Windows + P resumes"}, true},
        {"the resume replaces it", 60001, &running, {"Running"}, true},
        {"a failure stays longer",
         61000,
         &refused,
         {"Running", "Not closed: the mouse is trapped (middle button or Left Windows + M frees it first)"},
         true},
        {"the mouse's next line replaces it",
         62000,
         &trapped,
         {"Running", "Mouse trapped: middle button or Left Windows + M frees it"},
         true},
        {"all time up", 70000, nullptr, {}, true},
        {"nothing left to go", 80000, nullptr, {}, false},
        {"a screenshot", 80000, &shot, {"Screenshot saved: ScreenShot_000.png"}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Taken before the message is shown, so that the comparison below covers both showing and
        // expiring.
        const uint64_t before = m.revision;
        if (s.show)
            showMessage(m, *s.show, s.now);
        // Expiry also runs right after a message is shown, with the same time, so a new line must
        // survive it while older ones may go.
        const bool went = expireMessages(m, s.now);
        EXPECT_EQ(messageLines(m), s.lines);
        EXPECT_EQ(m.revision != before, s.changed);
        // The result of expireMessages covers expiry alone. When a line was shown as well, the
        // revision changes even if nothing expired, as in the first step, so the two can be
        // compared only when just time has passed.
        if (!s.show) {
            EXPECT_EQ(went, s.changed);
        }
    }
}

// Five topics are shown and four lines remain: the frame delay, shown first, gives way to the last
// one.
TEST(OnScreenMessages, TheOldestGoesWhenTooManyAreUp) {
    OnScreenMessages m;
    const MessageText texts[] = {frameDelayMessage(3), presentationModeMessage(PresentationMode::zoomScanlines),
                                 filterPathMessage(FilterPath::sse2), scalingMessage(ScaleRule::fill),
                                 mouseFreedMessage()};
    // All five get the same time and expireMessages is not called, so it is the order of showing,
    // not age in milliseconds, that decides which line goes.
    for (const MessageText& t : texts)
        showMessage(m, t, 100);
    EXPECT_EQ(messageLines(m), (Lines{"Zoom 1.5 x 1.5 & scanlines", "CPU mode: SSE2", "Scaling: fill", "Mouse free"}));
}

// Checks the messages as built, without showing them: topic, exact wording and duration.
TEST(OnScreenMessages, TextsAndTimes) {
    struct Case {
        MessageText message;
        MessageTopic topic;
        const char* text;
        uint64_t ms;
    };
    // An empty error text means success and the normal duration; any other text is put after the
    // path and gives the failure duration. A fast forward speed of -1 leaves the percentage out,
    // and 1999.6 frames a second are rounded to 2000.
    const Case cases[] = {
        {presentationModeMessage(PresentationMode::blackScanlines), MessageTopic::presentationMode, "Black scanlines",
         messageMs},
        {filterPathMessage(FilterPath::pure), MessageTopic::filterPath, "CPU mode: Pure", messageMs},
        {scalingMessage(ScaleRule::wholeMultiples), MessageTopic::scaling, "Scaling: whole multiples", messageMs},
        {fastForwardMessage(-1), MessageTopic::fastForward, "Fast forward", untilReplacedMs},
        {fastForwardMessage(1234), MessageTopic::fastForward, "Fast forward: 1234% of real time", untilReplacedMs},
        {fastForwardEndMessage(1999.6, 3333), MessageTopic::fastForward,
         "Fast forward off: 2000 frames a second (3333%)", messageMs},
        {stateSavedMessage("/d/quick.state", ""), MessageTopic::state, "State saved to /d/quick.state", messageMs},
        {stateSavedMessage("/d/quick.state", "No space left on device"), MessageTopic::state,
         "Can't save the state /d/quick.state: No space left on device", failureMessageMs},
        {stateLoadedMessage("q.state", ""), MessageTopic::state, "State loaded from q.state", messageMs},
        {screenshotMessage("/s/ScreenShot_001.png", "Permission denied"), MessageTopic::screenshot,
         "Can't save the screenshot /s/ScreenShot_001.png: Permission denied", failureMessageMs},
        {diskInsertedMessage("Drive 1 (Work)", "games.dsk", true), MessageTopic::disk,
         "Disk image games.dsk in Drive 1 (Work)", messageMs},
    };
    for (const Case& c : cases) {
        // The rows have no name, so the expected text identifies the one that failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.message.topic, c.topic);
        EXPECT_EQ(c.message.text, c.text);
        EXPECT_EQ(c.message.durationMs, c.ms);
    }
}

} // namespace korvalith
