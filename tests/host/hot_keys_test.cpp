// Key snapshots and the hot-key decisions.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/hot_keys.h"

namespace korvalith {

namespace {

// Fills the two snapshot arrays directly, without recordKey or the latch, so a decision test can
// state its edge exactly. A key listed only in now is newly pressed, one listed in both is held,
// and one listed only in before has just been released.
KeySnapshots snapshots(std::initializer_list<KeyIndex> before, std::initializer_list<KeyIndex> now) {
    KeySnapshots keys;
    for (KeyIndex k : before)
        keys.previousKeys[k] = keyDown;
    for (KeyIndex k : now)
        keys.currentKeys[k] = keyDown;
    return keys;
}

// One row for handleHostHotKeys. The two results are separate because a chord can be held without
// firing: in "paste held" both snapshots show Left Windows and V, so chordHeld is true while the
// action is none.
struct HostCase {
    const char* name;
    std::initializer_list<KeyIndex> before, now;
    // Expected chordHeld. It depends on the keys down now, whether or not one of them is new.
    bool held;
    HostHotKeyAction action;
};

// The held rows show that an action fires on a key's edge and does not repeat. For the screenshot
// that edge must be Print Screen's: going from Print Screen to Shift with Print Screen holds the
// chord but fires nothing. The modifier need not have been down earlier, since Left Windows and F
// arriving in one snapshot still toggle full screen. Left Windows with M reports no chord here,
// which leaves that pair to decideGuestKeys.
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
    {"paste", {leftWindowsKey}, {leftWindowsKey, vKey}, true, HostHotKeyAction::paste},
    {"paste held", {leftWindowsKey, vKey}, {leftWindowsKey, vKey}, true, HostHotKeyAction::none},
    {"break in", {leftWindowsKey}, {leftWindowsKey, dKey}, true, HostHotKeyAction::breakIn},
    {"break in held", {leftWindowsKey, dKey}, {leftWindowsKey, dKey}, true, HostHotKeyAction::none},
    {"F wins over C", {leftWindowsKey, cKey}, {leftWindowsKey, fKey, cKey}, true, HostHotKeyAction::toggleFullScreen},
    {"Left Windows alone", {}, {leftWindowsKey}, false, HostHotKeyAction::none},
    {"Left Windows + M is the frame loop's", {}, {leftWindowsKey, mKey}, false, HostHotKeyAction::none},
    {"F without Left Windows", {}, {fKey}, false, HostHotKeyAction::none},
    {"pause", {leftWindowsKey}, {leftWindowsKey, pKey}, true, HostHotKeyAction::togglePause},
    {"pause held", {leftWindowsKey, pKey}, {leftWindowsKey, pKey}, true, HostHotKeyAction::none},
    {"fast-forward toggle", {leftWindowsKey}, {leftWindowsKey, tabKey}, true, HostHotKeyAction::toggleFastForward},
    {"quick save", {leftWindowsKey}, {leftWindowsKey, sKey}, true, HostHotKeyAction::saveQuickState},
    {"quick load", {}, {leftWindowsKey, lKey}, true, HostHotKeyAction::loadQuickState},
    {"P, Tab, S and L alone are the machine's", {}, {pKey, tabKey, sKey, lKey}, false, HostHotKeyAction::none},
    {"the fast-forward key is no chord", {}, {graveKey}, false, HostHotKeyAction::none},
    {"scaling rule", {leftWindowsKey}, {leftWindowsKey, zKey}, true, HostHotKeyAction::nextScaleRule},
    {"scaling rule held", {leftWindowsKey, zKey}, {leftWindowsKey, zKey}, true, HostHotKeyAction::none},
    {"help", {leftWindowsKey}, {leftWindowsKey, hKey}, true, HostHotKeyAction::toggleHelp},
    {"help held", {leftWindowsKey, hKey}, {leftWindowsKey, hKey}, true, HostHotKeyAction::none},
    {"Z and H alone are the machine's", {}, {zKey, hKey}, false, HostHotKeyAction::none},
};

TEST(HostKeys, HostHotKeys) {
    for (const HostCase& c : hostCases) {
        SCOPED_TRACE(c.name);
        // The snapshots are built anew for each row, so no row depends on the one before it and
        // rows can be added or reordered freely.
        HostHotKeyDecision d = handleHostHotKeys(snapshots(c.before, c.now));
        EXPECT_EQ(d.chordHeld, c.held);
        EXPECT_EQ(d.action, c.action);
    }
}

TEST(HostKeys, FastForwardWhileTheKeyLeftOf1IsHeld) {
    EXPECT_TRUE(fastForwardHeld(snapshots({}, {graveKey})));
    // This is a level, not an edge: the key is down in both snapshots and another key has just
    // been pressed, yet fast-forward goes on. The next check shows that it ends in the first
    // snapshot without the key.
    EXPECT_TRUE(fastForwardHeld(snapshots({graveKey}, {graveKey, 0x1E})));
    EXPECT_FALSE(fastForwardHeld(snapshots({graveKey}, {})));
    EXPECT_FALSE(fastForwardHeld(snapshots({}, {leftWindowsKey, tabKey}))) << "the toggle is the window's";
}

struct GuestCase {
    const char* name;
    std::initializer_list<KeyIndex> before, now;
    // Whether the mouse is trapped at the time. The same fresh press of Left Windows and M gives
    // untrapMouse when this is true and holdMouseChord when it is false.
    bool trapped;
    GuestKeyAction action;
};

// The reset needs both Ctrl keys down and at least one of them new, so holding the pair falls back
// to scanKeyMatrix instead of resetting again. The last row fixes the priority: with all four keys
// new, the mouse chord is chosen and the reset is not.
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
    // A key that is down in both snapshots must not count again, or one long press would step once
    // per frame.
    EXPECT_FALSE(frameDelayKeys(snapshots({pageUpKey}, {pageUpKey})).pageUp);
    EXPECT_TRUE(frameDelayKeys(snapshots({}, {pageDownKey})).pageDown);
    EXPECT_FALSE(frameDelayKeys(snapshots({}, {0x51})).pageDown) << "keypad 3 is not Page Down";
}

