// Key snapshots and the hot-key decisions of a frame.
//
//   Left Shift + Print Screen   screenshot
//   Left Windows + F / C / B    full screen, CPU mode, timing bar
//   Left Windows + V            paste the host clipboard as key presses
//   Left Windows + P            pause and resume (the window)
//   Left Windows + Tab          fast-forward on and off (the window)
//   ` (left of 1), held         fast-forward while held (the window)
//   Left Windows + S / L        save / load the quick state slot
//   Ctrl + Pause (Break)        break in: the monitor's prompt
//   Left Windows + D            the same (a desktop may take it)
//   Left Windows + M            release the trapped mouse
//   Left Ctrl + Right Ctrl      System Reset
//   Page Up / Page Down         frame delay
// A chord fires on the frame its last key goes down; while a host chord or
// Left Windows + M is held the keyboard matrix is not scanned.
#include "host/hot_keys.h"

namespace korvalith {

namespace {

bool down(const std::array<uint8_t, 256>& states, KeyIndex key) { return (states[key] & keyDown) != 0; }

// Everything waiting is handed over at once.
void settleKeyChanges(KeySnapshots& keys) {
    keys.latchedKeys = keys.liveKeys;
    keys.pendingChanges.clear();
}

} // namespace

void recordKey(KeySnapshots& keys, KeyIndex key, bool isDown) {
    if (down(keys.liveKeys, key) == isDown)
        return;
    keys.liveKeys[key] = isDown ? keyDown : 0;
    keys.pendingChanges.push_back({key, isDown});
    if (keys.pendingChanges.size() > maximumPendingKeyChanges)
        settleKeyChanges(keys);
}

void recordKeysHeld(KeySnapshots& keys, std::span<const KeyIndex> held) {
    std::array<bool, 256> wanted{};
    for (KeyIndex key : held)
        wanted[key] = true;
    for (size_t key = 0; key < wanted.size(); ++key)
        if (!wanted[key])
            recordKey(keys, KeyIndex(key), false);
    for (KeyIndex key : held)
        recordKey(keys, key, true);
}

bool keyChangesSettled(const KeySnapshots& keys) { return keys.pendingChanges.empty(); }

void rollKeySnapshots(KeySnapshots& keys) { keys.previousKeys = keys.currentKeys; }

void takeKeySnapshot(KeySnapshots& keys) {
    if (!keys.keyboardCaptured) {
        settleKeyChanges(keys);
        keys.currentKeys.fill(0);
        return;
    }
    std::array<bool, 256> changed{};
    bool pressed = false;
    while (!keys.pendingChanges.empty()) {
        const KeyChange change = keys.pendingChanges.front();
        if (changed[change.key] || (change.down && pressed))
            break; // for the next snapshot, and everything after it too
        keys.latchedKeys[change.key] = change.down ? keyDown : 0;
        changed[change.key] = true;
        pressed = pressed || change.down;
        keys.pendingChanges.pop_front();
    }
    keys.currentKeys = keys.latchedKeys;
}

bool isKeyDown(const KeySnapshots& keys, KeyIndex key) { return (keys.currentKeys[key] & keyDown) != 0; }

bool isKeyNewlyPressed(const KeySnapshots& keys, KeyIndex key) {
    return isKeyDown(keys, key) && !(keys.previousKeys[key] & keyDown);
}

namespace {

HostHotKeyDecision chord(const KeySnapshots& keys, KeyIndex lastKey, HostHotKeyAction action) {
    return {true, isKeyNewlyPressed(keys, lastKey) ? action : HostHotKeyAction::none};
}

} // namespace

HostHotKeyDecision handleHostHotKeys(const KeySnapshots& keys) {
    if (isKeyDown(keys, leftShiftKey) && isKeyDown(keys, printScreenKey))
        return chord(keys, printScreenKey, HostHotKeyAction::takeScreenshot);
    // Break, the desktops leave alone; Pause alone is the machine's key.
    if ((isKeyDown(keys, leftCtrlKey) || isKeyDown(keys, rightCtrlKey)) && isKeyDown(keys, pauseKey))
        return chord(keys, pauseKey, HostHotKeyAction::breakIn);
    if (isKeyDown(keys, leftWindowsKey)) {
        if (isKeyDown(keys, fKey))
            return chord(keys, fKey, HostHotKeyAction::toggleFullScreen);
        if (isKeyDown(keys, cKey))
            return chord(keys, cKey, HostHotKeyAction::nextCpuMode);
        if (isKeyDown(keys, bKey))
            return chord(keys, bKey, HostHotKeyAction::toggleTimingBar);
        if (isKeyDown(keys, vKey))
            return chord(keys, vKey, HostHotKeyAction::paste);
        if (isKeyDown(keys, pKey))
            return chord(keys, pKey, HostHotKeyAction::togglePause);
        if (isKeyDown(keys, tabKey))
            return chord(keys, tabKey, HostHotKeyAction::toggleFastForward);
        if (isKeyDown(keys, sKey))
            return chord(keys, sKey, HostHotKeyAction::saveQuickState);
        if (isKeyDown(keys, lKey))
            return chord(keys, lKey, HostHotKeyAction::loadQuickState);
        if (isKeyDown(keys, dKey))
            return chord(keys, dKey, HostHotKeyAction::breakIn);
        if (isKeyDown(keys, zKey))
            return chord(keys, zKey, HostHotKeyAction::nextScaleRule);
        if (isKeyDown(keys, hKey))
            return chord(keys, hKey, HostHotKeyAction::toggleHelp);
        if (isKeyDown(keys, backspaceKey))
            return {true, HostHotKeyAction::none}; // held, not pressed: the frame's own business
    }
    return {};
}

bool fastForwardHeld(const KeySnapshots& keys) { return isKeyDown(keys, graveKey); }

bool rewindHeld(const KeySnapshots& keys) { return isKeyDown(keys, leftWindowsKey) && isKeyDown(keys, backspaceKey); }

GuestKeyAction decideGuestKeys(const KeySnapshots& keys, bool mouseTrapped) {
    if (isKeyDown(keys, leftWindowsKey) && isKeyDown(keys, mKey))
        return isKeyNewlyPressed(keys, mKey) && mouseTrapped ? GuestKeyAction::untrapMouse
                                                             : GuestKeyAction::holdMouseChord;
    if (isKeyDown(keys, leftCtrlKey) && isKeyDown(keys, rightCtrlKey) &&
        (isKeyNewlyPressed(keys, leftCtrlKey) || isKeyNewlyPressed(keys, rightCtrlKey)))
        return GuestKeyAction::systemReset;
    return GuestKeyAction::scanKeyMatrix;
}

FrameDelayChange frameDelayKeys(const KeySnapshots& keys) {
    return {isKeyNewlyPressed(keys, pageUpKey), isKeyNewlyPressed(keys, pageDownKey)};
}

} // namespace korvalith
