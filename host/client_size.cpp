/*
 * Turns a size request and the window's current mode into one action, updating the state as though
 * the caller carries it out.
 */
#include "host/client_size.h"

namespace korvalith {

ClientSizeDecision setClientSizeDecision(ClientSizeState& state, std::uint32_t width, std::uint32_t height,
                                         bool fullScreen, bool maximised, int currentWidth, int currentHeight) {
    if (width == 0)
        width = state.requestedClientWidth;
    if (height == 0)
        height = state.requestedClientHeight;
    // Stored before the early returns, so a size given in full screen still serves later zero
    // arguments.
    state.requestedClientWidth = width;
    state.requestedClientHeight = height;

    if (fullScreen) {
        // A repeated request must not replace the kept windowed size with the full-screen one.
        if (state.windowIsFullScreen)
            return {ClientSizeAction::None, 0, 0};
        state.windowIsFullScreen = true;
        state.windowedWidth = currentWidth;
        state.windowedHeight = currentHeight;
        return {ClientSizeAction::EnterFullScreen, 0, 0};
    }
    if (state.windowIsFullScreen) {
        state.windowIsFullScreen = false;
        return {ClientSizeAction::LeaveFullScreen, state.windowedWidth, state.windowedHeight};
    }
    if (maximised)
        return {ClientSizeAction::None, 0, 0};
    return {ClientSizeAction::Resize, static_cast<int>(width), static_cast<int>(height) + 1};
}

} // namespace korvalith
