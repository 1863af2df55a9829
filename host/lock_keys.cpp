/*
 * Reads and writes the X server's lock state through XKB, using the window's connection in normal
 * running and a short-lived second one inside Xlib's error handlers. initLockKeys has to succeed
 * first: it fills in the display pointer, and while that is null the capture, switch-off, release
 * and guard calls return at once. The captured flag ties both paths together, since it says
 * whether the saved toggles are still owed to the host. Without X11 the same functions exist as
 * empty stubs, so callers need no conditions of their own.
 */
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

namespace {

// What Xlib's handlers need to reach; see the header.
struct LockGuard {
    LockKeys* locks = nullptr;
    XErrorHandler previousError = nullptr;
    XIOErrorHandler previousIoError = nullptr;
};
LockGuard lockGuard;

// Writes the toggles through a connection opened for it: the window's own
// may be dead, or inside an error handler, where it must not be used.
bool writeLocksAfresh(const std::string& displayName, bool num, bool caps, bool scroll) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display)
        return false;
    const unsigned numMask = XkbKeysymToModifiers(display, XK_Num_Lock);
    // The mask names both locks and the values say which stay on. With Num Lock on Mod2 (16) and
    // only Caps Lock (2) wanted, mask 18 and values 2 lock Caps, unlock Num and leave other
    // modifiers as they are.
    const unsigned values = (caps ? LockMask : 0) | (num ? numMask : 0);
    XkbLockModifiers(display, XkbUseCoreKbd, LockMask | numMask, values);
    XkbSetNamedIndicator(display, XInternAtom(display, "Scroll Lock", False), True, scroll ? True : False, False,
                         nullptr);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

// True only if this call restored the toggles. Clearing the flag afterwards keeps a later handler
// or releaseLocks from writing them a second time.
bool giveLocksBack() {
    LockKeys* locks = lockGuard.locks;
    if (!locks || !locks->captured)
        return false;
    if (!writeLocksAfresh(locks->displayName, locks->hostNum, locks->hostCaps, locks->hostScroll))
        return false;
    locks->captured = false;
    return true;
}

// The previous handler may end the program and not return, so the locks are given back before it
// is called. They are taken again only if this call gave them back; an error without the focus
// leaves the host's toggles alone.
int lockGuardError(Display* display, XErrorEvent* event) {
    const bool givenBack = giveLocksBack();
    const int result = lockGuard.previousError ? lockGuard.previousError(display, event) : 0;
    // The error was not the end after all: the window still has the keys.
    if (givenBack && lockGuard.locks && writeLocksAfresh(lockGuard.locks->displayName, false, false, false))
        lockGuard.locks->captured = true;
    return result;
}

int lockGuardIoError(Display* display) {
    giveLocksBack();
    return lockGuard.previousIoError ? lockGuard.previousIoError(display) : 0;
}

} // namespace

std::string initLockKeys(LockKeys& locks, SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL checks this version field to know the structure's layout, so it is set before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return "Lock keys: not an X11 display, the host's locks are left alone\n";
    Display* display = info.info.x11.display;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &event, &error, &major, &minor))
        return "Lock keys: no XKB on this display, the host's locks are left alone\n";
    // Stored only after both checks have passed, so a failed start leaves the pointer null.
    locks.display = display;
    locks.displayName = DisplayString(display);
    locks.numLockMask = XkbKeysymToModifiers(display, XK_Num_Lock);
    locks.scrollLockAtom = XInternAtom(display, "Scroll Lock", False);
    return {};
}

static void readLocks(const LockKeys& locks, bool& num, bool& caps, bool& scroll) {
    XkbStateRec state;
    XkbGetState(displayOf(locks), XkbUseCoreKbd, &state);
    // A mask of 0 means no modifier carries Num Lock, and it then reads as off.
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
    // Saving comes before switching off, and the captured test above stops a repeated focus gain
    // from overwriting the saved toggles with the switched-off state.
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

void guardLocksOnXErrors(LockKeys& locks) {
    if (!locks.display || lockGuard.locks)
        return;
    // Only a pointer is kept, so the record must outlive the guard. A second call is turned away
    // above, otherwise our own handlers would be saved as the previous ones and call themselves
    // without end.
    lockGuard.locks = &locks;
    lockGuard.previousError = XSetErrorHandler(lockGuardError);
    lockGuard.previousIoError = XSetIOErrorHandler(lockGuardIoError);
}

void releaseLockGuards() {
    if (!lockGuard.locks)
        return;
    XSetErrorHandler(lockGuard.previousError);
    XSetIOErrorHandler(lockGuard.previousIoError);
    lockGuard = {};
}

#else

std::string initLockKeys(LockKeys&, SDL_Window*) {
    return "Lock keys: built without X11, the host's locks are left alone\n";
}
void captureLocks(LockKeys&) {}
void switchLocksOff(LockKeys&) {}
void releaseLocks(LockKeys&) {}
void guardLocksOnXErrors(LockKeys&) {}
void releaseLockGuards() {}

#endif

} // namespace korvalith
