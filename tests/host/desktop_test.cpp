// The desktop decisions: which video drivers are a display, and when a fatal
// error may wait in a message box.
#include <gtest/gtest.h>

#include "host/desktop.h"

namespace korvalith {

// A driver that shows a picture counts even when another was requested, while offscreen and dummy
// count when the request names that same driver. An empty driver name is no display.
TEST(Desktop, DriversThatShowNothingCountOnlyWhenAskedFor) {
    struct Case {
        const char* driver;
        const char* requested;
        bool usable;
    };
    const Case cases[] = {
        {"x11", nullptr, true},        {"wayland", nullptr, true},       {"KMSDRM", nullptr, true},
        {"x11", "wayland", true},      // SDL may pass over a request it cannot meet
        {"offscreen", nullptr, false}, // SDL's fallback when DISPLAY is unset
        {"dummy", nullptr, false},     {"evdev", nullptr, false},        {"offscreen", "x11", false},
        {"dummy", "dummy", true},      {"offscreen", "offscreen", true}, {"", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(displayDriverUsable(c.driver, c.requested), c.usable)
            << c.driver << " asked " << (c.requested ? c.requested : "(none)");
}

// On X11 the box also needs a window manager; on Wayland it does not. Either variable, for no
// boxes or for CI, forbids the box on a desktop that would otherwise allow it.
TEST(Desktop, AFatalBoxWaitsOnlyOnAnAttendedDesktop) {
    struct Case {
        const char* name;
        bool noBox, ci;
        const char* driver;
        bool windowManager;
        bool allowed;
    };
    // The last three rows keep the window manager flag true, so the refusal comes from the driver
    // name.
    const Case cases[] = {
        {"X11 desktop", false, false, "x11", true, true},
        {"bare X server, as Xvfb", false, false, "x11", false, false},
        {"Wayland desktop", false, false, "wayland", false, true},
        {"boxes switched off", true, false, "x11", true, false},
        {"CI", false, true, "wayland", true, false},
        {"video never started", false, false, "", true, false},
        {"dummy driver", false, false, "dummy", true, false},
        {"offscreen driver", false, false, "offscreen", true, false},
    };
    for (const Case& c : cases) {
        // Fresh facts for each row keep one case's flags from leaking into the next.
        MessageBoxFacts facts;
        facts.noBoxVariableSet = c.noBox;
        facts.ciVariableSet = c.ci;
        facts.videoDriver = c.driver;
        facts.windowManagerRunning = c.windowManager;
        EXPECT_EQ(messageBoxAllowed(facts), c.allowed) << c.name;
    }
}

} // namespace korvalith
