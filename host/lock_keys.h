// The host's Caps, Num and Scroll Lock while the window has the focus: saved
// and switched off on focus gain, given back on focus loss. On X11 this goes
// through XKB; on Wayland, or without XKB, the host's locks are left alone.
//
// Xlib may end the program from inside itself: on a lost connection (the
// server gone, or the client killed), and by default on any protocol error.
// Once the locks are handled, handlers of ours stand before Xlib's and give
// the locks back through a connection of their own first. Xlib's handlers
// take no user data, so the locks they guard are the one process-wide
// record here; `releaseLockGuards` ends the guard.
#pragma once

#include <string>

struct SDL_Window;

namespace korvalith {

struct LockKeys {
    void* display = nullptr; // the X11 display of the window; null: locks left alone
    std::string displayName; // for a connection of the error handlers' own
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

// The X error handlers of above, for these locks, until released.
void guardLocksOnXErrors(LockKeys& locks);
void releaseLockGuards();

} // namespace korvalith
