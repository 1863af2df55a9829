/*
 * Decides from driver names and environment facts whether a display driver will do and whether a
 * message box may open.
 */
#include "host/desktop.h"

namespace korvalith {

static bool showsNothing(const std::string& driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

bool displayDriverUsable(const std::string& driver, const char* requestedDriver) {
    if (driver.empty())
        return false;
    if (!showsNothing(driver))
        return true;
    // A driver that shows nothing is accepted only when it was requested by name.
    return requestedDriver && driver == requestedDriver;
}

bool messageBoxAllowed(const MessageBoxFacts& facts) {
    if (facts.noBoxVariableSet || facts.ciVariableSet)
        return false;
    if (facts.videoDriver == "wayland")
        return true;
    if (facts.videoDriver == "x11")
        return facts.windowManagerRunning;
    return false;
}

} // namespace korvalith
