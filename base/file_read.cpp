// Opening and reading user-named files without ever waiting on one.
#include "base/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace korvalith {

namespace {

constexpr uint8_t missingByte = 0377;

// What a file that is not a regular one is, in the words the user sees.
const char* kindProblem(mode_t mode) {
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    if (S_ISFIFO(mode))
        return "a FIFO, not a regular file";
    if (S_ISCHR(mode))
        return "a character device, not a regular file";
    if (S_ISBLK(mode))
        return "a block device, not a regular file";
    if (S_ISSOCK(mode))
        return "a socket, not a regular file";
    return "not a regular file";
}

// The failure of a system call, told in the system's words.
Error systemFailure(int number) { return Error{std::strerror(number), number == ENOENT}; }

} // namespace

ReadableFile::~ReadableFile() { close(); }

void ReadableFile::close() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

Status ReadableFile::open(const std::string& path) {
    close();
    size_ = 0;
    // Looking before opening keeps devices from being opened at all (opening
    // one can have effects of its own); the open itself does not wait on a
    // FIFO put there in the meantime, and the second look catches it.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        return systemFailure(errno);
    if (!S_ISREG(before.st_mode))
        return failure(kindProblem(before.st_mode));
    int descriptor;
    do
        descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return systemFailure(errno);
    descriptor_ = descriptor;
    struct stat opened {};
    if (::fstat(descriptor_, &opened) != 0) {
        const int number = errno;
        close();
        return systemFailure(number);
    }
    if (!S_ISREG(opened.st_mode)) {
        close();
        return failure(kindProblem(opened.st_mode));
    }
    size_ = uint64_t(opened.st_size);
    return {};
}

Result<size_t> ReadableFile::read(std::span<uint8_t> bytes) {
    size_t got = 0;
    while (isOpen() && got < bytes.size()) {
        ssize_t n = ::read(descriptor_, bytes.data() + got, bytes.size() - got);
        if (n > 0) {
            got += size_t(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            const int number = errno;
            close();
            return systemFailure(number);
        }
    }
    return got;
}

Result<uint64_t> readPaddedFile(const std::string& path, std::span<uint8_t> buffer) {
    ReadableFile file;
    if (Status opened = file.open(path); !opened)
        return opened.failed();
    // Staged, so that a read failing part-way leaves the buffer as a file
    // that does not open does.
    std::vector<uint8_t> staging(buffer.size(), missingByte);
    if (Result<size_t> read = file.read(staging); !read)
        return read.failed();
    std::copy(staging.begin(), staging.end(), buffer.begin());
    return file.size();
}

} // namespace korvalith
