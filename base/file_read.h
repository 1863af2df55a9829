// Reading the files a user names (the ROM, disk images, input scripts,
// dropped files). Only a regular file is read: a FIFO, a device, a socket or
// a directory is refused with its reason before anything could wait on it,
// so a FIFO named by mistake never freezes the program. No more is read than
// the caller asks for, however large the file is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvalith {

class ReadableFile {
public:
    ReadableFile() = default;
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;

    // Opens the named file for reading. False (with `error()`) when it does
    // not exist, cannot be opened, or is not a regular file.
    bool open(const std::string& path);
    bool isOpen() const { return descriptor_ >= 0; }

    // Reads into `bytes` from where the last read ended, until it is full or
    // the file ends; returns how many bytes arrived. A read error closes the
    // file and keeps its reason in `error()`.
    size_t read(std::span<uint8_t> bytes);

    // Why the last open or read failed, as the system words it ("No such
    // file or directory", "Permission denied", "Is a directory") or, for a
    // file of another kind, "a FIFO, not a regular file" and the like.
    const std::string& error() const { return error_; }
    // The open failed because nothing has that name.
    bool missing() const { return missing_; }
    // The file's size as the system gave it when it was opened.
    uint64_t size() const { return size_; }

private:
    void fail(int number);
    void close();

    int descriptor_ = -1;
    uint64_t size_ = 0;
    bool missing_ = false;
    std::string error_;
};

struct PaddedRead {
    bool loaded = false;  // the buffer holds the file
    bool missing = false; // nothing has that name
    std::string error;    // why it was not loaded
    uint64_t fileSize = 0;
};

// Fills `buffer` from the start of the named file; bytes past the end of a
// shorter file read as 0377, a longer file is read only as far as the buffer
// goes. A file that cannot be read leaves the buffer exactly as it was.
PaddedRead readPaddedFile(const std::string& path, std::span<uint8_t> buffer);

} // namespace korvalith
