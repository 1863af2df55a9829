// The mouse trap, driven by scripts of host events.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/mouse_trap.h"

// Script words: arm, press, release (left button in the client area, each
// with its packet first), packet FLAGS (hex), move DX DY, focus+, focus-,
// frame (the per-frame middle-button check), lwin+m.
static void runScript(MouseTrap& trap, bool& captured, const std::string& script) {
    std::istringstream words(script);
    std::string word;
    while (words >> word) {
        if (word == "arm") trap.mouseTrapArmed = true;
        else if (word == "press") {
            takeMousePacket(trap, 0, 0, mouseLeftDown);
            mouseLeftPressed(trap);
        } else if (word == "release") {
            takeMousePacket(trap, 0, 0, mouseLeftUp);
            mouseLeftReleased(trap);
        } else if (word == "packet") {
            int flags = 0;
            words >> std::hex >> flags >> std::dec;
            takeMousePacket(trap, 0, 0, static_cast<std::uint8_t>(flags));
        } else if (word == "move") {
            int dx = 0, dy = 0;
            words >> dx >> dy;
            takeMousePacket(trap, dx, dy, 0);
        } else if (word == "focus+") captured = true;
        else if (word == "focus-") captured = false;
        else if (word == "frame") checkMiddleButton(trap);
        else if (word == "lwin+m") untrapMouse(trap);
        else FAIL() << "unknown script word " << word;
        syncCursorHold(trap, captured);
    }
}

struct TrapCase {
    const char* name;
    const char* script;
    bool trapped;
    bool held;
    std::uint8_t buttons;
    std::int32_t motionX, motionY;
};

static const TrapCase trapCases[] = {
    {"a click before the machine arms the trap does not trap", "focus+ press release arm", false, false, 0, 0, 0},
    {"a release whose press began outside the window does not trap", "focus+ arm release", false, false, 0, 0, 0},
    {"the trapping click is no click for the machine", "focus+ arm press release", true, true, 0, 0, 0},
    {"motion before the trap never reaches the machine", "focus+ arm move 50 -20 press release move 3 4", true,
     true, 0, 3, 4},
    {"clicks while trapped are the machine's", "focus+ arm press release press", true, true, 0x01, 0, 0},
    {"right button down then up", "focus+ arm press release packet 04 packet 08", true, true, 0, 0, 0},
    {"an up flag wins over a down flag in one packet", "focus+ arm press release packet 03 packet 0C", true, true,
     0, 0, 0},
    {"buttons 4 and 5 are ignored", "packet C0 packet 15", false, false, 0x15, 0, 0},
    {"the middle button releases at the next frame", "focus+ arm press release packet 10 frame", false, false, 0x10,
     0, 0},
    {"motion after the middle press keeps the trap", "focus+ arm press release packet 10 move 1 0 frame", true, true,
     0x10, 1, 0},
    {"Left Windows + M releases", "focus+ arm press release lwin+m", false, false, 0, 0, 0},
    {"focus loss suspends the trap, the cursor goes free", "focus+ arm press release move 5 5 focus-", true, false,
     0, 5, 5},
    {"focus gain holds again and restarts the sums", "focus+ arm press release move 5 5 focus- move 9 9 focus+", true,
     true, 0, 0, 0},
    {"a click without focus does not hold the cursor", "arm press release", true, false, 0, 0, 0},
};

TEST(MouseTrap, Scripts) {
    for (const TrapCase& row : trapCases) {
        MouseTrap trap;
        bool captured = false;
        runScript(trap, captured, row.script);
        EXPECT_EQ(trap.mouseTrapped, row.trapped) << row.name;
        EXPECT_EQ(trap.cursorHeld, row.held) << row.name;
        EXPECT_EQ(trap.mouseButtons, row.buttons) << row.name;
        EXPECT_EQ(unreportedMotionX(trap), row.motionX) << row.name;
        EXPECT_EQ(unreportedMotionY(trap), row.motionY) << row.name;
    }
}

TEST(MouseTrap, TakenMotionIsNotReportedTwice) {
    MouseTrap trap;
    bool captured = false;
    runScript(trap, captured, "focus+ arm press release move 10 -6");
    trap.mouseTakenX += 4;
    trap.mouseTakenY -= 6;
    EXPECT_EQ(unreportedMotionX(trap), 6);
    EXPECT_EQ(unreportedMotionY(trap), 0);
}

TEST(MouseTrap, SyncReportsOnlyChanges) {
    MouseTrap trap;
    trap.mouseTrapArmed = true;
    EXPECT_FALSE(syncCursorHold(trap, true));
    mouseLeftPressed(trap);
    mouseLeftReleased(trap);
    EXPECT_TRUE(syncCursorHold(trap, true));
    EXPECT_FALSE(syncCursorHold(trap, true));
    EXPECT_TRUE(syncCursorHold(trap, false));
    EXPECT_FALSE(syncCursorHold(trap, false));
}

TEST(MouseTrap, TitleFollowsTheTrapAndKeepsItsSuffixAcrossFocusLoss) {
    const std::string free = "Korvalith v0.15d - \"Союз-Неон ПК-11/16\"";
    const std::string trapped = free + " - [MMB or LWin+M to untrap mouse]";
    MouseTrap trap;
    bool captured = false;
    EXPECT_EQ(mouseTrapTitleUpdate(trap), "");
    runScript(trap, captured, "focus+ arm press release");
    EXPECT_EQ(mouseTrapTitleUpdate(trap), trapped);
    EXPECT_EQ(mouseTrapTitleUpdate(trap), "");
    runScript(trap, captured, "focus- focus+");
    EXPECT_EQ(mouseTrapTitleUpdate(trap), "");
    runScript(trap, captured, "lwin+m");
    EXPECT_EQ(mouseTrapTitleUpdate(trap), free);
}

TEST(MouseTrap, TheCloseRequestIsRefusedWhileTrappedEvenWithoutFocus) {
    MouseTrap trap;
    bool captured = false;
    EXPECT_TRUE(closeAllowed(trap));
    runScript(trap, captured, "focus+ arm press release focus-");
    EXPECT_FALSE(closeAllowed(trap));
    runScript(trap, captured, "focus+ packet 10 frame");
    EXPECT_TRUE(closeAllowed(trap));
}
