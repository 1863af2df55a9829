// The mouse trap: a left click in the window gives the mouse to the emulated
// machine (cursor hidden and held, motion summed), the middle button or
// Left Windows + M gives it back, and a focus loss suspends the trap until
// the focus returns. Plain logic: the SDL shell turns `cursorHeld` into
// relative mouse mode.
#pragma once

#include <cstdint>
#include <string>

// Button-change flags of one mouse packet: down and up for left, right and
// middle. Buttons 4 and 5 have no flags here and are ignored.
constexpr std::uint8_t mouseLeftDown = 0x01;
constexpr std::uint8_t mouseLeftUp = 0x02;
constexpr std::uint8_t mouseRightDown = 0x04;
constexpr std::uint8_t mouseRightUp = 0x08;
constexpr std::uint8_t mouseMiddleDown = 0x10;
constexpr std::uint8_t mouseMiddleUp = 0x20;

struct MouseTrap {
    bool mouseTrapArmed = false;     // set once the machine shows the window
    bool leftClickStarted = false;   // a left press in the client area awaits its release
    bool mouseTrapped = false;       // the mouse belongs to the machine; survives focus loss
    bool cursorHeld = false;         // the cursor is hidden and held right now
    std::int32_t mouseSumX = 0, mouseSumY = 0;      // motion since the last hold
    std::int32_t mouseTakenX = 0, mouseTakenY = 0;  // the part the machine has reported
    std::uint8_t mouseButtons = 0;        // bit 0 left, bit 2 right, bit 4 middle
    std::uint8_t lastRawButtonFlags = 0;  // flags of the last packet
    bool titleShowsTrapped = false;       // the trap state the title last showed
};

// One mouse packet: relative motion (x right, y down) and button flags.
// Motion counts whether or not the mouse is trapped; the sums restart at
// each hold, so motion from before a trap never reaches the machine.
void takeMousePacket(MouseTrap& trap, std::int32_t dx, std::int32_t dy, std::uint8_t buttonFlags);

// A left press inside the client area. Ignored while the cursor is held.
void mouseLeftPressed(MouseTrap& trap);

// A left release inside the client area, after its packet was taken: traps
// the mouse when armed and the press began inside. The click that traps is
// not a click for the machine. Ignored while the cursor is held.
void mouseLeftReleased(MouseTrap& trap);

// Gives the mouse back (middle button, Left Windows + M).
void untrapMouse(MouseTrap& trap);

// Once per frame: the middle button releases the trapped mouse, judged by
// the last packet alone.
void checkMiddleButton(MouseTrap& trap);

// Brings `cursorHeld` in line with the trap and the keyboard focus; the
// sums and their taken parts restart when the cursor is taken. Returns true
// when `cursorHeld` changed, so the shell knows to switch its mouse mode.
bool syncCursorHold(MouseTrap& trap, bool keyboardCaptured);

// The unreported motion, for the machine's mouse reports.
inline std::int32_t unreportedMotionX(const MouseTrap& trap) { return trap.mouseSumX - trap.mouseTakenX; }
inline std::int32_t unreportedMotionY(const MouseTrap& trap) { return trap.mouseSumY - trap.mouseTakenY; }

// Once per frame, before the middle-button check: the window title when the
// trap state differs from the one it shows, else an empty text. UTF-8.
std::string mouseTrapTitleUpdate(MouseTrap& trap);

// The window title for a trap state.
std::string mouseTrapTitle(bool trapped);

// Whether a close request (the close box, the window manager) may end the
// program: never while the mouse is trapped.
inline bool closeAllowed(const MouseTrap& trap) { return !trap.mouseTrapped; }
