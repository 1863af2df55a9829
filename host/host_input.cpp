/*
 * Restarts the mouse's motion sums and cuts the host's mouse state down to what the machine is
 * given, with just two of its buttons.
 */
#include "host/host_input.h"

namespace korvalith {

void restartMouseSums(MouseState& mouse) {
    mouse.mouseSumX = mouse.mouseSumY = 0;
    ++mouse.holds;
}

MouseInput mouseInput(const MouseState& mouse) {
    MouseInput input;
    input.trapped = mouse.mouseTrapped;
    input.buttons = static_cast<uint8_t>(mouse.mouseButtons & (mouseLeftButton | mouseRightButton));
    input.sumX = mouse.mouseSumX;
    input.sumY = mouse.mouseSumY;
    input.hold = mouse.holds;
    return input;
}

} // namespace korvalith