// The latch, as a script of host key events and the snapshots they give.
// "+A" presses A, "-A" releases it, "|" takes a snapshot; after the script
// snapshots are taken until nothing waits. Each snapshot is written as the
// keys it shows down. Keys: A, B, S (Left Shift), P (Print Screen).
KeyIndex scriptKey(char name) {
    // Any name other than A, B or S gives Print Screen, so a script has to keep to the four
    // letters.
    switch (name) {
    case 'A':
        return 0x1E;
    case 'B':
        return 0x30;
    case 'S':
        return leftShiftKey;
    default:
        return printScreenKey;
    }
}

// The letters come out in the fixed order A, B, S, P, not in the order of the presses. A row that
// presses P and then S therefore still expects "SP" for its second snapshot.
std::string shown(const KeySnapshots& keys) {
    std::string text;
    for (char name : std::string("ABSP"))
        if (isKeyDown(keys, scriptKey(name)))
            text += name;
    return text;
}

// Works on the caller's keys, so the caller chooses the keyboard capture before the script runs.
std::vector<std::string> latchedSnapshots(KeySnapshots& keys, const std::string& script) {
    std::vector<std::string> snapshots;
    auto snapshot = [&] {
        // The roll comes first, as in a frame: it keeps the last snapshot as the previous one
        // before a new one is taken.
        rollKeySnapshots(keys);
        takeKeySnapshot(keys);
        snapshots.push_back(shown(keys));
    };
    // Blanks match neither test below and are skipped. A sign must have its key letter directly
    // after it, because the letter is read at i + 1 and then stepped over.
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '|')
            snapshot();
        if (script[i] == '+' || script[i] == '-') {
            recordKey(keys, scriptKey(script[i + 1]), script[i] == '+');
            ++i;
        }
    }
    // The bound turns a latch that never settles into a failed comparison instead of an endless
    // loop. If nothing waits after the script, no snapshot is added, so a row can end on its last
    // '|'.
    for (int guard = 0; guard < 100 && !keyChangesSettled(keys); ++guard)
        snapshot();
    return snapshots;
}

