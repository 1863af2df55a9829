// Loading a disk image file into a drive's buffer.
#include "machine/floppy.h"

#include "machine/files.h"

#include <algorithm>
#include <memory>

namespace korvalith {

namespace {

const char* const messageCannotOpen = "Can't open Disk Image: %s\n";
const char* const messageOpened = "Open Disk Image: %s\n";

constexpr uint8_t missingByte = 0377;

} // namespace

// The file is read into a staging copy first, so that a file that opens but
// cannot be read (a directory opens on Linux) or fails part-way leaves the
// drive's buffer untouched, as a file that does not open does.
void loadDiskImage(DiskImage& buffer, const char* name, Console& console) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(name, "rb"));
    if (!file) {
        console.print(messageCannotOpen, name);
        return;
    }
    auto staging = std::make_unique<DiskImage>();
    std::size_t got = std::fread(staging->data(), 1, diskImageSize, file.get());
    if (std::ferror(file.get())) {
        console.print(messageCannotOpen, name);
        return;
    }
    std::fill(staging->begin() + got, staging->end(), missingByte);
    buffer = *staging;
    console.print(messageOpened, name);
}

} // namespace korvalith
