#include "host/mouse_trap.h"

#include "host/window_title.h"

static constexpr std::uint8_t mouseDownFlags = mouseLeftDown | mouseRightDown | mouseMiddleDown;

void takeMousePacket(MouseTrap& trap, std::int32_t dx, std::int32_t dy, std::uint8_t buttonFlags) {
    // Unsigned sums: a long drag wraps instead of overflowing.
    trap.mouseSumX = static_cast<std::int32_t>(static_cast<std::uint32_t>(trap.mouseSumX) + static_cast<std::uint32_t>(dx));
    trap.mouseSumY = static_cast<std::int32_t>(static_cast<std::uint32_t>(trap.mouseSumY) + static_cast<std::uint32_t>(dy));
    trap.lastRawButtonFlags = buttonFlags;
    // An up flag wins over a down flag of the same button in one packet.
    trap.mouseButtons = static_cast<std::uint8_t>((trap.mouseButtons | (buttonFlags & mouseDownFlags)) &
                                                  ~((buttonFlags >> 1) & mouseDownFlags));
}

// While the cursor is held the host's clicks belong to the machine: they
// neither start nor end a trap click, so the machine sees every one of them.
void mouseLeftPressed(MouseTrap& trap) {
    if (trap.cursorHeld) return;
    trap.leftClickStarted = true;
}

void mouseLeftReleased(MouseTrap& trap) {
    if (trap.cursorHeld) return;
    if (trap.mouseTrapArmed && trap.leftClickStarted) {
        trap.mouseTrapped = true;
        trap.mouseButtons = 0;
    }
    trap.leftClickStarted = false;
}

void untrapMouse(MouseTrap& trap) { trap.mouseTrapped = false; }

void checkMiddleButton(MouseTrap& trap) {
    if ((trap.lastRawButtonFlags & mouseMiddleDown) && trap.mouseTrapped) untrapMouse(trap);
}

bool syncCursorHold(MouseTrap& trap, bool keyboardCaptured) {
    const bool wanted = trap.mouseTrapped && keyboardCaptured;
    if (wanted == trap.cursorHeld) return false;
    trap.cursorHeld = wanted;
    if (wanted) {
        trap.mouseSumX = trap.mouseSumY = 0;
        trap.mouseTakenX = trap.mouseTakenY = 0;
    }
    return true;
}

std::string mouseTrapTitle(bool trapped) {
    std::string title = std::string(windowClassName) + machineTitlePart;
    if (trapped) title += trappedTitlePart;
    return title;
}

std::string mouseTrapTitleUpdate(MouseTrap& trap) {
    if (trap.mouseTrapped == trap.titleShowsTrapped) return {};
    trap.titleShowsTrapped = trap.mouseTrapped;
    return mouseTrapTitle(trap.mouseTrapped);
}
