#include "host/window_manager.h"

#ifdef KORVALITH_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace korvalith {

#ifdef KORVALITH_HAVE_X11

// The announcing window must exist and carry the same property pointing at
// itself; a stale property left by a window manager that has gone does not.
static bool announcedWindow(Display* display, Window on, Atom check, Window& announced) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display, on, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
    const bool found = status == Success && type == XA_WINDOW && format == 32 && count == 1 && data;
    if (found)
        announced = *reinterpret_cast<Window*>(data);
    if (data)
        XFree(data);
    return found;
}

static int ignoreXError(Display*, XErrorEvent*) { return 0; }

bool x11WindowManagerRunning() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    bool running = false;
    Window announced = None, itself = None;
    if (check != None && announcedWindow(display, DefaultRootWindow(display), check, announced)) {
        // A stale window id raises BadWindow; that answer is "no".
        int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(ignoreXError);
        running = announcedWindow(display, announced, check, itself) && itself == announced;
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    XCloseDisplay(display);
    return running;
}

#else

bool x11WindowManagerRunning() { return false; }

#endif

} // namespace korvalith
