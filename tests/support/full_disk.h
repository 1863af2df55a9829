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

#include <array>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The names in a folder, sorted, the filler of a full file system left out.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

// The ways a write fails as on a full disk, each with the system's words.
enum class WriteFailure { fullFileSystem, readOnlyFileSystem, fileSizeLimit };

struct WriteFailureCase {
    const char* name;
    WriteFailure failure;
    const char* reason;
};

extern const std::array<WriteFailureCase, 3> writeFailureCases;

// A folder where writes fail the way a case says. `prepare` puts in what
// must be there before (an old file); then the file system is filled or
// made read-only. A file size limit is only on while `whileFailing` runs
// its code (the code under test, or a program it starts), so that the
// test's own files are not cut.
class FailingFolder {
public:
    FailingFolder(const std::filesystem::path& where, WriteFailure failure, const std::function<void()>& prepare);

    // False when this machine cannot make the failure (a tmpfs needs root's
    // rights); `whyNot` says why.
    bool ready() const { return whyNot_.empty(); }
    const std::string& whyNot() const { return whyNot_; }
    // The file system could be filled or made read-only as asked.
    bool prepared() const { return prepared_; }

    // `write` runs while writes fail; the size limit is `limitBytes`.
    template <class Write>
    auto whileFailing(rlim_t limitBytes, Write write) {
        std::optional<FileSizeLimit> limit;
        if (failure_ == WriteFailure::fileSizeLimit)
            limit.emplace(limitBytes);
        return write();
    }

    std::vector<std::string> names() const { return namesIn(path); }

    std::filesystem::path path;

private:
    WriteFailure failure_;
    std::optional<SmallFileSystem> small_;
    std::string whyNot_;
    bool prepared_ = false;
};

// Each case this machine can make, in turn, under a trace of its name: a
// failing folder below `parent` named for the case, holding `oldFile` with
// `oldText` from before the failure, handed to `test`. A case it cannot
// make is noted on the test's output and passed over.
void forEachWriteFailure(const std::filesystem::path& parent, const std::string& oldFile, const std::string& oldText,
                         const std::function<void(const WriteFailureCase&, FailingFolder&)>& test);

} // namespace korvalith
