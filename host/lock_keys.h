// The host's Caps, Num and Scroll Lock while the window has the focus: saved
// and switched off on focus gain, given back on focus loss. On X11 this goes
// through XKB; on Wayland, or without XKB, the host's locks are left alone.
#pragma once

#include <string>

struct SDL_Window;

namespace korvalith {

struct LockKeys {
    void* display = nullptr; // the X11 display of the window; null: locks left alone
    unsigned numLockMask = 0;
    unsigned long scrollLockAtom = 0;
    bool captured = false;
    // The host's toggles when the focus was gained: Num, Caps, Scroll.
    bool hostNum = false, hostCaps = false, hostScroll = false;
};

// Finds the window's X11 display and XKB. Returns a note for the console
// when the locks cannot be handled (empty when they can).
std::string initLockKeys(LockKeys& locks, SDL_Window* window);

// Focus gained: save the host's toggles and switch them all off.
void captureLocks(LockKeys& locks);

// A lock key pressed inside the window still toggles the X server's state:
// switch it off again.
void switchLocksOff(LockKeys& locks);

// Focus lost (or the program ends): give the host its toggles back.
void releaseLocks(LockKeys& locks);

} // namespace korvalith
