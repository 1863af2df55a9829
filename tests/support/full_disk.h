// Writes that fail the way they fail on a full disk, for the tests of every
// file the program writes.
//
// SmallFileSystem: a tmpfs of a few pages mounted in a mount namespace of
// the test process's own (so nothing stays mounted when the test ends, even
// after a crash); children started afterwards see it too. Mounting needs
// the rights root has; where they are missing, `mounted()` is false and
// `error()` says why.
//
// FileSizeLimit: the process's file size limit lowered, with SIGXFSZ
// ignored: a write past the limit fails with "File too large". It needs no
// rights, and the children started while it lasts inherit it.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <string>

namespace korvalith {

class SmallFileSystem {
public:
    // Creates `where` and mounts a tmpfs of `bytes` there.
    explicit SmallFileSystem(const std::filesystem::path& where, size_t bytes = 64 * 1024);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Takes every free byte with a filler file; false when it could not.
    bool fill();
    // Mounted again read-only, as an installed program's folder is to its
    // user; false when it could not.
    bool makeReadOnly();

    std::filesystem::path path;

private:
    bool mounted_ = false;
    std::string error_;
};

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return active_; }

private:
    rlimit saved_{};
    struct sigaction savedAction_ {};
    bool active_ = false;
};

} // namespace korvalith
