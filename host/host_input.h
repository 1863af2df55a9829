// The host's input as its events leave it: the keys, the mouse, a dropped
// file and a paste. The window's event handlers and the --input script write it;
// the host's frame turns it into the machine's FrameInput.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/hot_keys.h"
#include "host/paste.h"
#include "devices/ppi.h"

namespace korvalith {

struct MouseState {
    bool mouseTrapArmed = false; // the machine has shown its window
    bool mouseTrapped = false;
    int32_t mouseSumX = 0;          // raw relative motion since the hold began; x to the right
    int32_t mouseSumY = 0;          // y downwards
    uint32_t holds = 0;             // counts the holds; each restarts the sums
    uint8_t mouseButtons = 0;       // mouseLeftButton, mouseRightButton, mouseMiddleDown
    uint8_t lastRawButtonFlags = 0; // the button flags of the last packet
};

struct DroppedFile {
    bool droppedFilePending = false;
    std::string droppedFileName;
    // The drive it goes to; none: the host's Ctrl key decides when it is
    // taken (a script says it, the window does not).
    std::optional<int> drive;
};

struct HostState {
    KeySnapshots keys;
    MouseState mouse;
    DroppedFile dropped;
    PasteQueue paste; // clipboard text still to type
};

// A new hold: the sums restart, and the machine drops what it had not yet
// reported.
void restartMouseSums(MouseState& mouse);

// The machine's view of the mouse.
MouseInput mouseInput(const MouseState& mouse);

} // namespace korvalith
