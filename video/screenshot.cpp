/*
 * Finds an unused screenshot path and separately encodes the centred client area of the back
 * buffer as PNG data. The search keeps its place in the caller's ScreenshotState, while encoding
 * leaves that state alone.
 */
#include "video/screenshot.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace korvalith {

std::string screenshotFileName(uint32_t counter) {
    char name[32];
    std::snprintf(name, sizeof name, screenshotNameFormat, int(counter));
    return name;
}

namespace {

std::string pathOf(const std::string& directory, const std::string& name) {
    if (directory.empty())
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The link itself, not what it points to: a dangling link's name is taken.
bool nameTaken(const std::string& path) {
    std::error_code error;
    // The error_code overload reports failure without throwing; a missing directory counts as a
    // free name.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace

std::string nextScreenshotPath(ScreenshotState& state, const std::string& directory) {
    std::string path = pathOf(directory, screenshotFileName(state.screenshotCounter));
    while (nameTaken(path)) {
        state.screenshotCounter += 1;
        path = pathOf(directory, screenshotFileName(state.screenshotCounter));
    }
    // The counter still names this path, so a second call before the file exists returns it again.
    return path;
}

EncodedPng encodeClientRectangle(const Surface& backBuffer, uint32_t clientWidth, uint32_t clientHeight) {
    // Signed 64-bit arithmetic lets an oversized client go negative instead of wrapping. A 640 x
    // 480 client in 1280 x 960 gives left 320, top 241.
    const int64_t left = int64_t(backBuffer.width / 2) - clientWidth / 2;
    const int64_t top = int64_t(backBuffer.height / 2) - clientHeight / 2 + 1;
    const bool inside = surfaceIsUsable(backBuffer) && left >= 0 && top >= 0 &&
                        left + clientWidth <= backBuffer.width && top + clientHeight <= backBuffer.height;
    if (!inside)
        return failure("the picture rectangle lies outside the back buffer");
    return encodePng(surfacePixel(backBuffer, uint32_t(left), uint32_t(top)), clientWidth, clientHeight,
                     backBuffer.pitch);
}

} // namespace korvalith
