// The video generator over an arbitrary display list: header, line table,
// descriptors and pixel data anywhere in memory. The picture must be drawn
// inside its buffer whatever the list holds, and the presentation modes must
// stay inside a back buffer of any size.
//
// Input:
//   byte 0      bits 0-3 line gap in pixels; bit 4 a small memory (below);
//               bits 5-6 presentation mode; bit 7 present as well
//   byte 1      CPU mode of the filters
//   bytes 2-4   with a small memory: its size in bytes (at least 12)
//   bytes 5-8   back buffer width - 512 and height - 512 (10 bits each), and
//               0-3 extra pixels of pitch (bits 20-21)
//   bytes 9-20  physical bytes 0-11: the display list's header
//   then        patches of the memory (memory_patches.h)
//
// The memory is normally the machine's whole block (4 MB of RAM, 8 KB of
// zeros, 16 KB of ROM); a small memory shows that a list pointing past the
// end of what exists reads zeros.
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/memory_patches.h"
#include "bus/memory_map.h"
#include "video/colour_table.h"
#include "video/presentation.h"
#include "video/video_generator.h"

namespace korvalith {

namespace {

struct VideoFixture {
    ColourTable colours;
    std::vector<uint8_t> block = std::vector<uint8_t>(sizeof(MemoryBlock), 0);
    Presentation presentation;
    // Pictures are drawn at the end of these, so a write past a picture's end
    // leaves the allocation and is caught.
    std::vector<HostPixel> picture = std::vector<HostPixel>((linePixels + 15) * frameLines);
    std::vector<HostPixel> backBuffer = std::vector<HostPixel>(size_t(512 + 1023 + 3) * (512 + 1023));
    VideoFixture() { buildColourTable(colours); }
};

} // namespace

} // namespace korvalith

using namespace korvalith;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    silenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VideoFixture* const fixture = new VideoFixture;
    FuzzInput in(data, size);

    uint8_t options = in.byte();
    size_t lineGap = options & 017;
    bool smallMemory = options & 020;
    uint32_t mode = (options >> 5) & 3;
    bool present = options & 0200;
    FilterPath filterPath = static_cast<FilterPath>(in.byte() % 3);
    size_t smallSize = 12 + in.bits24() % (sizeof(MemoryBlock) - 12);
    uint32_t sizes = in.word32();
    uint32_t width = 512 + (sizes & 01777);
    uint32_t height = 512 + (sizes >> 10 & 01777);
    uint32_t pitchPixels = width + (sizes >> 20 & 3);

    // A small memory is its own allocation of exactly that size, so a read
    // past its end is caught.
    std::vector<uint8_t> own;
    uint8_t* bytes = fixture->block.data();
    size_t memorySize = fixture->block.size();
    if (smallMemory) {
        own.assign(smallSize, 0);
        bytes = own.data();
        memorySize = smallSize;
    }
    in.bytes(bytes, 12);
    std::vector<PatchedRange> patches = applyPatches(in, bytes, memorySize);
    patches.push_back({0, 12});
    VideoMemory memory{bytes, memorySize};

    size_t pictureSize = (linePixels + lineGap) * (frameLines - 1) + linePixels;
    HostPixel* picture = fixture->picture.data() + fixture->picture.size() - pictureSize;
    (void)generateFrame(memory, fixture->colours, picture, lineGap);

    if (present) {
        // Only its render buffer's contents carry over, and they are output.
        Presentation& presentation = fixture->presentation;
        presentation.presentationMode = PresentationMode(mode);
        size_t pixels = size_t(pitchPixels) * (height - 1) + width;
        HostPixel* start = fixture->backBuffer.data() + fixture->backBuffer.size() - pixels;
        Surface backBuffer{reinterpret_cast<uint8_t*>(start), pitchPixels * 4, width, height};
        (void)drawPresentation(presentation, memory, fixture->colours, backBuffer, filterPath);
    }

    if (!smallMemory)
        clearPatches(patches, bytes);
    return 0;
}
