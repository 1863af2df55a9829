// Screenshot files: written whole or not at all. A full disk, a file size
// limit, a read-only or missing folder leave what was there and say why; a
// symbolic link at the name is replaced, not written through; the hot-key's
// line says "Saving" only for a file that was written.
#include "host/screenshot_file.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/full_disk.h"

namespace korvalith {

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in a folder, the filler of a full file system left out.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "filler")
            found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// The file's picture as 0xRRGGBB pixels; empty when it is no PNG.
std::vector<uint32_t> pngPixels(const fs::path& path, uint32_t& width, uint32_t& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return {};
    width = image.width;
    height = image.height;
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return pixels;
}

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
    uint32_t width = 0, height = 0;
    EXPECT_EQ(pngPixels(folder / "ScreenShot_001.png", width, height), picture());
    EXPECT_EQ(contents(folder / "ScreenShot_000.png"), "an older shot");
    EXPECT_EQ(takeScreenshot(state, buffer.surface(), 832, 600, folder.string()),
              "Saving " + (folder / "ScreenShot_002.png").string() + "\n");
    EXPECT_EQ(names(folder),
              (std::vector<std::string>{"ScreenShot_000.png", "ScreenShot_001.png", "ScreenShot_002.png"}));
}

// Each way a write fails: the file that was at the name keeps its bytes, no
// temporary file is left, and the reason is the system's. A tmpfs needs
// root's rights; the file size limit is tried everywhere.
TEST_F(ScreenshotFile, AFailedWriteKeepsTheOldFileAndSaysWhy) {
    enum class Kind { fullFileSystem, readOnlyFileSystem, fileSizeLimit };
    struct Row {
        const char* name;
        Kind kind;
        const char* reason;
    };
    const Row rows[] = {
        {"a full file system", Kind::fullFileSystem, "No space left on device"},
        {"a read-only file system", Kind::readOnlyFileSystem, "Read-only file system"},
        {"a file size limit", Kind::fileSizeLimit, "File too large"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path where = folder / row.name;
        std::optional<SmallFileSystem> small;
        if (row.kind != Kind::fileSizeLimit) {
            small.emplace(where);
            if (!small->mounted()) {
                std::cout << "[   NOTE   ] " << row.name << " not tried: " << small->error() << "\n";
                continue;
            }
        }
        fs::create_directories(where);
        const fs::path shot = where / "shot.png";
        std::ofstream(shot) << "the old picture";
        if (row.kind == Kind::fullFileSystem) {
            ASSERT_TRUE(small->fill());
        }
        if (row.kind == Kind::readOnlyFileSystem) {
            ASSERT_TRUE(small->makeReadOnly());
        }
        // Under the limit only while the program's code writes, so the
        // test's own files are not cut.
        auto limited = [&row](const std::function<std::string()>& write) {
            std::optional<FileSizeLimit> limit;
            if (row.kind == Kind::fileSizeLimit)
                limit.emplace(1024);
            return write();
        };

        EXPECT_EQ(limited([&] { return saveScreenshot(buffer.surface(), 832, 600, shot.string()); }), row.reason);
        EXPECT_EQ(contents(shot), "the old picture");
        EXPECT_EQ(names(where), std::vector<std::string>{"shot.png"});

        // The hot-key's line names the file and the reason instead of
        // "Saving".
        ScreenshotState state;
        EXPECT_EQ(limited([&] { return takeScreenshot(state, buffer.surface(), 832, 600, where.string()); }),
                  "Can't save the screenshot " + (where / "ScreenShot_000.png").string() + ": " + row.reason + "\n");
        EXPECT_EQ(names(where), std::vector<std::string>{"shot.png"});
    }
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
        EXPECT_EQ(saveScreenshot(buffer.surface(), row.width, row.height, row.path.string()), row.reason);
    }
    EXPECT_TRUE(names(folder).empty());
}

// A link at the name, to a file or to nowhere: the link gives way to the
// picture, and what it pointed at is untouched.
TEST_F(ScreenshotFile, ASymbolicLinkIsReplacedNotWrittenThrough) {
    std::ofstream(folder / "target.txt") << "not a picture";
    fs::create_symlink("target.txt", folder / "shot.png");
    fs::create_symlink(folder / "missing" / "x.png", folder / "dangling.png");
    for (const char* name : {"shot.png", "dangling.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(saveScreenshot(buffer.surface(), 832, 600, (folder / name).string()), "");
        EXPECT_FALSE(fs::is_symlink(folder / name));
        uint32_t width = 0, height = 0;
        EXPECT_EQ(pngPixels(folder / name, width, height), picture());
    }
    EXPECT_EQ(contents(folder / "target.txt"), "not a picture");
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

} // namespace

} // namespace korvalith
