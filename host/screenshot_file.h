// Screenshot files. The picture is encoded in memory and written through
// AtomicFile, so a full disk or a failed write leaves an older file of that
// name as it was, and anything but a regular file at the name (a link, a
// device, a FIFO, a folder) is refused, never replaced. Names are relative to the directory the program was
// started from.
#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "video/screenshot.h"
#include "video/surface.h"

namespace korvalith {

constexpr const char* screenshotFailedMessage = "Can't save the screenshot %s: %s\n";

// The client rectangle (see encodeClientRectangle) as a PNG at `path`.
Status saveScreenshot(const Surface& backBuffer, uint32_t clientWidth, uint32_t clientHeight, const std::string& path);

// The screenshot hot-key: the next free name in `directory` (empty: the
// start directory). Returns the console line: "Saving NAME" when the file
// was written, else screenshotFailedMessage with the file's full path and
// the reason.
std::string takeScreenshot(ScreenshotState& state, const Surface& backBuffer, uint32_t clientWidth,
                           uint32_t clientHeight, const std::string& directory = "");

// The same, with the parts of the line for the window's message: the name
// as printed (the full path after a failure) and the reason, empty when
// the file was written.
struct ScreenshotTaken {
    std::string line, name, error;
};
ScreenshotTaken takeScreenshotFile(ScreenshotState& state, const Surface& backBuffer, uint32_t clientWidth,
                                   uint32_t clientHeight, const std::string& directory = "");

} // namespace korvalith
