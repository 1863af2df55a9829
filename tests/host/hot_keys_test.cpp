// Key snapshots and the hot-key decisions.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "host/hot_keys.h"

namespace korvalith {

namespace {

KeySnapshots snapshots(std::initializer_list<KeyIndex> before, std::initializer_list<KeyIndex> now) {
    KeySnapshots keys;
    for (KeyIndex k : before)
        keys.previousKeys[k] = keyDown;
    for (KeyIndex k : now)
        keys.currentKeys[k] = keyDown;
    return keys;
}

struct HostCase {
    const char* name;
    std::initializer_list<KeyIndex> before, now;
    bool held;
    HostHotKeyAction action;
};

const HostCase hostCases[] = {
    {"screenshot", {leftShiftKey}, {leftShiftKey, printScreenKey}, true, HostHotKeyAction::takeScreenshot},
    {"screenshot held", {leftShiftKey, printScreenKey}, {leftShiftKey, printScreenKey}, true, HostHotKeyAction::none},
    {"shift pressed last does not fire",
     {printScreenKey},
     {leftShiftKey, printScreenKey},
     true,
     HostHotKeyAction::none},
    {"Print Screen alone", {}, {printScreenKey}, false, HostHotKeyAction::none},
    {"right Shift is not the chord", {}, {0x36, printScreenKey}, false, HostHotKeyAction::none},
    {"full screen", {leftWindowsKey}, {leftWindowsKey, fKey}, true, HostHotKeyAction::toggleFullScreen},
    {"full screen, both at once", {}, {leftWindowsKey, fKey}, true, HostHotKeyAction::toggleFullScreen},
    {"CPU mode", {leftWindowsKey}, {leftWindowsKey, cKey}, true, HostHotKeyAction::nextCpuMode},
    {"timing bar", {leftWindowsKey}, {leftWindowsKey, bKey}, true, HostHotKeyAction::toggleTimingBar},
    {"break in", {leftWindowsKey}, {leftWindowsKey, dKey}, true, HostHotKeyAction::breakIn},
    {"break in held", {leftWindowsKey, dKey}, {leftWindowsKey, dKey}, true, HostHotKeyAction::none},
    {"F wins over C", {leftWindowsKey, cKey}, {leftWindowsKey, fKey, cKey}, true, HostHotKeyAction::toggleFullScreen},
    {"Left Windows alone", {}, {leftWindowsKey}, false, HostHotKeyAction::none},
    {"Left Windows + M is the frame loop's", {}, {leftWindowsKey, mKey}, false, HostHotKeyAction::none},
    {"F without Left Windows", {}, {fKey}, false, HostHotKeyAction::none},
};

TEST(HostKeys, HostHotKeys) {
    for (const HostCase& c : hostCases) {
        SCOPED_TRACE(c.name);
        HostHotKeyDecision d = handleHostHotKeys(snapshots(c.before, c.now));
        EXPECT_EQ(d.chordHeld, c.held);
        EXPECT_EQ(d.action, c.action);
    }
}

struct GuestCase {
    const char* name;
    std::initializer_list<KeyIndex> before, now;
    bool trapped;
    GuestKeyAction action;
};

const GuestCase guestCases[] = {
    {"untrap", {leftWindowsKey}, {leftWindowsKey, mKey}, true, GuestKeyAction::untrapMouse},
    {"untrap while not trapped only holds",
     {leftWindowsKey},
     {leftWindowsKey, mKey},
     false,
     GuestKeyAction::holdMouseChord},
    {"M held", {leftWindowsKey, mKey}, {leftWindowsKey, mKey}, true, GuestKeyAction::holdMouseChord},
    {"both Ctrl together", {}, {leftCtrlKey, rightCtrlKey}, false, GuestKeyAction::systemReset},
    {"right Ctrl last", {leftCtrlKey}, {leftCtrlKey, rightCtrlKey}, false, GuestKeyAction::systemReset},
    {"both Ctrl held", {leftCtrlKey, rightCtrlKey}, {leftCtrlKey, rightCtrlKey}, false, GuestKeyAction::scanKeyMatrix},
    {"one Ctrl", {}, {leftCtrlKey}, false, GuestKeyAction::scanKeyMatrix},
    {"Left Windows + M before Ctrl",
     {},
     {leftWindowsKey, mKey, leftCtrlKey, rightCtrlKey},
     false,
     GuestKeyAction::holdMouseChord},
};

TEST(HostKeys, GuestKeyDecisions) {
    for (const GuestCase& c : guestCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decideGuestKeys(snapshots(c.before, c.now), c.trapped), c.action);
    }
}

TEST(HostKeys, FrameDelayKeysFireOnThePress) {
    EXPECT_TRUE(frameDelayKeys(snapshots({}, {pageUpKey})).pageUp);
    EXPECT_FALSE(frameDelayKeys(snapshots({pageUpKey}, {pageUpKey})).pageUp);
    EXPECT_TRUE(frameDelayKeys(snapshots({}, {pageDownKey})).pageDown);
    EXPECT_FALSE(frameDelayKeys(snapshots({}, {0x51})).pageDown) << "keypad 3 is not Page Down";
}

TEST(HostKeys, SnapshotsRollAndFollowTheFocus) {
    KeySnapshots keys;
    keys.liveKeys[0x1E] = keyDown;
    keys.keyboardCaptured = true;
    rollKeySnapshots(keys);
    takeKeySnapshot(keys);
    EXPECT_TRUE(isKeyNewlyPressed(keys, 0x1E));
    rollKeySnapshots(keys);
    takeKeySnapshot(keys);
    EXPECT_TRUE(isKeyDown(keys, 0x1E));
    EXPECT_FALSE(isKeyNewlyPressed(keys, 0x1E));
    keys.keyboardCaptured = false;
    rollKeySnapshots(keys);
    takeKeySnapshot(keys);
    EXPECT_FALSE(isKeyDown(keys, 0x1E));
    EXPECT_TRUE(keys.previousKeys[0x1E] & keyDown);
    EXPECT_EQ(keys.liveKeys[0x1E], keyDown) << "the live state is the host's";
}

} // namespace

} // namespace korvalith
