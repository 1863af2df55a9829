// Screenshots: the picture as last presented, as a PNG of the client
// rectangle of the back buffer, named "ScreenShot_%03d.png" with the first
// number whose name is free. The host writes the file.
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
// first name from `screenshotCounter` on that names nothing yet: no file,
// no folder, no symbolic link, not even a dangling one. The counter is left
// at that number.
std::string nextScreenshotPath(ScreenshotState& state, const std::string& directory);

// The client rectangle of the back buffer that a window of
// clientWidth x clientHeight shows, encoded: left column W/2 - width/2, top
// row H/2 - height/2 + 1. A rectangle outside the back buffer is an error.
EncodedPng encodeClientRectangle(const Surface& backBuffer, uint32_t clientWidth, uint32_t clientHeight);

} // namespace korvalith
