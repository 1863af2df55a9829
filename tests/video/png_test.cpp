#include <gtest/gtest.h>

#include <png.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "video/png_writer.h"
#include "video/screenshot.h"

namespace korvalith {

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "korvalith-video-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

struct ReadPicture {
    bool ok = false;
    uint32_t format = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint8_t bitDepth = 0, colourType = 0; // from the file's header chunk
};

// Reads a PNG back through libpng, as 8-bit RGB.
ReadPicture readPng(const std::string& path) {
    ReadPicture r;
    std::ifstream file(path, std::ios::binary);
    std::vector<char> head(26);
    if (!file.read(head.data(), 26))
        return r;
    r.bitDepth = uint8_t(head[24]);
    r.colourType = uint8_t(head[25]);

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        return r;
    r.format = image.format;
    r.width = image.width;
    r.height = image.height;
    image.format = PNG_FORMAT_RGB;
    r.rgb.resize(PNG_IMAGE_SIZE(image));
    r.ok = png_image_finish_read(&image, nullptr, r.rgb.data(), 0, nullptr) != 0;
    return r;
}

std::vector<uint8_t> rgbOf(const std::vector<HostPixel>& pixels, uint32_t left, uint32_t top, uint32_t width,
                           uint32_t height, uint32_t pitchPixels) {
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const HostPixel p = pixels[size_t(top + y) * pitchPixels + left + x];
            rgb.push_back(uint8_t(p >> 16));
            rgb.push_back(uint8_t(p >> 8));
            rgb.push_back(uint8_t(p));
        }
    return rgb;
}

TEST(PngWriter, WrittenPictureReadsBackAsTheSourcePixels) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const uint32_t width = 37, height = 23, pitchPixels = 40;
    std::mt19937 random(31);
    std::vector<HostPixel> pixels(pitchPixels * height);
    for (HostPixel& p : pixels)
        p = HostPixel(random()); // the top byte is set too: it must not become alpha
    const std::string path = (dir.path / "picture.png").string();
    const PictureWriteResult result = writePng(path, pixels.data(), width, height, pitchPixels * 4);
    ASSERT_TRUE(result.written) << result.error;
    EXPECT_EQ(result.error, "");

    const ReadPicture back = readPng(path);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.bitDepth, 8);
    EXPECT_EQ(back.colourType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(back.format, uint32_t(PNG_FORMAT_RGB));
    EXPECT_EQ(back.width, width);
    EXPECT_EQ(back.height, height);
    EXPECT_TRUE(back.rgb == rgbOf(pixels, 0, 0, width, height, pitchPixels));
}

TEST(PngWriter, FailuresAreReported) {
    std::vector<HostPixel> pixels(16 * 16, 0x123456);
    struct FailCase {
        const char* name;
        std::string path;
        uint32_t width, height;
        size_t pitch;
    };
    TempDir dir;
    const FailCase cases[] = {
        {"a path in a missing directory", (dir.path / "missing" / "shot.png").string(), 16, 16, 64},
        {"a directory where the file should be", dir.path.string(), 16, 16, 64},
        {"a pitch shorter than a row", (dir.path / "short.png").string(), 16, 16, 60},
        {"no pixels", (dir.path / "empty.png").string(), 0, 16, 64},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureWriteResult result = writePng(c.path, pixels.data(), c.width, c.height, c.pitch);
        EXPECT_FALSE(result.written);
        EXPECT_NE(result.error, "");
        if (!fs::is_directory(c.path)) {
            EXPECT_FALSE(fs::exists(c.path));
        }
    }
}

TEST(Screenshot, FileNames) {
    const std::pair<uint32_t, const char*> names[] = {
        {0, "ScreenShot_000.png"},   {7, "ScreenShot_007.png"},     {42, "ScreenShot_042.png"},
        {999, "ScreenShot_999.png"}, {1000, "ScreenShot_1000.png"},
    };
    for (const auto& [counter, name] : names)
        EXPECT_EQ(screenshotFileName(counter), name);
}

TEST(Screenshot, NumbersSkipFilesThatExist) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path / "ScreenShot_000.png") << "x";
    std::ofstream(dir.path / "ScreenShot_001.png") << "x";
    BackBuffer buffer = makeBackBuffer(1280, 960);
    ScreenshotState state;

    const std::string first = (dir.path / "ScreenShot_002.png").string();
    const std::string second = (dir.path / "ScreenShot_003.png").string();
    ScreenshotResult r;
    r = takeScreenshot(state, buffer.surface(), 832, 600, dir.path.string());
    EXPECT_TRUE(r.written) << r.error;
    EXPECT_EQ(r.path, first);
    EXPECT_EQ(state.screenshotCounter, 2u);
    r = takeScreenshot(state, buffer.surface(), 832, 600, dir.path.string());
    EXPECT_EQ(r.path, second);
    EXPECT_EQ(state.screenshotCounter, 3u);
    EXPECT_TRUE(fs::exists(second));
    // The files that were there are not touched.
    EXPECT_EQ(fs::file_size(dir.path / "ScreenShot_000.png"), 1u);
}

TEST(Screenshot, CapturesTheRequestedClientRectangle) {
    struct RectCase {
        const char* name;
        uint32_t screenWidth, screenHeight, width, height, left, top;
    };
    const RectCase cases[] = {
        {"832 x 600 is the picture", 1280, 960, 832, 600, 640 - 416, 480 - 299},
        {"1248 x 900 starts a row below the zoom", 1280, 960, 1248, 900, 640 - 624, 480 - 449},
        {"an odd display", 1921, 1081, 832, 600, 960 - 416, 540 - 299},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        BackBuffer buffer = makeBackBuffer(c.screenWidth, c.screenHeight);
        for (uint32_t y = 0; y < buffer.backBufferHeight; ++y)
            for (uint32_t x = 0; x < buffer.backBufferWidth; ++x)
                buffer.pixels[size_t(y) * buffer.backBufferWidth + x] = HostPixel(x << 12 ^ y ^ 0x5A000000);
        ScreenshotState state;
        ScreenshotResult r;
        r = takeScreenshot(state, buffer.surface(), c.width, c.height, dir.path.string());
        ASSERT_TRUE(r.written) << r.error;
        const ReadPicture back = readPng(r.path);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_TRUE(back.rgb == rgbOf(buffer.pixels, c.left, c.top, c.width, c.height, buffer.backBufferWidth));
    }
}

TEST(Screenshot, RectangleOutsideTheBackBufferIsNotSaved) {
    TempDir dir;
    BackBuffer buffer = makeBackBuffer(1280, 960);
    ScreenshotState state;
    const std::pair<uint32_t, uint32_t> sizes[] = {{0, 0}, {1281, 600}, {832, 960}};
    for (const auto& [w, h] : sizes) {
        ScreenshotResult r;
        r = takeScreenshot(state, buffer.surface(), w, h, dir.path.string());
        EXPECT_FALSE(r.written) << w << " x " << h;
        EXPECT_NE(r.error, "");
        EXPECT_FALSE(fs::exists(r.path));
    }
}

} // namespace

} // namespace korvalith
