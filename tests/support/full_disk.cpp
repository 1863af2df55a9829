/*
 * Makes real write errors happen in a test, by a tiny or read-only tmpfs or by a lowered file size
 * limit. forEachWriteFailure builds one FailingFolder per case, which mounts if needed, lets the
 * old file be written and then brings on the failure. Destructors undo mounts and limits, so one
 * case is cleared away before the next begins.
 */
#include "tests/support/full_disk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace korvalith {

namespace {

// Once per process: a mount namespace of its own whose mounts do not
// propagate back to the system's.
bool privateMounts(std::string& error) {
    // The first call's outcome is kept: later calls neither unshare again nor forget an earlier
    // failure.
    static std::string failure = [] {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("unshare: ") + std::strerror(errno);
        // The copied mounts can still pass changes on to the system's until the whole tree, by
        // MS_REC, is made private.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private mounts: ") + std::strerror(errno);
        return std::string();
    }();
    error = failure;
    return failure.empty();
}

} // namespace

SmallFileSystem::SmallFileSystem(const std::filesystem::path& where, size_t bytes) : path(where) {
    std::filesystem::create_directories(path);
    if (!privateMounts(error_))
        return;
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        error_ = std::string("mount: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted_)
        ::umount2(path.c_str(), MNT_DETACH);
}

bool SmallFileSystem::fill() {
    if (!mounted_)
        return false;
    const std::string filler = (path / "filler").string();
    const int descriptor = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return false;
    const std::vector<char> block(4096, 'f');
    bool full = false;
    for (;;) {
        const ssize_t written = ::write(descriptor, block.data(), block.size());
        if (written < 0) {
            // Only a lack of space counts as full; any other error ends the loop with false.
            full = errno == ENOSPC;
            break;
        }
        // The last page may take part of a block; the next write fails.
    }
    ::close(descriptor);
    return full;
}

bool SmallFileSystem::makeReadOnly() {
    // A remount takes the flags anew, so nosuid and nodev are repeated. It fails while a file
    // there is open for writing.
    return mounted_ &&
           ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // Ignored before the limit drops, or a write past it would kill the process.
    if (::sigaction(SIGXFSZ, &ignore, &savedAction_) != 0)
        return;
    rlimit lowered = saved_;
    // Only the soft limit is lowered; with the hard one untouched, the destructor can raise it
    // again without special rights.
    lowered.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &lowered) != 0) {
        ::sigaction(SIGXFSZ, &savedAction_, nullptr);
        return;
    }
    active_ = true;
}

FileSizeLimit::~FileSizeLimit() {
    if (!active_)
        return;
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::sigaction(SIGXFSZ, &savedAction_, nullptr);
}

// The names also serve as folder names in forEachWriteFailure, so they must differ and hold no
// slash.
const std::array<WriteFailureCase, 3> writeFailureCases = {{
    {"a full file system", WriteFailure::fullFileSystem, "No space left on device"},
    {"a read-only file system", WriteFailure::readOnlyFileSystem, "Read-only file system"},
    {"a file size limit", WriteFailure::fileSizeLimit, "File too large"},
}};

FailingFolder::FailingFolder(const std::filesystem::path& where, WriteFailure failure,
                             const std::function<void()>& prepare)
    : path(where), failure_(failure) {
    if (failure != WriteFailure::fileSizeLimit) {
        small_.emplace(where);
        if (!small_->mounted()) {
            whyNot_ = small_->error();
            return;
        }
    }
    std::filesystem::create_directories(where);
    // After mounting, or the tmpfs would hide these files; before the filling or the read-only
    // remount, or they could not be written.
    if (prepare)
        prepare();
    prepared_ = failure == WriteFailure::fullFileSystem       ? small_->fill()
                : failure == WriteFailure::readOnlyFileSystem ? small_->makeReadOnly()
                                                              : true;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != "filler")
            found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

void forEachWriteFailure(const std::filesystem::path& parent, const std::string& oldFile, const std::string& oldText,
                         const std::function<void(const WriteFailureCase&, FailingFolder&)>& test) {
    for (const WriteFailureCase& failure : writeFailureCases) {
        SCOPED_TRACE(failure.name);
        const std::filesystem::path where = parent / failure.name;
        // The temporary stream closes at the end of its statement, so the text is written before
        // the folder fills or turns read-only.
        FailingFolder folder(where, failure.failure, [&] { std::ofstream(where / oldFile) << oldText; });
        if (!folder.ready()) {
            std::cout << "[   NOTE   ] " << failure.name << " not tried: " << folder.whyNot() << "\n";
            continue;
        }
        // A failure here leaves the function, so the remaining cases do not run.
        ASSERT_TRUE(folder.prepared());
        test(failure, folder);
    }
}

} // namespace korvalith
