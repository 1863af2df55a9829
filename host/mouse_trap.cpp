/*
 * Turns clicks and motion packets into the trap state held in MouseTrap and MouseState. Packets
 * update the sums and buttons at any time; when armed, a press followed by a release sets
 * mouseTrapped, and syncCursorHold combines that flag with the keyboard focus into cursorHeld.
 * While cursorHeld is set, both click handlers return early.
 */
#include "host/mouse_trap.h"

namespace korvalith {

// Also masks the up flags once they are shifted right by one: middle up 0x20 becomes 0x10, the
// middle down bit to clear.
static constexpr std::uint8_t mouseDownFlags = mouseLeftDown | mouseRightDown | mouseMiddleDown;

void takeMousePacket(MouseState& mouse, std::int32_t dx, std::int32_t dy, std::uint8_t buttonFlags) {
    // Unsigned sums: a long drag wraps instead of overflowing.
    mouse.mouseSumX =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(mouse.mouseSumX) + static_cast<std::uint32_t>(dx));
    mouse.mouseSumY =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(mouse.mouseSumY) + static_cast<std::uint32_t>(dy));
    mouse.lastRawButtonFlags = buttonFlags;
    // An up flag wins over a down flag of the same button in one packet.
    mouse.mouseButtons = static_cast<std::uint8_t>((mouse.mouseButtons | (buttonFlags & mouseDownFlags)) &
                                                   ~((buttonFlags >> 1) & mouseDownFlags));
}

void mouseLeftPressed(MouseTrap& trap) {
    if (trap.cursorHeld)
        return;
    trap.leftClickStarted = true;
}

void mouseLeftReleased(MouseTrap& trap, MouseState& mouse) {
    if (trap.cursorHeld)
        return;
    if (mouse.mouseTrapArmed && trap.leftClickStarted) {
        mouse.mouseTrapped = true;
        mouse.mouseButtons = 0;
    }
    // Cleared even when nothing was trapped, so each trap needs a fresh press.
    trap.leftClickStarted = false;
}

bool syncCursorHold(MouseTrap& trap, MouseState& mouse, bool keyboardCaptured) {
    const bool wanted = mouse.mouseTrapped && keyboardCaptured;
    if (wanted == trap.cursorHeld)
        return false;
    trap.cursorHeld = wanted;
    if (wanted)
        restartMouseSums(mouse);
    return true;
}

} // namespace korvalith
