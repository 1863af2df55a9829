#include "host/lock_keys.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(KORVALITH_HAVE_X11) && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#define KORVALITH_XKB 1
#endif

namespace korvalith {

#ifdef KORVALITH_XKB

static Display* displayOf(const LockKeys& locks) { return static_cast<Display*>(locks.display); }

std::string initLockKeys(LockKeys& locks, SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return "Lock keys: not an X11 display, the host's locks are left alone\n";
    Display* display = info.info.x11.display;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor))
        return "Lock keys: no XKB on this display, the host's locks are left alone\n";
    locks.display = display;
    locks.numLockMask = XkbKeysymToModifiers(display, XK_Num_Lock);
    locks.scrollLockAtom = XInternAtom(display, "Scroll Lock", False);
    return {};
}

static void readLocks(const LockKeys& locks, bool& num, bool& caps, bool& scroll) {
    XkbStateRec state;
    XkbGetState(displayOf(locks), XkbUseCoreKbd, &state);
    num = locks.numLockMask && (state.locked_mods & locks.numLockMask);
    caps = state.locked_mods & LockMask;
    Bool on = False;
    scroll = XkbGetNamedIndicator(displayOf(locks), locks.scrollLockAtom, nullptr, &on, nullptr, nullptr) && on;
}

static void writeLocks(const LockKeys& locks, bool num, bool caps, bool scroll) {
    const unsigned mask = LockMask | locks.numLockMask;
    const unsigned values = (caps ? LockMask : 0) | (num ? locks.numLockMask : 0);
    XkbLockModifiers(displayOf(locks), XkbUseCoreKbd, mask, values);
    // Scroll Lock is no modifier on most layouts: only its light is ours.
    XkbSetNamedIndicator(displayOf(locks), locks.scrollLockAtom, True, scroll ? True : False, False, nullptr);
    XFlush(displayOf(locks));
}

void captureLocks(LockKeys& locks) {
    if (!locks.display || locks.captured)
        return;
    readLocks(locks, locks.hostNum, locks.hostCaps, locks.hostScroll);
    locks.captured = true;
    writeLocks(locks, false, false, false);
}

void switchLocksOff(LockKeys& locks) {
    if (!locks.display || !locks.captured)
        return;
    writeLocks(locks, false, false, false);
}

void releaseLocks(LockKeys& locks) {
    if (!locks.display || !locks.captured)
        return;
    writeLocks(locks, locks.hostNum, locks.hostCaps, locks.hostScroll);
    locks.captured = false;
}

#else

std::string initLockKeys(LockKeys&, SDL_Window*) {
    return "Lock keys: built without X11, the host's locks are left alone\n";
}
void captureLocks(LockKeys&) {}
void switchLocksOff(LockKeys&) {}
void releaseLocks(LockKeys&) {}

#endif

} // namespace korvalith
