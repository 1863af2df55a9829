// Window sizing: the client size of the presentation mode, the full-screen
// switch, and the back buffer the picture is centred in. Plain decisions;
// the SDL shell carries them out. The back buffer itself is video's.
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

// The top-left corner, in the back buffer, of a client-sized rectangle
// centred on the back buffer's centre.
struct BufferOrigin {
    int left, top;
};
BufferOrigin centredSource(std::uint32_t bufferWidth, std::uint32_t bufferHeight, int clientWidth, int clientHeight);

// The part of a client-sized source rectangle that lies inside the buffer:
// a window larger than the back buffer (a second, larger screen) must not
// make the copy read past it. False when nothing of it lies inside.
struct CopyRect {
    int sourceLeft, sourceTop, destLeft, destTop, width, height;
};
bool clipToBuffer(std::uint32_t bufferWidth, std::uint32_t bufferHeight, int clientWidth, int clientHeight,
                  CopyRect& rect);

} // namespace korvalith
