// The window's on-screen messages: short lines the host draws over the
// picture for a few seconds when a hot-key acts or something happens that a
// user who never sees the console should know. Plain state and texts: what
// is said, for how long, and which lines are up at a moment; the SDL shell
// only draws `messageLines`. The console keeps its own lines as ever.
//
// A new message of a topic replaces the one of that topic still up (the
// frame delay counting up shows one line), goes last, and the oldest goes
// when more than `maximumMessages` would be up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/window_scale.h"
#include "video/filter_path.h"
#include "video/presentation.h"

namespace korvalith {

enum class MessageTopic {
    frameDelay,
    presentationMode,
    filterPath,
    scaling,
    pause,
    fastForward,
    state,
    screenshot,
    disk,
    mouse,
    rewind,
    welcome,
    monitor,
};

// How long a message is up, in milliseconds.
constexpr uint64_t messageMs = 3000;
constexpr uint64_t failureMessageMs = 6000; // a failure, to be read in full
constexpr uint64_t untilReplacedMs = UINT64_MAX;
constexpr size_t maximumMessages = 4;

struct MessageText {
    MessageTopic topic = MessageTopic::frameDelay;
    std::string text;
    uint64_t durationMs = messageMs;
};

struct OnScreenMessage {
    MessageTopic topic = MessageTopic::frameDelay;
    std::string text;
    uint64_t untilMs = 0; // gone at this time
};

struct OnScreenMessages {
    std::vector<OnScreenMessage> shown; // oldest first
    uint64_t revision = 0;              // moves on whenever `shown` changes
};

void showMessage(OnScreenMessages& messages, const MessageText& message, uint64_t nowMs);
// Takes the message of a topic down at once.
void clearMessage(OnScreenMessages& messages, MessageTopic topic);
// Takes the messages whose time is up; true when any went.
bool expireMessages(OnScreenMessages& messages, uint64_t nowMs);
std::vector<std::string> messageLines(const OnScreenMessages& messages);

// The texts.
MessageText frameDelayMessage(uint32_t frameDelay);
MessageText presentationModeMessage(PresentationMode mode);
MessageText filterPathMessage(FilterPath path);
MessageText scalingMessage(ScaleRule rule);
MessageText pauseMessage(bool paused); // up for as long as the pause lasts
// While it lasts, with the speed once it is known (percent < 0: not yet);
// up until the next one or its end.
MessageText fastForwardMessage(int percent);
MessageText fastForwardEndMessage(double framesASecond, int percent);
MessageText stateSavedMessage(const std::string& path, const std::string& error);
MessageText stateLoadedMessage(const std::string& path, const std::string& error);
MessageText screenshotMessage(const std::string& name, const std::string& error);
MessageText diskInsertedMessage(const std::string& label, const std::string& name, bool readable);
// A writable drive's file that takes no more writes: the console's line.
MessageText diskWriteFailedMessage(const std::string& line);
MessageText mouseTrappedMessage();
MessageText mouseFreedMessage();
MessageText closeRefusedMessage();
// While the machine waits at the monitor's prompt: up until it runs again.
MessageText monitorPromptMessage();
// While the rewind key is held: how far back the history still reaches, or
// that it ends here (or why it cannot go back).
MessageText rewindMessage(double secondsLeft);
MessageText rewindStoppedMessage(const std::string& reason);
// The window's first line: where the hot-keys are told.
MessageText welcomeMessage();
constexpr uint64_t welcomeMessageMs = messageMs;

} // namespace korvalith
