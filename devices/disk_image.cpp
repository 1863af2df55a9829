// Loading a disk image file into a drive's buffer.
#include "devices/floppy.h"

#include <cinttypes>

#include "base/file_read.h"

namespace korvalith {

namespace {

const char* const messageCannotOpen = "Can't open Disk Image: %s\n";
const char* const messageOpened = "Open Disk Image: %s\n";
// Said after the line above when there is more to tell.
const char* const messageReason = "Disk Image %s: %s\n";
const char* const messageWrongSize = "Disk Image %s is %" PRIu64 " bytes, not %zu\n";

} // namespace

void loadDiskImage(DiskImage& buffer, const char* name, Console& console) {
    const Result<uint64_t> fileSize = readPaddedFile(name, buffer);
    if (!fileSize) {
        console.print(messageCannotOpen, name);
        if (!fileSize.missing())
            console.print(messageReason, name, fileSize.error().c_str());
        return;
    }
    console.print(messageOpened, name);
    if (*fileSize != diskImageSize)
        console.print(messageWrongSize, name, *fileSize, diskImageSize);
}

} // namespace korvalith
