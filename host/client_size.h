// Window sizing: the client size of the presentation mode and the
// full-screen switch. Plain decisions; the SDL shell carries them out (the
// picture's place and scale in the client are host/window_scale.h's).
#pragma once

#include <cstdint>

namespace korvalith {

struct ClientSizeState {
    std::uint32_t requestedClientWidth = 0, requestedClientHeight = 0;
    bool windowIsFullScreen = false;
    // The windowed client size kept while full screen is on.
    int windowedWidth = 0, windowedHeight = 0;
};

enum class ClientSizeAction {
    None,            // nothing to change
    Resize,          // set the client area to width x height
    EnterFullScreen, // keep the windowed size, cover the screen
    LeaveFullScreen, // back to the kept windowed size
};

struct ClientSizeDecision {
    ClientSizeAction action;
    int width, height; // for Resize and LeaveFullScreen
};

// A zero argument means the last requested value. The client area is one
// row taller than asked for (832 x 601, 1248 x 901); the picture is centred
// in it. Leaving full screen restores the size the window had when it went
// full screen, not the newly requested one. A maximised window keeps its
// size. `currentWidth` x `currentHeight` is the client size now.
ClientSizeDecision setClientSizeDecision(ClientSizeState& state, std::uint32_t width, std::uint32_t height,
                                         bool fullScreen, bool maximised, int currentWidth, int currentHeight);

} // namespace korvalith
