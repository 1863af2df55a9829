// Loading a disk image file into a drive's buffer.
#include "machine/file_read.h"
#include "machine/floppy.h"

#include <cinttypes>

namespace korvalith {

namespace {

const char* const messageCannotOpen = "Can't open Disk Image: %s\n";
const char* const messageOpened = "Open Disk Image: %s\n";
// Said after the line above when there is more to tell.
const char* const messageReason = "Disk Image %s: %s\n";
const char* const messageWrongSize = "Disk Image %s is %" PRIu64 " bytes, not %zu\n";

} // namespace

void loadDiskImage(DiskImage& buffer, const char* name, FILE* console) {
    PaddedRead read = readPaddedFile(name, buffer);
    if (!read.loaded) {
        std::fprintf(console, messageCannotOpen, name);
        if (!read.missing)
            std::fprintf(console, messageReason, name, read.error.c_str());
        return;
    }
    std::fprintf(console, messageOpened, name);
    if (read.fileSize != diskImageSize)
        std::fprintf(console, messageWrongSize, name, read.fileSize, diskImageSize);
}

} // namespace korvalith
