// Files written so that a reader never sees half of one: the bytes go to a
// temporary file in the target's folder, and only a complete, flushed file
// is renamed over the name. A failure at any step leaves the old file (or
// no file) as it was and says why.
//
// Only a regular file or a free name is taken: a folder, a device, a FIFO,
// a socket or a symbolic link at the name is refused with what it is (a
// rename would put a file where /dev/null or a terminal's link stood), at
// the open and again just before the rename. A file replaced keeps its
// permissions. The temporary name (".NAME.XXXXXX", the name cut to fit) is
// never longer than the target's once that is past 16 bytes, so it fits
// wherever the target's name fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "base/result.h"

namespace korvalith {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile(); // a file never committed is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;

    // Creates the temporary file for `path`; fails when the folder cannot
    // take it or the name is not a regular file's.
    Status open(const std::string& path);
    bool isOpen() const { return file_ != nullptr; }

    // The stream to write to; null unless open. Write errors are kept by the
    // stream and found by commit.
    FILE* stream() const { return file_; }
    void write(std::span<const uint8_t> bytes);
    void write(const std::string& text);

    // Flushes, syncs and renames the file into place; fails when any step
    // did, and the temporary file is then removed.
    Status commit();
    // Removes the temporary file; the name keeps what it held.
    void abandon();

    const std::string& path() const { return path_; }
    // Bytes written so far.
    uint64_t size() const { return size_; }

private:
    FILE* file_ = nullptr;
    std::string path_;
    std::string temporaryPath_;
    uint64_t size_ = 0;
};

// A new name (a rename, a file created) is only durable once the folder
// that holds it is synced: this syncs the folder of `path`.
void syncFolderOf(const std::string& path);

// The whole file in one call.
Status writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

} // namespace korvalith
