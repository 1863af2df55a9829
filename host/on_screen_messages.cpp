/*
 * Keeps the short list of lines drawn over the picture and builds the texts that go into it. A
 * text function makes a topic, words and a duration; showMessage turns the duration into an end
 * time on the caller's clock, and expireMessages later compares that end time with the same clock.
 * A change of the list moves `revision` on, so a caller can keep its drawn lines for as long as
 * the number stands still.
 */
#include "host/on_screen_messages.h"

#include <algorithm>
#include <cstdio>

namespace korvalith {

void showMessage(OnScreenMessages& messages, const MessageText& message, uint64_t nowMs) {
    std::vector<OnScreenMessage>& shown = messages.shown;
    // The topic's old line goes before the count is checked, so a repeat pushes no other topic
    // out: with four lines up, one of them `disk`, a new `disk` message finds three.
    std::erase_if(shown, [&](const OnScreenMessage& m) { return m.topic == message.topic; });
    // Makes room for exactly one more: with 4 shown, 4 - 4 + 1 = 1 goes from the front, the
    // oldest.
    if (shown.size() >= maximumMessages)
        shown.erase(shown.begin(), shown.begin() + std::ptrdiff_t(shown.size() - maximumMessages + 1));
    // The endless duration is not added to the time: nowMs + UINT64_MAX would wrap round to nowMs
    // - 1, and the message would expire at the next look.
    const uint64_t until = message.durationMs == untilReplacedMs ? untilReplacedMs : nowMs + message.durationMs;
    shown.push_back({message.topic, message.text, until});
    ++messages.revision;
}

void clearMessage(OnScreenMessages& messages, MessageTopic topic) {
    // The revision stays when no line of the topic was up, so a needless clear makes nobody draw
    // the lines again.
    if (std::erase_if(messages.shown, [&](const OnScreenMessage& m) { return m.topic == topic; }) != 0)
        ++messages.revision;
}

bool expireMessages(OnScreenMessages& messages, uint64_t nowMs) {
    // The end time itself is already too late: a message shown at 1000 for 3000 ms is still up at
    // 3999 and goes at 4000.
    if (std::erase_if(messages.shown, [&](const OnScreenMessage& m) { return m.untilMs <= nowMs; }) == 0)
        return false;
    ++messages.revision;
    return true;
}

std::vector<std::string> messageLines(const OnScreenMessages& messages) {
    std::vector<std::string> lines;
    for (const OnScreenMessage& m : messages.shown)
        lines.push_back(m.text);
    return lines;
}

namespace {

std::string withoutLineBreak(const char* text) {
    std::string s = text;
    // An empty name must be tested for first, since back() on an empty string is undefined. One
    // line break at most is taken off.
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

MessageText failure(MessageTopic topic, std::string text) { return {topic, std::move(text), failureMessageMs}; }

} // namespace

MessageText frameDelayMessage(uint32_t frameDelay) {
    return {MessageTopic::frameDelay,
            "Frame delay " + std::to_string(frameDelay) + (frameDelay == 0 ? " (every frame shown once)" : "")};
}

MessageText presentationModeMessage(PresentationMode mode) {
    return {MessageTopic::presentationMode, withoutLineBreak(presentationModeName(mode))};
}

MessageText filterPathMessage(FilterPath path) {
    return {MessageTopic::filterPath, std::string("CPU mode: ") + filterPathName(path)};
}

MessageText scalingMessage(ScaleRule rule) { return {MessageTopic::scaling, withoutLineBreak(scaleRuleName(rule))}; }

MessageText monitorPromptMessage() {
    return {MessageTopic::monitor, "Stopped at the monitor: see the terminal", untilReplacedMs};
}

MessageText pauseMessage(bool paused) {
    if (paused)
        return {MessageTopic::pause, "Paused: Left Windows + P resumes", untilReplacedMs};
    // Shares the topic of the endless "Paused" line and so replaces it; with the default duration
    // it then goes by itself.
    return {MessageTopic::pause, "Running"};
}

MessageText fastForwardMessage(int percent) {
    // Zero is a speed and is shown as 0%; only a negative percent stands for a speed not known
    // yet.
    if (percent < 0)
        return {MessageTopic::fastForward, "Fast forward", untilReplacedMs};
    return {MessageTopic::fastForward, "Fast forward: " + std::to_string(percent) + "% of real time", untilReplacedMs};
}

MessageText fastForwardEndMessage(double framesASecond, int percent) {
    char text[96];
    std::snprintf(text, sizeof text, "Fast forward off: %.0f frames a second (%d%%)", framesASecond, percent);
    // Takes the place of the endless fast-forward line, whose topic it has, and goes after the
    // default three seconds.
    return {MessageTopic::fastForward, text};
}

MessageText stateSavedMessage(const std::string& path, const std::string& error) {
    // An empty `error` means success here, as in the load and screenshot texts.
    if (!error.empty())
        return failure(MessageTopic::state, "Can't save the state " + path + ": " + error);
    return {MessageTopic::state, "State saved to " + path};
}

MessageText stateLoadedMessage(const std::string& path, const std::string& error) {
    if (!error.empty())
        return failure(MessageTopic::state, "Can't load the state " + path + ": " + error);
    return {MessageTopic::state, "State loaded from " + path};
}

MessageText screenshotMessage(const std::string& name, const std::string& error) {
    if (!error.empty())
        return failure(MessageTopic::screenshot, "Can't save the screenshot " + name + ": " + error);
    return {MessageTopic::screenshot, "Screenshot saved: " + name};
}

MessageText diskInsertedMessage(const std::string& label, const std::string& name, bool readable) {
    if (!readable)
        return failure(MessageTopic::disk, "Can't read the disk image " + name + " for " + label);
    return {MessageTopic::disk, "Disk image " + name + " in " + label};
}

MessageText diskWriteFailedMessage(const std::string& line) { return failure(MessageTopic::disk, line); }

MessageText mouseTrappedMessage() {
    return {MessageTopic::mouse, "Mouse trapped: middle button or Left Windows + M frees it"};
}

MessageText mouseFreedMessage() { return {MessageTopic::mouse, "Mouse free"}; }

MessageText closeRefusedMessage() {
    return failure(MessageTopic::mouse,
                   "Not closed: the mouse is trapped (middle button or Left Windows + M frees it first)");
}

MessageText rewindMessage(double secondsLeft) {
    char text[96];
    std::snprintf(text, sizeof text, "Rewind: %.1f s of history left", secondsLeft);
    return {MessageTopic::rewind, text};
}

MessageText rewindStoppedMessage(const std::string& reason) {
    return {MessageTopic::rewind, "Rewind: " + reason, failureMessageMs};
}

MessageText welcomeMessage() {
    return {MessageTopic::welcome, "Left Windows + H: the hot-keys and the mouse", welcomeMessageMs};
}

} // namespace korvalith
