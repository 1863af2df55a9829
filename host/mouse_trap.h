// The host side of the mouse trap: a left click in the window gives the
// mouse to the emulated machine, a focus loss suspends the trap until the
// focus returns. `MouseState` holds what the machine is handed (the trap
// flag, the motion sums, the buttons); the shell adds the click in progress
// and whether the cursor is held right now, which it turns into SDL's
// relative mouse mode. The host's frame releases the trap (middle button,
// Left Windows + M) and keeps the title.
#pragma once

#include <cstdint>

#include "host/host_input.h"

namespace korvalith {

// Button-change flags of one mouse packet: down and up for left, right and
// middle. Buttons 4 and 5 have no flags here and are ignored.
constexpr std::uint8_t mouseLeftDown = mouseLeftButton;
constexpr std::uint8_t mouseLeftUp = 0x02;
constexpr std::uint8_t mouseRightDown = mouseRightButton;
constexpr std::uint8_t mouseRightUp = 0x08;
constexpr std::uint8_t mouseMiddleDown = 0x10;
constexpr std::uint8_t mouseMiddleUp = 0x20;

struct MouseTrap {
    bool leftClickStarted = false; // a left press in the client area awaits its release
    bool cursorHeld = false;       // the cursor is hidden and held right now
};

// One mouse packet: relative motion (x right, y down) and button flags.
// Motion counts whether or not the mouse is trapped; the sums restart at
// each hold, so motion from before a trap never reaches the machine.
void takeMousePacket(MouseState& mouse, std::int32_t dx, std::int32_t dy, std::uint8_t buttonFlags);

// A left press inside the client area. Ignored while the cursor is held:
// the host's clicks then belong to the machine.
void mouseLeftPressed(MouseTrap& trap);

// A left release inside the client area, after its packet was taken: traps
// the mouse when armed and the press began inside. The click that traps is
// not a click for the machine. Ignored while the cursor is held.
void mouseLeftReleased(MouseTrap& trap, MouseState& mouse);

// Brings `cursorHeld` in line with the trap and the keyboard focus; the
// sums and their taken parts restart when the cursor is taken. True when
// `cursorHeld` changed, so the shell knows to switch its mouse mode.
bool syncCursorHold(MouseTrap& trap, MouseState& mouse, bool keyboardCaptured);

// Whether a close request (the close box, the window manager) may end the
// program: never while the mouse is trapped, focus or not.
inline bool closeAllowed(const MouseState& mouse) { return !mouse.mouseTrapped; }

} // namespace korvalith
