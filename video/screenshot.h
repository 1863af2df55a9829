// Screenshots: the picture as last presented, saved as "ScreenShot_%03d.png"
// under the first number whose file does not exist yet.
#pragma once

#include <cstdint>
#include <string>

#include "video/png_writer.h"
#include "video/surface.h"

namespace korvalith {

constexpr const char* screenshotNameFormat = "ScreenShot_%03d.png";
constexpr const char* savingMessage = "Saving %s\n";

struct ScreenshotState {
    // The number of the last file name tried; never reset.
    uint32_t screenshotCounter = 0;
};

// "ScreenShot_000.png" ... "ScreenShot_999.png", then "ScreenShot_1000.png".
std::string screenshotFileName(uint32_t counter);

// The path (directory + name; an empty directory is the current one) of the
// first name from `screenshotCounter` on whose file does not exist. The
// counter is left at that number. Every probe is closed again.
std::string nextScreenshotPath(ScreenshotState& state, const std::string& directory);

// Saves the client rectangle of the back buffer that a window of
// clientWidth x clientHeight shows: left column W/2 - width/2, top row
// H/2 - height/2 + 1. A rectangle outside the back buffer is not saved.
PictureWriteResult saveClientRectangle(const Surface& backBuffer, uint32_t clientWidth, uint32_t clientHeight,
                                       const std::string& path);

struct ScreenshotResult {
    std::string path;
    bool written = false;
    std::string error;
};

// Saves the requested client rectangle (as saveClientRectangle) under the
// next free name; the result says whether and why not. A rectangle that does
// not lie inside the back buffer is not saved. The caller prints
// `savingMessage` with the path.
ScreenshotResult takeScreenshot(ScreenshotState& state, const Surface& backBuffer, uint32_t requestedClientWidth,
                                uint32_t requestedClientHeight, const std::string& directory = "");

} // namespace korvalith
