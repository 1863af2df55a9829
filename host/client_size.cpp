#include "host/client_size.h"

#include <algorithm>

namespace korvalith {

ClientSizeDecision setClientSizeDecision(ClientSizeState& state, std::uint32_t width, std::uint32_t height,
                                         bool fullScreen, bool maximised, int currentWidth, int currentHeight) {
    if (width == 0)
        width = state.requestedClientWidth;
    if (height == 0)
        height = state.requestedClientHeight;
    state.requestedClientWidth = width;
    state.requestedClientHeight = height;

    if (fullScreen) {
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

BufferOrigin centredSource(std::uint32_t bufferWidth, std::uint32_t bufferHeight, int clientWidth, int clientHeight) {
    return {static_cast<int>(bufferWidth / 2) - clientWidth / 2, static_cast<int>(bufferHeight / 2) - clientHeight / 2};
}

bool clipToBuffer(std::uint32_t bufferWidth, std::uint32_t bufferHeight, int clientWidth, int clientHeight,
                  CopyRect& rect) {
    const BufferOrigin origin = centredSource(bufferWidth, bufferHeight, clientWidth, clientHeight);
    const int left = std::max(origin.left, 0), top = std::max(origin.top, 0);
    const int right = std::min(origin.left + clientWidth, static_cast<int>(bufferWidth));
    const int bottom = std::min(origin.top + clientHeight, static_cast<int>(bufferHeight));
    if (right <= left || bottom <= top)
        return false;
    rect = {left, top, left - origin.left, top - origin.top, right - left, bottom - top};
    return true;
}

} // namespace korvalith
