/*
 * Checks how a picture of 300 lines of 832 pixels is drawn into a back buffer in each of the four
 * presentation modes. buildFrame writes a random display list into test memory, referenceFrame
 * renders it to a compact picture, and expectedBackBuffer lays that out by the rules of a mode;
 * drawPresentation must produce the same pixels from the same memory. Buffers start out filled
 * with a canary value, so writes to the padding or to a refused buffer are noticed. A buffer has
 * to be cleared before the first drawing, since the expected picture is black wherever a mode puts
 * nothing. The remaining tests cover the mode cycle, the smallest surfaces and the size of the
 * back buffer.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/video/display_list.h"
#include "tests/video/reference_video.h"
#include "video/presentation.h"

namespace korvalith {

namespace {

constexpr HostPixel canary = 0xDEADBEEF;
// These are byte addresses. The header, line table and descriptors hold word addresses, which is
// why they are divided by 4 on the way in.
constexpr uint32_t palette = 0x100000;
constexpr uint32_t lineTable = 0x180000;
constexpr uint32_t chains = 0x200000;
constexpr uint32_t pixelData = 0x300000;

// A back buffer with a pitch wider than its rows; the padding must never be
// written.
struct PaddedBuffer {
    // Width and pitch are counted in pixels here, but Surface wants its pitch in bytes.
    uint32_t width, height, pitchPixels;
    std::vector<HostPixel> pixels;

    PaddedBuffer(uint32_t w, uint32_t h, uint32_t padding = 24)
        : width(w), height(h), pitchPixels(w + padding), pixels(size_t(w + padding) * h, canary) {}

    // The surface points into the pixels vector, so it is valid only while this buffer lives and
    // the vector is not resized.
    Surface surface() { return Surface{reinterpret_cast<uint8_t*>(pixels.data()), pitchPixels * 4, width, height}; }
    // The picture as the host sees it, padding included.
    std::vector<HostPixel> blackWithPadding() const {
        // The padding keeps the canary, so comparing whole vectors also checks that nothing was
        // written beyond the rows.
        std::vector<HostPixel> v(pixels.size(), canary);
        for (uint32_t y = 0; y < height; ++y)
            std::fill_n(v.begin() + size_t(y) * pitchPixels, width, HostPixel(0));
        return v;
    }
};

// The same seed gives the same frame, as long as the order of the random calls stays as it is.
// Each line has a chain of its own, 30 descriptors or 120 bytes in a slot of 0x100, so a test can
// change one line without touching another.
void buildFrame(TestMemory& memory, uint32_t seed) {
    std::mt19937 random(seed);
    memory.setHeader(palette / 4, lineTable / 4);
    for (uint32_t i = 0; i < 2048; ++i)
        memory.bytes[palette + i] = uint8_t(random());
    for (uint32_t i = 0; i < 65536; ++i)
        memory.bytes[pixelData + i] = uint8_t(random());
    for (uint32_t n = 0; n < 300; ++n) {
        memory.setLine(lineTable, n, (chains + 0x100 * n) / 4);
        for (uint32_t k = 0; k < 30; ++k) {
            SegmentFields f;
            // Mode 12 is drawn again because it ends the frame at its line, and the callers count
            // on all 300 lines.
            do
                f.mode = random() % 16;
            while (f.mode == 12);
            f.group = random() % 4;
            f.bank = random() % 2;
            f.lengthCode = random() % 32;
            // The offset stays below 60000 of the 65536 random bytes, which leaves more than 5500
            // of them after the start of a segment. The division drops the two low bits.
            f.dataWordAddress = (pixelData + random() % 60000) / 4;
            memory.putWord32(chains + 0x100 * n + 4 * k, segmentWord(f));
        }
    }
}

// The back buffer each mode must show, built from the model's compact
// picture by the rules of the modes.
std::vector<HostPixel> expectedBackBuffer(const PaddedBuffer& b, PresentationMode mode,
                                          const std::vector<HostPixel>& line, FilterPath filterPath) {
    // Rows and borders that the mode does not fill stay black from here.
    std::vector<HostPixel> e = b.blackWithPadding();
    // Halves round down, so a 1921 x 1081 buffer has its centre at 960, 540.
    const uint32_t cx = b.width / 2, cy = b.height / 2;
    // There is no range check: the buffer must be large enough for the mode, or this writes
    // outside the vector.
    const auto put = [&](uint32_t x, uint32_t y, HostPixel p) { e[size_t(y) * b.pitchPixels + x] = p; };
    const auto pixel = [&](uint32_t n, uint32_t x) { return n < 300 ? line[n * 832 + x] : 0u; };
    for (uint32_t n = 0; n < 300; ++n) {
        if (mode == PresentationMode::zoomScanlines) {
            // Each pair of pixels becomes three and each line three rows: 416 * 3 = 1248 columns
            // and 300 * 3 = 900 rows.
            for (uint32_t k = 0; k < 416; ++k) {
                const HostPixel a = pixel(n, 2 * k), c = pixel(n, 2 * k + 1);
                // The outer two are the source pixels themselves; only the middle one is computed,
                // from the pair.
                const HostPixel wide[3] = {a, referenceMean(a, c, filterPath), c};
                for (uint32_t j = 0; j < 3; ++j) {
                    const uint32_t x = cx - 624 + 3 * k + j, y = cy - 450 + 3 * n;
                    put(x, y, referenceHalf(wide[j], filterPath));
                    put(x, y + 1, wide[j]);
                    put(x, y + 2, referenceThreeQuarter(wide[j], filterPath));
                }
            }
            continue;
        }
        for (uint32_t x = 0; x < 832; ++x) {
            const uint32_t bx = cx - 416 + x, by = cy - 299 + 2 * n;
            put(bx, by, pixel(n, x));
            // Black scanlines match neither branch, so their second row keeps the black of the
            // start.
            if (mode == PresentationMode::smoothScanlines)
                put(bx, by + 1, referenceBlend(pixel(n, x), pixel(n + 1, x)));
            else if (mode == PresentationMode::doubleLines)
                put(bx, by + 1, pixel(n, x));
        }
    }
    return e;
}

TEST(Presentation, DeleteCyclesTheFourModes) {
    struct Press {
        PresentationMode mode;
        const char* printed;
        bool resizes;
        uint32_t width, height;
    };
    // The client size changes only on the way into the zoom and out of it; the other three modes
    // share 832 x 600. The fifth press repeats the first to show that the cycle closes.
    const Press presses[] = {
        {PresentationMode::smoothScanlines, "Smooth scanlines\n", false, 0, 0},
        {PresentationMode::doubleLines, "Double lines\n", false, 0, 0},
        {PresentationMode::zoomScanlines, "Zoom 1.5 x 1.5 & scanlines\n", true, 1248, 900},
        {PresentationMode::blackScanlines, "Black scanlines\n", true, 832, 600},
        {PresentationMode::smoothScanlines, "Smooth scanlines\n", false, 0, 0},
    };
    Presentation presentation;
    EXPECT_EQ(presentation.presentationMode, PresentationMode::blackScanlines);
    PaddedBuffer buffer(1280, 960);
    int press = 0;
    for (const Press& p : presses) {
        SCOPED_TRACE("press " + std::to_string(++press));
        // Filled with a colour before every press, because a buffer left black by the previous
        // press would hide a missing clear. The padding is skipped and keeps its canary.
        for (uint32_t y = 0; y < buffer.height; ++y)
            std::fill_n(buffer.pixels.begin() + size_t(y) * buffer.pitchPixels, buffer.width, 0x123456u);
        const CycledMode cycled = cyclePresentationMode(presentation, buffer.surface());
        const std::optional<ClientSize> size = cycled.clientSize;
        EXPECT_EQ(std::string(cycled.name), p.printed);
        EXPECT_EQ(presentation.presentationMode, p.mode);
        EXPECT_EQ(std::string(presentationModeName(p.mode)), p.printed);
        // Has to be an ASSERT: the lines below dereference the optional, which must not happen
        // when it is empty.
        ASSERT_EQ(size.has_value(), p.resizes);
        if (p.resizes) {
            EXPECT_EQ(size->width, p.width);
            EXPECT_EQ(size->height, p.height);
        }
        EXPECT_EQ(pictureDifference(buffer.pixels, buffer.blackWithPadding(), buffer.pitchPixels), "")
            << "the back buffer is not cleared";
    }
}

TEST(Presentation, EveryModeDrawsItsRectangle) {
    TestMemory memory;
    buildFrame(memory, 5);
    const ColourTable table = builtColourTable();
    // The compact picture depends on neither buffer size nor mode, so one rendering by the model
    // serves all the combinations below.
    std::vector<HostPixel> line(832 * 300, 0);
    ASSERT_EQ(referenceFrame(memory.bytes, table, line), 300u);

    struct Size {
        uint32_t width, height;
    };
    // The smallest back buffer, and an odd display size whose halves round down.
    for (Size size : {Size{1280, 960}, Size{1921, 1081}}) {
        // One object for all modes of a size, so whatever it keeps from one drawing is still there
        // for the next mode.
        Presentation presentation;
        // The zoom goes first, so that the smooth mode meets its leftovers.
        for (PresentationMode mode : {PresentationMode::zoomScanlines, PresentationMode::smoothScanlines,
                                      PresentationMode::doubleLines, PresentationMode::blackScanlines}) {
            for (FilterPath filterPath : {FilterPath::pure, FilterPath::mmx, FilterPath::sse2}) {
                SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + ", " +
                             presentationModeName(mode) + filterPathName(filterPath));
                // Each filter path gets a new buffer, so pixels left by the previous path cannot
                // pass for its own.
                PaddedBuffer buffer(size.width, size.height);
                clearSurface(buffer.surface());
                presentation.presentationMode = mode;
                // Twice: the second frame reuses the render buffer.
                for (int frame = 0; frame < 2; ++frame)
                    ASSERT_TRUE(
                        drawPresentation(presentation, memory.view(), table, buffer.surface(), filterPath).drawn);
                EXPECT_EQ(pictureDifference(buffer.pixels, expectedBackBuffer(buffer, mode, line, filterPath),
                                            buffer.pitchPixels),
                          "");
                if (mode != PresentationMode::zoomScanlines)
                    break; // the other modes do not depend on the CPU mode
            }
        }
    }
}

// The window draws into a texture of exactly this size: the whole picture
// must be there, and a row or a column less must not hold it.
TEST(Presentation, TheSmallestSurfaceHoldsTheWholePicture) {
    TestMemory memory;
    buildFrame(memory, 9);
    const ColourTable table = builtColourTable();
    std::vector<HostPixel> line(832 * 300, 0);
    ASSERT_EQ(referenceFrame(memory.bytes, table, line), 300u);
    struct Case {
        PresentationMode mode;
        uint32_t width, height;
    };
    const Case cases[] = {
        {PresentationMode::blackScanlines, 832, 601},
        {PresentationMode::smoothScanlines, 832, 601},
        {PresentationMode::doubleLines, 832, 601},
        {PresentationMode::zoomScanlines, 1248, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(presentationModeName(c.mode));
        // 832 x 601 follows from the centre: 601 / 2 = 300, so the picture fills rows 1 to 600 and
        // row 0 stays black. The zoom starts at row 450 - 450 = 0 and fills its 900 rows exactly.
        const ClientSize size = pictureSurfaceSize(c.mode);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        PaddedBuffer buffer(size.width, size.height);
        clearSurface(buffer.surface());
        Presentation presentation;
        presentation.presentationMode = c.mode;
        ASSERT_TRUE(drawPresentation(presentation, memory.view(), table, buffer.surface(), FilterPath::pure).drawn);
        EXPECT_EQ(pictureDifference(buffer.pixels, expectedBackBuffer(buffer, c.mode, line, FilterPath::pure),
                                    buffer.pitchPixels),
                  "");
        // With 600 rows the centre is still 300 and row 600 falls outside. With 831 columns the
        // centre is 415, less than the 416 needed to its left. The zoom fails likewise with
        // centres of 449 and 623.
        PaddedBuffer lower(size.width, size.height - 1), narrower(size.width - 1, size.height);
        EXPECT_FALSE(pictureFits(c.mode, lower.surface()));
        EXPECT_FALSE(pictureFits(c.mode, narrower.surface()));
    }
}

TEST(Presentation, UnsupportedModeInTheZoomKeepsTheLinesItDidNotReach) {
    TestMemory memory;
    buildFrame(memory, 8);
    const ColourTable table = builtColourTable();
    Presentation presentation;
    presentation.presentationMode = PresentationMode::zoomScanlines;
    PaddedBuffer buffer(1280, 960);
    clearSurface(buffer.surface());
    std::vector<HostPixel> first(832 * 300, 0);
    referenceFrame(memory.bytes, table, first);
    const DrawOutcome firstDrawing =
        drawPresentation(presentation, memory.view(), table, buffer.surface(), FilterPath::sse2);
    ASSERT_TRUE(firstDrawing.drawn);
    EXPECT_EQ(firstDrawing.message, nullptr);

    // Line 150 now ends the frame; line 0 changes.
    memory.putWord32(chains + 0x100 * 150, segmentWord({12, 0, 0, false, 0}));
    // Without a change above the stop, both frames would agree there and a drawing that did
    // nothing would pass.
    memory.putWord32(chains, segmentWord({2, 1, 0, true, pixelData / 4 + 999}));
    // Starts as a copy because the model leaves alone the lines it does not reach, just as the
    // buffer is expected to.
    std::vector<HostPixel> second = first;
    EXPECT_EQ(referenceFrame(memory.bytes, table, second), 150u);
    const DrawOutcome drawing =
        drawPresentation(presentation, memory.view(), table, buffer.surface(), FilterPath::sse2);
    // A frame that stops early still counts as drawn; the message alone tells that it stopped.
    ASSERT_TRUE(drawing.drawn);
    // Has to stop the test on null, since the next line builds a string from the pointer.
    ASSERT_NE(drawing.message, nullptr);
    EXPECT_EQ(std::string(drawing.message), "Gfx mode 12 not supported!!!\n");

    // Lines 0-149 from the new frame, 151-299 still the first frame's.
    const std::vector<HostPixel> expectNew =
        expectedBackBuffer(buffer, PresentationMode::zoomScanlines, second, FilterPath::sse2);
    const std::vector<HostPixel> expectOld =
        expectedBackBuffer(buffer, PresentationMode::zoomScanlines, first, FilterPath::sse2);
    const uint32_t top = 480 - 450;
    const size_t rowOf150 = size_t(top + 3 * 150) * buffer.pitchPixels;
    const size_t rowOf151 = size_t(top + 3 * 151) * buffer.pitchPixels;
    const size_t end = size_t(top + 900) * buffer.pitchPixels;
    // The bounds are pixel indexes at the start of a row, padding counted, so a slice is made of
    // whole rows and can be compared with the same pitch.
    auto slice = [](const std::vector<HostPixel>& v, size_t from, size_t to) {
        return std::vector<HostPixel>(v.begin() + from, v.begin() + to);
    };
    EXPECT_EQ(pictureDifference(slice(buffer.pixels, 0, rowOf150), slice(expectNew, 0, rowOf150), buffer.pitchPixels),
              "");
    EXPECT_EQ(
        pictureDifference(slice(buffer.pixels, rowOf151, end), slice(expectOld, rowOf151, end), buffer.pitchPixels),
        "");
}

TEST(Presentation, BackBufferTooSmallIsLeftAlone) {
    struct SmallCase {
        const char* name;
        PresentationMode mode;
        uint32_t width, height, padding;
        bool drawn;
    };
    // A width of 1200 has its centre at 600, less than 624; a height of 898 has it at 449, less
    // than 450. Double lines in 600 rows would run from row 1 to row 600, one past the last. In
    // 1000 x 700 the picture covers columns 84 to 915 and rows 51 to 650.
    const SmallCase cases[] = {
        {"zoom needs 1248 columns", PresentationMode::zoomScanlines, 1200, 960, 0, false},
        {"zoom needs 900 rows", PresentationMode::zoomScanlines, 1280, 898, 0, false},
        {"double needs 600 rows below the centre", PresentationMode::doubleLines, 1280, 600, 0, false},
        {"black scanlines fit 1000 x 700", PresentationMode::blackScanlines, 1000, 700, 0, true},
        {"zoom fits 1248 x 900 exactly", PresentationMode::zoomScanlines, 1248, 900, 0, true},
    };
    TestMemory memory;
    buildFrame(memory, 3);
    const ColourTable table = builtColourTable();
    for (const SmallCase& c : cases) {
        SCOPED_TRACE(c.name);
        Presentation presentation;
        presentation.presentationMode = c.mode;
        // Not cleared on purpose: the canary has to be in place for the check below to tell a
        // refused drawing from one that wrote black.
        PaddedBuffer buffer(c.width, c.height, c.padding);
        EXPECT_EQ(drawPresentation(presentation, memory.view(), table, buffer.surface(), FilterPath::pure).drawn,
                  c.drawn);
        const bool untouched =
            std::all_of(buffer.pixels.begin(), buffer.pixels.end(), [](HostPixel p) { return p == canary; });
        // Refusal is all or nothing: a drawing that reports failure after writing even one pixel
        // fails here.
        EXPECT_EQ(untouched, !c.drawn);
    }
    // A pitch that is not a whole number of pixels.
    Presentation presentation;
    PaddedBuffer buffer(1280, 960);
    Surface odd = buffer.surface();
    // 1304 pixels make 5216 bytes, now 5214. That is still more than the 5120 of a row, so the
    // buffer is large enough and only the broken pixel alignment is left as a ground for refusal.
    odd.pitch -= 2;
    EXPECT_FALSE(drawPresentation(presentation, memory.view(), table, odd, FilterPath::pure).drawn);
}

TEST(Presentation, BackBufferIsTheDisplaySizeButAtLeast1280By960) {
    struct SizeCase {
        uint32_t screenWidth, screenHeight, width, height;
    };
    // Each dimension is raised by itself: 2560 x 900 keeps its width and only the height grows to
    // 960.
    const SizeCase cases[] = {
        {1024, 768, 1280, 960},
        {1920, 1080, 1920, 1080},
        {1280, 1024, 1280, 1024},
        {2560, 900, 2560, 960},
    };
    for (const SizeCase& c : cases) {
        BackBuffer b = makeBackBuffer(c.screenWidth, c.screenHeight);
        EXPECT_EQ(b.backBufferWidth, c.width);
        EXPECT_EQ(b.backBufferHeight, c.height);
        // The rows lie next to each other without padding, so the pitch is the width times 4
        // bytes.
        EXPECT_EQ(b.pixels.size(), size_t(c.width) * c.height);
        EXPECT_EQ(b.surface().pitch, c.width * 4);
    }
}

} // namespace

} // namespace korvalith
