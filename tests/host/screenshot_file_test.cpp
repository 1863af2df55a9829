// Screenshot files: written whole or not at all. A full disk, a file size
// limit, a read-only or missing folder leave what was there and say why; a
// symbolic link at the name is replaced, not written through; the hot-key's
// line says "Saving" only for a file that was written.
#include "host/screenshot_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/full_disk.h"
#include "tests/support/png_file.h"
#include "tests/support/program_run.h"

namespace korvalith {

namespace {

namespace fs = std::filesystem;

class ScreenshotFile : public ::testing::Test {
protected:
    ScreenshotFile() : buffer(makeBackBuffer(1280, 960)) {
        folder = fs::temp_directory_path() / ("korvalith_shots_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        // A picture that does not compress to nothing: no file system page
        // could hold it by chance.
        uint32_t x = 1;
        for (HostPixel& p : buffer.pixels) {
            x = x * 1103515245u + 12345u;
            p = x >> 8;
        }
    }
    ~ScreenshotFile() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The 832 x 600 picture rectangle of the back buffer.
    std::vector<uint32_t> picture() const {
        std::vector<uint32_t> pixels;
        for (uint32_t y = 0; y < 600; ++y)
            for (uint32_t x = 0; x < 832; ++x)
                pixels.push_back(buffer.pixels[size_t(181 + y) * 1280 + 224 + x] & 0xFFFFFF);
        return pixels;
    }

    fs::path folder;
    BackBuffer buffer;
};

TEST_F(ScreenshotFile, TheHotKeySavesUnderTheNextFreeName) {
    std::ofstream(folder / "ScreenShot_000.png") << "an older shot";
    ScreenshotState state;
    EXPECT_EQ(takeScreenshot(state, buffer.surface(), 832, 600, folder.string()),
              "Saving " + (folder / "ScreenShot_001.png").string() + "\n");
    EXPECT_EQ(rgbPixels(readPng(folder / "ScreenShot_001.png")), picture());
    EXPECT_EQ(readWholeFile(folder / "ScreenShot_000.png"), "an older shot");
    EXPECT_EQ(takeScreenshot(state, buffer.surface(), 832, 600, folder.string()),
              "Saving " + (folder / "ScreenShot_002.png").string() + "\n");
    const ScreenshotTaken taken = takeScreenshotFile(state, buffer.surface(), 832, 600, folder.string());
    EXPECT_EQ(taken.line, "Saving " + (folder / "ScreenShot_003.png").string() + "\n");
    EXPECT_EQ(taken.name, (folder / "ScreenShot_003.png").string());
    EXPECT_EQ(taken.error, "");
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"ScreenShot_000.png", "ScreenShot_001.png",
                                                         "ScreenShot_002.png", "ScreenShot_003.png"}));
}

// Each way a write fails: the file that was at the name keeps its bytes, no
// temporary file is left, and the reason is the system's.
TEST_F(ScreenshotFile, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    forEachWriteFailure(
        folder, "shot.png", "the old picture", [&](const WriteFailureCase& row, FailingFolder& failing) {
            const fs::path& where = failing.path;
            const fs::path shot = where / "shot.png";
            EXPECT_EQ(failing.whileFailing(
                          1024, [&] { return saveScreenshot(buffer.surface(), 832, 600, shot.string()).error(); }),
                      row.reason);
            EXPECT_EQ(readWholeFile(shot), "the old picture");
            EXPECT_EQ(failing.names(), std::vector<std::string>{"shot.png"});

            // The hot-key's line names the file and the reason instead of
            // "Saving".
            ScreenshotState state;
            EXPECT_EQ(
                failing.whileFailing(1024,
                                     [&] { return takeScreenshot(state, buffer.surface(), 832, 600, where.string()); }),
                "Can't save the screenshot " + (where / "ScreenShot_000.png").string() + ": " + row.reason + "\n");
            // The window's message has the same parts.
            const ScreenshotTaken taken = failing.whileFailing(
                1024, [&] { return takeScreenshotFile(state, buffer.surface(), 832, 600, where.string()); });
            EXPECT_EQ(taken.name, (where / "ScreenShot_000.png").string());
            EXPECT_EQ(taken.error, row.reason);
            EXPECT_EQ(failing.names(), std::vector<std::string>{"shot.png"});
        });
}

TEST_F(ScreenshotFile, OtherFailuresSayWhy) {
    struct Row {
        const char* name;
        fs::path path;
        uint32_t width, height;
        const char* reason;
    };
    const Row rows[] = {
        {"a missing folder", folder / "no" / "shot.png", 832, 600, "No such file or directory"},
        {"a folder's name", folder / "", 832, 600, "the name is a folder"},
        {"a client larger than the back buffer", folder / "big.png", 1400, 600,
         "the picture rectangle lies outside the back buffer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(saveScreenshot(buffer.surface(), row.width, row.height, row.path.string()).error(), row.reason);
    }
    EXPECT_TRUE(namesIn(folder).empty());
}

// A link at the name, to a file or to nowhere: refused, the link stays and
// what it pointed at is untouched (a link to a terminal or a device would
// otherwise be replaced, or written through).
TEST_F(ScreenshotFile, ASymbolicLinkIsRefusedNeitherReplacedNorWrittenThrough) {
    std::ofstream(folder / "target.txt") << "not a picture";
    fs::create_symlink("target.txt", folder / "shot.png");
    fs::create_symlink(folder / "missing" / "x.png", folder / "dangling.png");
    for (const char* name : {"shot.png", "dangling.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(saveScreenshot(buffer.surface(), 832, 600, (folder / name).string()).error(),
                  "the name is a symbolic link, not a regular file");
        EXPECT_TRUE(fs::is_symlink(folder / name));
    }
    EXPECT_EQ(readWholeFile(folder / "target.txt"), "not a picture");
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

} // namespace

} // namespace korvalith
