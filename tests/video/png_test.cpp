// PNG pictures encoded in memory; the screenshots' names and rectangle.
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

// Owns a fresh directory for one test and deletes it with its contents on leaving the scope, also
// when a fatal assertion returns early. If the directory could not be made, path stays empty, so a
// test checks that before using it.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the chosen name into the string's own buffer, so it needs a modifiable
        // std::string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "korvalith-video-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~TempDir() {
        // With an error_code, remove_all reports file system errors there instead of throwing them
        // out of the destructor.
        std::error_code ec;
        if (!path.empty())
            fs::remove_all(path, ec);
    }
};

// ok becomes true only after the whole picture has been decoded; on an early return the fields not
// yet reached keep their defaults.
struct ReadPicture {
    bool ok = false;
    uint32_t format = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint8_t bitDepth = 0, colourType = 0; // from the file's header chunk
};

// Reads a PNG file's bytes back through libpng, as 8-bit RGB.
ReadPicture readPng(const std::vector<uint8_t>& file) {
    ReadPicture r;
    // A PNG starts with an 8-byte signature, then the header chunk's length and type (8 bytes) and
    // the width and height (8 bytes). Bit depth and colour type are therefore bytes 24 and 25, and
    // at least 26 bytes are needed.
    if (file.size() < 26)
        return r;
    r.bitDepth = file[24];
    r.colourType = file[25];

    png_image image;
    // libpng's simplified interface requires the structure to be zeroed and its version set before
    // the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0)
        return r;
    // Keep the file's own format before the field is overwritten below with the one wanted for
    // decoding; otherwise the test could not see an alpha channel in the file.
    r.format = image.format;
    r.width = image.width;
    r.height = image.height;
    image.format = PNG_FORMAT_RGB;
    // The size depends on image.format, so the format has to be set first. For 37 x 23 pixels it
    // is 37 * 23 * 3 = 2553 bytes.
    r.rgb.resize(PNG_IMAGE_SIZE(image));
    r.ok = png_image_finish_read(&image, nullptr, r.rgb.data(), 0, nullptr) != 0;
    return r;
}

// Builds the expected bytes for a rectangle of a larger picture: tightly packed rows of red, green
// and blue, with the top byte of each pixel dropped, so 0x5A123456 gives 12 34 56. The rectangle
// must lie inside the pixels, and the pitch is in pixels here, while encodePng takes bytes.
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

TEST(PngWriter, EncodedPictureReadsBackAsTheSourcePixels) {
    // The pitch is three pixels wider than the picture, so an encoder that took the rows as
    // adjacent would shift every row after the first.
    const uint32_t width = 37, height = 23, pitchPixels = 40;
    std::mt19937 random(31);
    std::vector<HostPixel> pixels(pitchPixels * height);
    for (HostPixel& p : pixels)
        p = HostPixel(random()); // the top byte is set too: it must not become alpha
    const EncodedPng picture = encodePng(pixels.data(), width, height, pitchPixels * 4);
    // An empty error means success, and only then is the picture dereferenced.
    ASSERT_EQ(picture.error(), "");

    const ReadPicture back = readPng(*picture);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.bitDepth, 8);
    EXPECT_EQ(back.colourType, PNG_COLOR_TYPE_RGB);
    EXPECT_EQ(back.format, uint32_t(PNG_FORMAT_RGB));
    EXPECT_EQ(back.width, width);
    EXPECT_EQ(back.height, height);
    EXPECT_TRUE(back.rgb == rgbOf(pixels, 0, 0, width, height, pitchPixels));
}

