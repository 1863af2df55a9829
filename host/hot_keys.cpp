// Key snapshots and the hot-key decisions of a frame.
//
//   Left Shift + Print Screen   screenshot
//   Left Windows + F / C / B    full screen, CPU mode, timing bar
//   Left Windows + D            break in: the monitor's prompt
//   Left Windows + M            release the trapped mouse
//   Left Ctrl + Right Ctrl      System Reset
//   Page Up / Page Down         frame delay
// A chord fires on the frame its last key goes down; while a host chord or
// Left Windows + M is held the keyboard matrix is not scanned.
#include "host/hot_keys.h"

namespace korvalith {

void rollKeySnapshots(KeySnapshots& keys) { keys.previousKeys = keys.currentKeys; }

void takeKeySnapshot(KeySnapshots& keys) {
    if (keys.keyboardCaptured)
        keys.currentKeys = keys.liveKeys;
    else
        keys.currentKeys.fill(0);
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
    if (isKeyDown(keys, leftWindowsKey)) {
        if (isKeyDown(keys, fKey))
            return chord(keys, fKey, HostHotKeyAction::toggleFullScreen);
        if (isKeyDown(keys, cKey))
            return chord(keys, cKey, HostHotKeyAction::nextCpuMode);
        if (isKeyDown(keys, bKey))
            return chord(keys, bKey, HostHotKeyAction::toggleTimingBar);
        if (isKeyDown(keys, dKey))
            return chord(keys, dKey, HostHotKeyAction::breakIn);
    }
    return {};
}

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
