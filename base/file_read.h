// Reading the files a user names (the ROM, disk images, input scripts,
// dropped files). Only a regular file is read: a FIFO, a device, a socket or
// a directory is refused with its reason before anything could wait on it,
// so a FIFO named by mistake never freezes the program. No more is read than
// the caller asks for, however large the file is.
//
// The reasons are the system's words ("No such file or directory",
// "Permission denied", "Is a directory") or, for a file of another kind, "a
// FIFO, not a regular file" and the like; a file that does not exist is
// told apart (`Result::missing`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"

namespace korvalith {

class ReadableFile {
public:
    ReadableFile() = default;
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // Opens the named file for reading: it must exist, open, and be a
    // regular file.
    Status open(const std::string& path);
    bool isOpen() const { return descriptor_ >= 0; }

    // Reads into `bytes` from where the last read ended, until it is full or
    // the file ends: how many bytes arrived. A read error closes the file.
    Result<size_t> read(std::span<uint8_t> bytes);

    // The file's size as the system gave it when it was opened.
    uint64_t size() const { return size_; }

private:
    void close();

    int descriptor_ = -1;
    uint64_t size_ = 0;
};

// Fills `buffer` from the start of the named file; bytes past the end of a
// shorter file read as 0377, a longer file is read only as far as the buffer
// goes. The file's size, or the failure; a file that cannot be read leaves
// the buffer exactly as it was.
Result<uint64_t> readPaddedFile(const std::string& path, std::span<uint8_t> buffer);

} // namespace korvalith
