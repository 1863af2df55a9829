// What the program may expect of the desktop it runs on: whether the video
// driver SDL chose is a real display, and whether a fatal error may wait in
// a message box for a click. Plain decisions; the SDL shell gathers the facts.
#pragma once

#include <string>

namespace korvalith {

// Set this variable (to anything) to keep fatal errors off the screen: the
// text still goes to standard error.
constexpr const char* noMessageBoxVariable = "KORVALITH_NO_MESSAGEBOX";

// SDL falls back to drivers that show nothing when no display can be opened
// (no DISPLAY, no Wayland socket). A window nobody can see is no program to
// run, so those drivers count only when they were asked for by name (the
// tests ask for "dummy"). `requestedDriver` is SDL_VIDEODRIVER, or null.
bool displayDriverUsable(const std::string& driver, const char* requestedDriver);

struct MessageBoxFacts {
    bool noBoxVariableSet = false;     // noMessageBoxVariable
    bool ciVariableSet = false;        // CI: an unattended run
    std::string videoDriver;           // SDL's current driver; empty before SDL video started
    bool windowManagerRunning = false; // only asked on X11
};

// A box waits until someone clicks it. It is shown only on a desktop: a
// Wayland compositor, or an X server with a window manager. A bare X server
// (a virtual display for tests) or an unattended run gets the text on
// standard error alone, so the program never hangs on its way out.
bool messageBoxAllowed(const MessageBoxFacts& facts);

} // namespace korvalith
