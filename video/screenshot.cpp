#include "video/screenshot.h"

#include <cstdio>

#include "video/png_writer.h"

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

bool fileExists(const std::string& path) {
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr)
        return false;
    std::fclose(probe);
    return true;
}

} // namespace

std::string nextScreenshotPath(ScreenshotState& state, const std::string& directory) {
    std::string path = pathOf(directory, screenshotFileName(state.screenshotCounter));
    while (fileExists(path)) {
        state.screenshotCounter += 1;
        path = pathOf(directory, screenshotFileName(state.screenshotCounter));
    }
    return path;
}

PictureWriteResult saveClientRectangle(const Surface& backBuffer, uint32_t clientWidth, uint32_t clientHeight,
                                       const std::string& path) {
    const int64_t left = int64_t(backBuffer.width / 2) - clientWidth / 2;
    const int64_t top = int64_t(backBuffer.height / 2) - clientHeight / 2 + 1;
    const bool inside = surfaceIsUsable(backBuffer) && left >= 0 && top >= 0 &&
                        left + clientWidth <= backBuffer.width && top + clientHeight <= backBuffer.height;
    if (!inside)
        return PictureWriteResult{false, "the picture rectangle lies outside the back buffer"};
    return writePng(path, surfacePixel(backBuffer, uint32_t(left), uint32_t(top)), clientWidth, clientHeight,
                    backBuffer.pitch);
}

ScreenshotResult takeScreenshot(ScreenshotState& state, const Surface& backBuffer, uint32_t requestedClientWidth,
                                uint32_t requestedClientHeight, const std::string& directory) {
    ScreenshotResult result;
    result.path = nextScreenshotPath(state, directory);
    const PictureWriteResult written =
        saveClientRectangle(backBuffer, requestedClientWidth, requestedClientHeight, result.path);
    result.written = written.written;
    result.error = written.error;
    return result;
}

} // namespace korvalith
