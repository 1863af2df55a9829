// Screenshot files: "ScreenShot_%03d.png", numbered on from a counter that
// lives as long as the process, skipping names that exist.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/client_size.h"

std::string screenshotFileName(std::uint32_t counter);

// Advances `counter` past every existing name and returns the first free one.
std::string nextScreenshotName(std::uint32_t& counter, const std::function<bool(const std::string&)>& exists);

// The captured rectangle of the back buffer: the requested client size,
// centred, one row lower than the paint's source (so at 832 x 600 it is the
// picture exactly).
struct ScreenshotRect {
    int left, top, width, height;
};
ScreenshotRect screenshotRect(BackBufferSize buffer, std::uint32_t requestedWidth, std::uint32_t requestedHeight);
