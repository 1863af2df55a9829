// The machine fuzz target's run of one input: the whole machine, headless,
// on a ROM, RAM contents and a disk image from the input, a few frames run
// to the end with keys held and the mouse moved, and the last picture drawn
// in a presentation mode and a CPU mode the input chooses. The console
// monitor stays off.
//
// One machine, its drives and its screen serve every input: allocating 4 MB
// of RAM, two disk images and the back buffer afresh costs more than most
// inputs' frames. Each input starts on a machine renewed in place, which is
// in every part as a newly created one would be, and ends with a picture as
// a new screen would show it. Renewing touches no more than it must: the
// drives' images are copied back only where the input before patched them
// (no drive keeps the guest's writes); the back buffer and the render buffer
// are cleared only where the last picture can have left something that the
// next one does not cover. The machine's console prints to a stream that
// adds to the run's text, so the console holds no more than a flush's worth
// at a time.
//
// Input:
//   byte 0        bits 0-1 frames to run - 1; bits 2-3 first presentation
//                 mode; bits 4-5 first CPU mode; bit 6 mouse trapped
//   bytes 1-16    per frame (four): two keys held (KeyIndex, 0 = none) and
//                 the mouse's motion in x and y (signed)
//   bytes 17-18   length L of the ROM part (little-endian, at most 16 KB)
//   L bytes       the ROM from its first byte; the rest of the ROM is 0377,
//                 as a short ROM file leaves it
//   then          patches of one 8 MB space: a 24-bit address, a length
//                 byte and the data; RAM below 4 MB, drive 0's image above
//
// The frames succeed one another in presentation mode and CPU mode, and the
// picture is drawn in those of the last frame, so inputs of one to four
// frames reach every mode and every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "video/colour_table.h"
#include "video/presentation.h"
#include "video/surface.h"

namespace korvalith {

// A run of bytes of drive 0's image that an input patched.
struct ImageRange {
    size_t offset = 0;
    size_t length = 0;
};

// Closes the console's stream.
struct StreamCloser {
    void operator()(FILE* stream) const { std::fclose(stream); }
};

struct MachineFuzzRun {
    std::string consoleText;                           // what the machine printed during the last input
    std::unique_ptr<FILE, StreamCloser> consoleStream; // adds to consoleText
    std::unique_ptr<Machine> machine;                  // drives allocated
    std::unique_ptr<FloppyController> freshDrives;     // as allocated, the images patterned
    std::vector<ImageRange> patchedImage;              // where the last input changed drive 0's image
    ColourTable colours;
    BackBuffer backBuffer;
    Presentation presentation;
    PictureRectangle pictureLeft; // what of the back buffer may be other than black
    size_t renderBufferLeft = 0;  // pixels from the render buffer's start that may be other than 0
    bool drawn = false;           // the last input's frames asked for a presentation
};

// Null when the machine's memory cannot be allocated.
std::unique_ptr<MachineFuzzRun> createMachineFuzzRun();

// Runs one input on the renewed machine.
void runMachineInput(MachineFuzzRun& run, const uint8_t* data, size_t size);

} // namespace korvalith