TEST(HostKeys, TheLatchKeepsEveryPressInOrder) {
    struct Row {
        const char* name;
        const char* script;
        std::vector<std::string> snapshots;
    };
    // The rows follow from three rules: a snapshot shows at most one new press, a press is shown
    // before its own release, and releases may share a snapshot. For "+A +B -A -B" the first
    // snapshot takes A alone; the second takes B's press together with A's release and gives "B";
    // B's release has to wait for the third, which is empty.
    const Row rows[] = {
        {"a tap between two snapshots", "+A -A", {"A", ""}},
        {"two keys typed between two snapshots", "+A -A +B -B", {"A", "B", ""}},
        {"one key typed twice", "+A -A +A -A", {"A", "", "A", ""}},
        {"rollover: the second press waits for a snapshot of its own", "+A +B -A -B", {"A", "B", ""}},
        {"a chord pressed at once comes in its order", "+S +P", {"S", "SP"}},
        {"a chord pressed the other way round", "+P +S", {"P", "SP"}},
        {"a release and the next press share a snapshot", "+A | -A +B", {"A", "B"}},
        {"a chord released at once", "+A | +B | -A -B", {"A", "AB", ""}},
        {"auto-repeat adds nothing", "+A +A +A | -A -A", {"A", ""}},
        {"changes between snapshots that were seen", "+A | | -A | +B", {"A", "A", "", "B"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KeySnapshots keys;
        // A snapshot taken without the capture shows no keys down, so this must be set before the
        // script runs.
        keys.keyboardCaptured = true;
        EXPECT_EQ(latchedSnapshots(keys, row.script), row.snapshots);
    }
}

// A key goes down in exactly the snapshot that shows its press, so a host
// hot-key fires once for each tap.
TEST(HostKeys, EveryTapIsNewlyPressedOnce) {
    KeySnapshots keys;
    keys.keyboardCaptured = true;
    int presses = 0;
    for (int tap = 0; tap < 3; ++tap) {
        // All three taps are recorded before the first snapshot, so six changes wait and the latch
        // has to spread them out.
        recordKey(keys, pageUpKey, true);
        recordKey(keys, pageUpKey, false);
    }
    // Down and up alternate, so the six changes take six frames. The other four frames must add no
    // press.
    for (int frame = 0; frame < 10; ++frame) {
        rollKeySnapshots(keys);
        takeKeySnapshot(keys);
        presses += frameDelayKeys(keys).pageUp;
    }
    EXPECT_EQ(presses, 3);
}

// More changes than may wait are settled: the next snapshot shows the keys
// as they are, and nothing waits any more.
TEST(HostKeys, TooManyWaitingChangesAreSettled) {
    KeySnapshots keys;
    keys.keyboardCaptured = true;
    // With an even limit this fills the queue exactly, half presses and half releases, and the
    // press of 0x30 after it is the one change too many.
    for (size_t i = 0; i < maximumPendingKeyChanges / 2; ++i) {
        recordKey(keys, 0x1E, true);
        recordKey(keys, 0x1E, false);
    }
    recordKey(keys, 0x30, true);
    EXPECT_TRUE(keyChangesSettled(keys));
    // No roll is needed, as only the current keys are checked. The waiting taps of 0x1E are not
    // played back: the snapshot goes straight to the final state, with 0x1E up and 0x30 down.
    takeKeySnapshot(keys);
    EXPECT_FALSE(isKeyDown(keys, 0x1E));
    EXPECT_TRUE(isKeyDown(keys, 0x30));
}

// recordKeysHeld: releases first, then the presses in the order given.
TEST(HostKeys, HoldingASetOfKeys) {
    KeySnapshots keys;
    keys.keyboardCaptured = true;
    // B stands before A on purpose, so that the first snapshot, "B", proves the order of the
    // presses.
    const KeyIndex first[] = {scriptKey('B'), scriptKey('A')};
    recordKeysHeld(keys, first);
    const KeyIndex second[] = {scriptKey('S')};
    // Called before any snapshot, so the new set queues behind the first. A and B are still shown
    // down once, then their releases share a snapshot with the press of S: "B", "AB", "S".
    recordKeysHeld(keys, second);
    std::vector<std::string> snapshots;
    while (!keyChangesSettled(keys)) {
        takeKeySnapshot(keys);
        snapshots.push_back(shown(keys));
    }
    EXPECT_EQ(snapshots, (std::vector<std::string>{"B", "AB", "S"}));
}

TEST(HostKeys, SnapshotsRollAndFollowTheFocus) {
    KeySnapshots keys;
    // Recorded while the keyboard is not captured. The keys still reach liveKeys, which is why the
    // first snapshot after the capture can show them.
    recordKey(keys, 0x1E, true);
    recordKey(keys, 0x30, true);
    keys.keyboardCaptured = true;
    rollKeySnapshots(keys);
    takeKeySnapshot(keys);
    EXPECT_TRUE(isKeyNewlyPressed(keys, 0x1E));
    // This roll moves the press into previousKeys, so the key stays down but is no longer new.
    rollKeySnapshots(keys);
    takeKeySnapshot(keys);
    EXPECT_TRUE(isKeyDown(keys, 0x1E));
    EXPECT_FALSE(isKeyNewlyPressed(keys, 0x1E));
    keys.keyboardCaptured = false;
    // After the capture is lost, previousKeys still has the key down and the current snapshot does
    // not, so readers of the pair see an ordinary release.
    rollKeySnapshots(keys);
    takeKeySnapshot(keys);
    EXPECT_FALSE(isKeyDown(keys, 0x1E));
    EXPECT_TRUE(keys.previousKeys[0x1E] & keyDown);
    EXPECT_EQ(keys.liveKeys[0x1E], keyDown) << "the live state is the host's";
    EXPECT_TRUE(keyChangesSettled(keys)) << "without the focus nothing waits";
    // With the focus again the keys show as the host last had them.
    keys.keyboardCaptured = true;
    rollKeySnapshots(keys);
    takeKeySnapshot(keys);
    EXPECT_TRUE(isKeyDown(keys, 0x1E));
    EXPECT_TRUE(isKeyDown(keys, 0x30));
}

} // namespace

} // namespace korvalith
