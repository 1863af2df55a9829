/*
 * Puts a folder, FIFO, socket, device or symbolic link at a path, and runs a test against each in
 * turn. A table pairs each kind with its name and the expected refusal; the loop makes the entry,
 * calls the test, then looks at the path again to see that the same kind still stands there.
 * Makers report failure as text, and an empty string means success.
 */
#include "tests/support/non_regular_files.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>

namespace korvalith {

namespace fs = std::filesystem;

// The names must match the words `kindAt` returns, since the loop compares the two after each
// test.
const std::array<NonRegularFileCase, 5> nonRegularFileCases = {{
    {"a folder", NonRegularFile::folder, "the name is a folder"},
    {"a FIFO", NonRegularFile::fifo, "the name is a FIFO, not a regular file"},
    {"a socket", NonRegularFile::socket, "the name is a socket, not a regular file"},
    {"a device", NonRegularFile::device, "the name is a device, not a regular file"},
    {"a symbolic link", NonRegularFile::symbolicLink, "the name is a symbolic link, not a regular file"},
}};

namespace {

// Reads errno, so it must be called straight after the failed call, before anything else can
// change it.
std::string systemWords(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string makeSocket(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating null too, so one exactly as long as `sun_path` is
    // already refused.
    if (path.string().size() >= sizeof address.sun_path)
        return "the name is too long for a socket";
    std::strcpy(address.sun_path, path.c_str());
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (socket < 0)
        return systemWords("socket");
    const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // The reason is taken before the close below, which could overwrite errno.
    const std::string why = bound ? "" : systemWords("bind");
    ::close(socket); // the socket's name stays in the folder
    return why;
}

} // namespace

std::string makeNonRegularFile(const fs::path& path, NonRegularFile kind) {
    switch (kind) {
    case NonRegularFile::folder:
        return ::mkdir(path.c_str(), 0755) == 0 ? "" : systemWords("mkdir");
    case NonRegularFile::fifo:
        return ::mkfifo(path.c_str(), 0644) == 0 ? "" : systemWords("mkfifo");
    case NonRegularFile::socket:
        return makeSocket(path);
    case NonRegularFile::device:
        if (::geteuid() != 0)
            return "making a device node needs root";
        return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? "" : systemWords("mknod");
    case NonRegularFile::symbolicLink:
        // As a user's shell would give a name for the terminal.
        return ::symlink("/proc/self/fd/1", path.c_str()) == 0 ? "" : systemWords("symlink");
    }
    return "no such kind";
}

std::string kindAt(const fs::path& path) {
    struct stat about {};
    // lstat looks at the link itself; stat would follow it and report the kind of its target. Any
    // failure, not just a missing name, counts as "nothing".
    if (::lstat(path.c_str(), &about) != 0)
        return "nothing";
    if (S_ISREG(about.st_mode))
        return "a regular file";
    if (S_ISDIR(about.st_mode))
        return "a folder";
    if (S_ISFIFO(about.st_mode))
        return "a FIFO";
    if (S_ISSOCK(about.st_mode))
        return "a socket";
    if (S_ISLNK(about.st_mode))
        return "a symbolic link";
    // With the kinds above ruled out, a character or block device is left.
    return "a device";
}

void forEachNonRegularFile(const fs::path& path, const std::function<void(const NonRegularFileCase&)>& test) {
    for (const NonRegularFileCase& c : nonRegularFileCases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // A failed removal is ignored here because the leftover entry then makes the creation
        // fail, and the case is passed over with that reason. A link is removed itself, not what
        // it points to.
        fs::remove_all(path, ignored);
        if (const std::string why = makeNonRegularFile(path, c.kind); !why.empty()) {
            std::cout << "[ SKIPPED  ] " << c.name << " at " << path << ": " << why << "\n";
            continue;
        }
        test(c);
        // Had the code under test put a new file over the FIFO, this would read "a regular file"
        // against "a FIFO" and fail.
        EXPECT_EQ(kindAt(path), c.name) << "the output replaced it";
        fs::remove_all(path, ignored);
    }
}

} // namespace korvalith
