/*
 * Saves the back buffer's client rectangle as a PNG and puts the outcome into words.
 * takeScreenshotFile finds the next name, has saveScreenshot encode and write the picture, and
 * returns the console line with its parts; takeScreenshot keeps the line alone.
 */
#include "host/screenshot_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/atomic_file.h"

namespace korvalith {

namespace {

std::string formatLine(const char* format, const std::string& first, const std::string& second = "") {
    // The first call only measures, so a long path is not cut; a negative result, an error, gives
    // an empty line.
    const int length = std::snprintf(nullptr, 0, format, first.c_str(), second.c_str());
    std::string line(length > 0 ? size_t(length) : 0, '\0');
    // The one byte beyond size() is the string's own terminator, where snprintf puts its zero.
    std::snprintf(line.data(), line.size() + 1, format, first.c_str(), second.c_str());
    return line;
}

// The message names the file where it would have been, so that a user who
// does not know the start directory finds it.
std::string fullPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    // When the directory can't be found out, the path is shown as it was given.
    return error ? path : absolute.lexically_normal().string();
}

} // namespace

Status saveScreenshot(const Surface& backBuffer, uint32_t clientWidth, uint32_t clientHeight, const std::string& path) {
    const EncodedPng picture = encodeClientRectangle(backBuffer, clientWidth, clientHeight);
    // A failed encoding returns before the file is touched.
    if (!picture)
        return picture.failed();
    return writeFileAtomically(path, *picture);
}

ScreenshotTaken takeScreenshotFile(ScreenshotState& state, const Surface& backBuffer, uint32_t clientWidth,
                                   uint32_t clientHeight, const std::string& directory) {
    const std::string path = nextScreenshotPath(state, directory);
    if (const Status saved = saveScreenshot(backBuffer, clientWidth, clientHeight, path); !saved) {
        const std::string full = fullPath(path);
        return {formatLine(screenshotFailedMessage, full, saved.error()), full, saved.error()};
    }
    return {formatLine(savingMessage, path), path, ""};
}

std::string takeScreenshot(ScreenshotState& state, const Surface& backBuffer, uint32_t clientWidth,
                           uint32_t clientHeight, const std::string& directory) {
    return takeScreenshotFile(state, backBuffer, clientWidth, clientHeight, directory).line;
}

} // namespace korvalith
