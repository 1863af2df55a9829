// The mouse trap, driven by scripts of host events.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/mouse_trap.h"

namespace korvalith {

// Script words: arm (the machine shows the window), press, release (left
// button in the client area, each with its packet first), packet FLAGS
// (hex), move DX DY, focus+, focus-, untrap (the machine gives the mouse
// back: middle button or Left Windows + M).
static void runScript(MouseTrap& trap, MouseState& mouse, bool& captured, const std::string& script) {
    // Words and their operands come from the same stream, so an operand must directly follow its
    // word, separated by white space.
    std::istringstream words(script);
    std::string word;
    while (words >> word) {
        if (word == "arm")
            mouse.mouseTrapArmed = true;
        else if (word == "press") {
            takeMousePacket(mouse, 0, 0, mouseLeftDown);
            mouseLeftPressed(trap);
        } else if (word == "release") {
            takeMousePacket(mouse, 0, 0, mouseLeftUp);
            mouseLeftReleased(trap, mouse);
        } else if (word == "packet") {
            int flags = 0;
            // The number base of a stream stays set until it is changed. Without the return to
            // decimal, a later "move 50 -20" would be read as 80 and -32.
            words >> std::hex >> flags >> std::dec;
            takeMousePacket(mouse, 0, 0, static_cast<std::uint8_t>(flags));
        } else if (word == "move") {
            int dx = 0, dy = 0;
            words >> dx >> dy;
            takeMousePacket(mouse, dx, dy, 0);
        } else if (word == "focus+")
            captured = true;
        else if (word == "focus-")
            captured = false;
        else if (word == "untrap")
            mouse.mouseTrapped = false;
        else
            FAIL() << "unknown script word " << word;
        // Runs after each word, so a change of focus or trap takes effect before the next word is
        // read. An unknown word never gets here, because FAIL leaves runScript at once; the
        // calling test then goes on to its own checks.
        syncCursorHold(trap, mouse, captured);
    }
}

// A script and the state expected at its end. States passed through on the way are not checked.
struct TrapCase {
    const char* name;
    const char* script;
    // Trapped and held are separate: a trap without the focus leaves trapped true and held false.
    bool trapped;
    bool held;
    // Buttons still down at the end. Packets count without a trap too: C0 changes nothing, then 15
    // leaves 0x15.
    std::uint8_t buttons;
    std::int32_t motionX, motionY;
};

static const TrapCase trapCases[] = {
    {"a click before the machine arms the trap does not trap", "focus+ press release arm", false, false, 0, 0, 0},
    {"a release whose press began outside the window does not trap", "focus+ arm release", false, false, 0, 0, 0},
    {"the trapping click is no click for the machine", "focus+ arm press release", true, true, 0, 0, 0},
    {"motion before the trap never reaches the machine", "focus+ arm move 50 -20 press release move 3 4", true, true, 0,
     3, 4},
    {"clicks while trapped are the machine's", "focus+ arm press release press", true, true, 0x01, 0, 0},
    {"right button down then up", "focus+ arm press release packet 04 packet 08", true, true, 0, 0, 0},
    {"an up flag wins over a down flag in one packet", "focus+ arm press release packet 01 packet 03 packet 0C", true,
     true, 0, 0, 0},
    {"buttons 4 and 5 are ignored", "packet C0 packet 15", false, false, 0x15, 0, 0},
    {"the machine's untrap frees the cursor", "focus+ arm press release move 2 2 untrap", false, false, 0, 2, 2},
    {"focus loss suspends the trap, the cursor goes free", "focus+ arm press release move 5 5 focus-", true, false, 0,
     5, 5},
    {"focus gain holds again and restarts the sums", "focus+ arm press release move 5 5 focus- move 9 9 focus+", true,
     true, 0, 0, 0},
    {"a click without focus traps but does not hold the cursor", "arm press release", true, false, 0, 0, 0},
    {"the focus then holds it", "arm press release focus+ move 1 -1", true, true, 0, 1, -1},
};

TEST(MouseTrap, Scripts) {
    for (const TrapCase& row : trapCases) {
        // Fresh state for each row, so no button, sum or trap carries over from the script before.
        MouseTrap trap;
        MouseState mouse;
        bool captured = false;
        runScript(trap, mouse, captured, row.script);
        EXPECT_EQ(mouse.mouseTrapped, row.trapped) << row.name;
        EXPECT_EQ(trap.cursorHeld, row.held) << row.name;
        EXPECT_EQ(mouse.mouseButtons, row.buttons) << row.name;
        // The sums start again when the hold begins. In the focus gain row, 5 and then 9 are moved
        // on each axis, yet both sums end at 0.
        EXPECT_EQ(mouse.mouseSumX, row.motionX) << row.name;
        EXPECT_EQ(mouse.mouseSumY, row.motionY) << row.name;
    }
}

// The result tells whether this call changed the hold, not whether the cursor is held, so a second
// call with the same input must give false.
TEST(MouseTrap, SyncReportsOnlyChanges) {
    MouseTrap trap;
    MouseState mouse;
    mouse.mouseTrapArmed = true;
    // Armed and focused, but not yet clicked: nothing is held, so there is no change to report.
    EXPECT_FALSE(syncCursorHold(trap, mouse, true));
    mouseLeftPressed(trap);
    mouseLeftReleased(trap, mouse);
    EXPECT_TRUE(syncCursorHold(trap, mouse, true));
    EXPECT_FALSE(syncCursorHold(trap, mouse, true));
    // Losing the focus ends the hold while the trap itself stays, and that counts as a change.
    EXPECT_TRUE(syncCursorHold(trap, mouse, false));
    EXPECT_FALSE(syncCursorHold(trap, mouse, false));
}

// Closing depends on the trap and not on the cursor hold, which has already ended when the first
// script loses the focus.
TEST(MouseTrap, TheCloseRequestIsRefusedWhileTrappedEvenWithoutFocus) {
    MouseTrap trap;
    MouseState mouse;
    // Shared by both scripts, as are trap and mouse, so the second script goes on from where the
    // first one stopped.
    bool captured = false;
    EXPECT_TRUE(closeAllowed(mouse));
    runScript(trap, mouse, captured, "focus+ arm press release focus-");
    EXPECT_FALSE(closeAllowed(mouse));
    runScript(trap, mouse, captured, "focus+ untrap");
    EXPECT_TRUE(closeAllowed(mouse));
}

} // namespace korvalith
