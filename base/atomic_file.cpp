#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace korvalith {

namespace {

Error lastSystemFailure() { return failure(std::strerror(errno)); }

// What stands at a name that an output must not replace; empty where the
// name is free or a regular file's.
std::string notAFile(const std::string& path, struct stat& about) {
    if (::lstat(path.c_str(), &about) != 0)
        return {};
    if (S_ISREG(about.st_mode))
        return {};
    if (S_ISDIR(about.st_mode))
        return "the name is a folder";
    if (S_ISLNK(about.st_mode))
        return "the name is a symbolic link, not a regular file";
    if (S_ISFIFO(about.st_mode))
        return "the name is a FIFO, not a regular file";
    if (S_ISSOCK(about.st_mode))
        return "the name is a socket, not a regular file";
    return "the name is a device, not a regular file";
}

// The temporary file's name: hidden, in the target's folder, and never
// longer than the target's own name once that is longer than 16 bytes, so
// it fits wherever the target's name fits.
std::string temporaryPattern(const std::string& folder, const std::string& name) {
    constexpr size_t marks = 8; // the leading dot and ".XXXXXX"
    const size_t kept = std::max(name.size(), size_t(16)) - marks;
    return (folder == "/" ? "" : folder) + "/." + name.substr(0, kept) + ".XXXXXX";
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void syncFolderOf(const std::string& path) {
    const int descriptor = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

AtomicFile::~AtomicFile() { abandon(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept { *this = std::move(other); }

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        abandon();
        file_ = std::exchange(other.file_, nullptr);
        path_ = std::move(other.path_);
        temporaryPath_ = std::move(other.temporaryPath_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

Status AtomicFile::open(const std::string& path) {
    abandon();
    path_ = path;
    size_ = 0;
    // The temporary name hides the file from a listing and keeps it in the
    // same folder, so the rename never crosses file systems.
    const std::string folder = folderOf(path);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return failure("the name is a folder");
    struct stat old {};
    if (std::string taken = notAFile(path, old); !taken.empty())
        return failure(taken);
    std::string pattern = temporaryPattern(folder, name);
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        return lastSystemFailure();
    // mkostemp makes the file 0600; a file replaced keeps its rights (and,
    // where this process may give it, its owner), a new one gets the usual.
    if (old.st_nlink > 0) {
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)::fchown(descriptor, old.st_uid, old.st_gid);
        ::fchmod(descriptor, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(descriptor, 0666 & ~mask);
    }
    file_ = ::fdopen(descriptor, "wb");
    if (!file_) {
        const int saved = errno;
        ::close(descriptor);
        ::unlink(pattern.c_str());
        errno = saved;
        return lastSystemFailure();
    }
    temporaryPath_ = pattern;
    return {};
}

void AtomicFile::write(std::span<const uint8_t> bytes) {
    if (file_)
        size_ += std::fwrite(bytes.data(), 1, bytes.size(), file_);
}

void AtomicFile::write(const std::string& text) {
    write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

Status AtomicFile::commit() {
    if (!file_)
        return failure("the file was not opened");
    FILE* file = std::exchange(file_, nullptr);
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    int saved = ok ? 0 : (errno ? errno : EIO);
    if (ok && ::fsync(::fileno(file)) != 0) {
        ok = false;
        saved = errno;
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // What took the name while the file was written is not replaced either.
    struct stat now {};
    std::string taken = ok ? notAFile(path_, now) : std::string();
    if (ok && taken.empty() && std::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok || !taken.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
        if (!taken.empty())
            return failure(taken);
        errno = saved;
        return lastSystemFailure();
    }
    temporaryPath_.clear();
    syncFolderOf(path_);
    return {};
}

void AtomicFile::abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        temporaryPath_.clear();
    }
}

Status writeFileAtomically(const std::string& path, std::span<const uint8_t> bytes) {
    AtomicFile file;
    if (Status opened = file.open(path); !opened)
        return opened;
    file.write(bytes);
    return file.commit();
}

} // namespace korvalith
