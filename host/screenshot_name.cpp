/*
 * Numbers screenshot files and places the captured rectangle in the back buffer.
 */
#include "host/screenshot_name.h"

#include <cstdio>

std::string screenshotFileName(std::uint32_t counter) {
    char name[32];
    std::snprintf(name, sizeof name, "ScreenShot_%03u.png", static_cast<unsigned>(counter));
    return name;
}

std::string nextScreenshotName(std::uint32_t& counter, const std::function<bool(const std::string&)>& exists) {
    // With 000 and 001 taken, counter ends at 2 and stays there until a later call finds that name
    // taken too.
    std::string name = screenshotFileName(counter);
    while (exists(name)) name = screenshotFileName(++counter);
    return name;
}

ScreenshotRect screenshotRect(BackBufferSize buffer, std::uint32_t requestedWidth, std::uint32_t requestedHeight) {
    // An 832 x 600 buffer with a request of the same size gives left 0 and top 1.
    return {static_cast<int>(buffer.width / 2 - requestedWidth / 2),
            static_cast<int>(buffer.height / 2 - requestedHeight / 2 + 1), static_cast<int>(requestedWidth),
            static_cast<int>(requestedHeight)};
}
