#include "video/screenshot.h"

#include <cstdio>

#include "video/png_writer.h"

std::string screenshotFileName(uint32_t counter)
{
    char name[32];
    std::snprintf(name, sizeof name, screenshotNameFormat, int(counter));
    return name;
}

namespace {

std::string pathOf(const std::string& directory, const std::string& name)
{
    if (directory.empty())
        return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

bool fileExists(const std::string& path)
{
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr)
        return false;
    std::fclose(probe);
    return true;
}

}  // namespace

std::string nextScreenshotPath(ScreenshotState& state, const std::string& directory)
{
    std::string path = pathOf(directory, screenshotFileName(state.screenshotCounter));
    while (fileExists(path)) {
        state.screenshotCounter += 1;
        path = pathOf(directory, screenshotFileName(state.screenshotCounter));
    }
    return path;
}

ScreenshotResult takeScreenshot(ScreenshotState& state, const Surface& backBuffer,
                                uint32_t requestedClientWidth, uint32_t requestedClientHeight,
                                const std::string& directory)
{
    ScreenshotResult result;
    result.path = nextScreenshotPath(state, directory);

    const int64_t left = int64_t(backBuffer.width / 2) - requestedClientWidth / 2;
    const int64_t top = int64_t(backBuffer.height / 2) - requestedClientHeight / 2 + 1;
    const bool inside = surfaceIsUsable(backBuffer) && left >= 0 && top >= 0
                     && left + requestedClientWidth <= backBuffer.width
                     && top + requestedClientHeight <= backBuffer.height;
    if (!inside) {
        result.error = "the picture rectangle lies outside the back buffer";
    } else {
        const PictureWriteResult written =
            writePng(result.path, surfacePixel(backBuffer, uint32_t(left), uint32_t(top)),
                     requestedClientWidth, requestedClientHeight, backBuffer.pitch);
        result.written = written.written;
        result.error = written.error;
    }
    std::printf(savingMessage, result.path.c_str());
    std::fflush(stdout);
    return result;
}