TEST(PngWriter, PicturesThatCannotBeEncoded) {
    std::vector<HostPixel> pixels(16 * 16, 0x123456);
    struct FailCase {
        const char* name;
        const HostPixel* first;
        uint32_t width, height;
        size_t pitch;
        const char* error;
    };
    // A row of 16 pixels needs 64 bytes, so 60 is too short. In the second row 62 bytes would hold
    // 15 pixels (60 bytes) but is no multiple of the 4-byte pixel; it is refused with the same
    // message.
    const FailCase cases[] = {
        {"a pitch shorter than a row", pixels.data(), 16, 16, 60, "row pitch smaller than a row"},
        {"a pitch between pixels", pixels.data(), 15, 16, 62, "row pitch smaller than a row"},
        {"no width", pixels.data(), 0, 16, 64, "empty picture"},
        {"no height", pixels.data(), 16, 0, 64, "empty picture"},
        {"no pixels", nullptr, 16, 16, 64, "empty picture"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodedPng picture = encodePng(c.first, c.width, c.height, c.pitch);
        EXPECT_FALSE(picture.ok());
        EXPECT_EQ(picture.error(), c.error);
    }
}

TEST(Screenshot, FileNames) {
    // Three digits are a minimum, not a limit: 1000 takes a fourth digit.
    const std::pair<uint32_t, const char*> names[] = {
        {0, "ScreenShot_000.png"},   {7, "ScreenShot_007.png"},     {42, "ScreenShot_042.png"},
        {999, "ScreenShot_999.png"}, {1000, "ScreenShot_1000.png"},
    };
    for (const auto& [counter, name] : names)
        EXPECT_EQ(screenshotFileName(counter), name);
}

// A name is taken by anything there: a file, a folder, a link, even one
// that points nowhere (writing there would replace the link). The counter
// stays at the free number, so the next probe starts from it.
TEST(Screenshot, NumbersSkipNamesThatAreTaken) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::ofstream(dir.path / "ScreenShot_000.png") << "x";
    fs::create_directory(dir.path / "ScreenShot_001.png");
    fs::create_symlink("nowhere.png", dir.path / "ScreenShot_002.png");
    fs::create_symlink("ScreenShot_000.png", dir.path / "ScreenShot_003.png");
    std::ofstream(dir.path / "ScreenShot_005.png") << "x";
    ScreenshotState state;

    EXPECT_EQ(nextScreenshotPath(state, dir.path.string()), (dir.path / "ScreenShot_004.png").string());
    EXPECT_EQ(state.screenshotCounter, 4u);
    // Asking again without creating the file gives the same name, since a call reserves nothing.
    EXPECT_EQ(nextScreenshotPath(state, dir.path.string()), (dir.path / "ScreenShot_004.png").string());
    std::ofstream(dir.path / "ScreenShot_004.png") << "x";
    // 004 now exists and 005 was there from the start, so the search passes both.
    EXPECT_EQ(nextScreenshotPath(state, dir.path.string()), (dir.path / "ScreenShot_006.png").string());
    EXPECT_EQ(state.screenshotCounter, 6u);
    // A trailing slash on the folder does not end up doubled in the path.
    EXPECT_EQ(nextScreenshotPath(state, dir.path.string() + "/"), (dir.path / "ScreenShot_006.png").string());
}

TEST(Screenshot, EncodesTheRequestedClientRectangle) {
    struct RectCase {
        const char* name;
        uint32_t screenWidth, screenHeight, width, height, left, top;
    };
    // The rectangle is centred, but one row lower than exact halves would put it: for 600 rows on
    // a 960-row screen the top is 480 - 299 = 181, not 180. Odd screen sizes are halved rounding
    // down, 1921 to 960.
    const RectCase cases[] = {
        {"832 x 600 is the picture", 1280, 960, 832, 600, 640 - 416, 480 - 299},
        {"1248 x 900 starts a row below the zoom", 1280, 960, 1248, 900, 640 - 624, 480 - 449},
        {"an odd display", 1921, 1081, 832, 600, 960 - 416, 540 - 299},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        BackBuffer buffer = makeBackBuffer(c.screenWidth, c.screenHeight);
        // The column goes in from bit 12 up and the row below it, so a rectangle off by one column
        // or row shows other colours. 0x5A sits in the top byte, which must not reach the file.
        for (uint32_t y = 0; y < buffer.backBufferHeight; ++y)
            for (uint32_t x = 0; x < buffer.backBufferWidth; ++x)
                buffer.pixels[size_t(y) * buffer.backBufferWidth + x] = HostPixel(x << 12 ^ y ^ 0x5A000000);
        const EncodedPng picture = encodeClientRectangle(buffer.surface(), c.width, c.height);
        ASSERT_EQ(picture.error(), "");
        const ReadPicture back = readPng(*picture);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_TRUE(back.rgb == rgbOf(buffer.pixels, c.left, c.top, c.width, c.height, buffer.backBufferWidth));
    }
}

TEST(Screenshot, RectangleOutsideTheBackBufferIsNotEncoded) {
    BackBuffer buffer = makeBackBuffer(1280, 960);
    // An empty size, one a pixel wider than the buffer, and one as high as the buffer. The last
    // fails because of the lowered start: from row 480 - 479 = 1, 960 rows would end one past the
    // last.
    const std::pair<uint32_t, uint32_t> sizes[] = {{0, 0}, {1281, 600}, {832, 960}};
    for (const auto& [w, h] : sizes) {
        const EncodedPng picture = encodeClientRectangle(buffer.surface(), w, h);
        EXPECT_FALSE(picture.ok()) << w << " x " << h;
        // Only the presence of a message is required; its wording is left open.
        EXPECT_NE(picture.error(), "") << w << " x " << h;
    }
}

} // namespace

} // namespace korvalith
