// Reading user-named files: every kind of file a name can stand for, the
// padding of short files, the bound on long ones, and reasons worded as the
// system words them.
#include "base/file_read.h"
#include "tests/support/fifo.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace korvalith {

namespace {

namespace fs = std::filesystem;

class FileReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("korvalith_file_read_" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(folder / "locked.bin", fs::perms::owner_all, ignored);
        fs::remove_all(folder);
    }

    static uint8_t fileByte(size_t i) { return uint8_t(i * 7 + 1); }

    std::string writeFile(const std::string& name, size_t length) {
        fs::path path = folder / name;
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < length; ++i)
            out.put(char(fileByte(i)));
        return path.string();
    }

    fs::path folder;
};

TEST_F(FileReadTest, RegularFilesArePaddedOrCutToTheBuffer) {
    struct Row {
        const char* name;
        size_t fileLength;
    };
    const Row rows[] = {{"exact", 64}, {"short", 10}, {"one byte", 1}, {"empty", 0}, {"long", 5000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = writeFile(row.name, row.fileLength);
        std::vector<uint8_t> buffer(64, 0x11);
        const Result<uint64_t> read = readPaddedFile(name, buffer);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, row.fileLength);
        for (size_t i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], i < row.fileLength ? fileByte(i) : 0377) << "byte " << i;
    }
}

// A file far larger than memory: only the buffer's length is read, and the
// size is still the file's own.
TEST_F(FileReadTest, AHugeFileIsReadOnlyAsFarAsTheBuffer) {
    const fs::path path = writeFile("huge.dsk", 3);
    fs::resize_file(path, uint64_t(1) << 36); // sparse: takes no room on the disk
    std::vector<uint8_t> buffer(4, 0x11);
    const Result<uint64_t> read = readPaddedFile(path.string(), buffer);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, uint64_t(1) << 36);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{fileByte(0), fileByte(1), fileByte(2), 0}));
}

// Each kind of name that holds no readable file: the buffer stays as it was
// and the reason says why. Only a name that is not there at all counts as
// missing.
TEST_F(FileReadTest, EverythingButARegularFileIsRefusedWithItsReason) {
    writeFile("plain", 5);
    fs::create_directory(folder / "folder");
    fs::create_symlink(folder / "loop", folder / "loop");
    TestFifo fifo(folder / "fifo");

    // A socket bound to a name in the folder.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketName = (folder / "socket").string();
    ASSERT_LT(socketName.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketName.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);

    struct Row {
        std::string name;
        const char* error;
        bool missing;
    };
    const Row rows[] = {
        {(folder / "absent").string(), "No such file or directory", true},
        {(folder / "absent" / "deeper").string(), "No such file or directory", true},
        {(folder / "plain" / "inside").string(), "Not a directory", false},
        {(folder / "folder").string(), "Is a directory", false},
        {(folder / "loop").string(), "Too many levels of symbolic links", false},
        {fifo.name(), "a FIFO, not a regular file", false},
        {socketName, "a socket, not a regular file", false},
        {"/dev/zero", "a character device, not a regular file", false},
        {"/dev/null", "a character device, not a regular file", false},
        {"", "No such file or directory", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> buffer(16, 0x11);
        const Result<uint64_t> read = fifo.readWithin([&] { return readPaddedFile(row.name, buffer); });
        EXPECT_FALSE(read.ok());
        EXPECT_EQ(read.error(), row.error);
        EXPECT_EQ(read.missing(), row.missing);
        EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0x11));
    }
    ::close(listener);
}

// Root reads any file, so as root the read is made by a child process that
// has become the unprivileged user "nobody" (uid and gid 65534).
TEST_F(FileReadTest, AFileWithoutReadPermissionIsUnreadableNotMissing) {
    const std::string name = writeFile("locked.bin", 8);
    fs::permissions(name, fs::perms::none);
    auto readLocked = [&name] {
        std::vector<uint8_t> buffer(8, 0x11);
        const Result<uint64_t> read = readPaddedFile(name, buffer);
        return std::string(read.ok()        ? "loaded"
                           : read.missing() ? "missing"
                                            : read.error().c_str()) +
               (buffer == std::vector<uint8_t>(8, 0x11) ? "" : ", buffer changed");
    };
    std::string outcome;
    if (::geteuid() != 0) {
        outcome = readLocked();
    } else {
        int channel[2];
        ASSERT_EQ(::pipe(channel), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(channel[0]);
            const std::string text = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? readLocked() : "still root";
            (void)!::write(channel[1], text.data(), text.size());
            ::_exit(0);
        }
        ::close(channel[1]);
        char text[256];
        ssize_t n;
        while ((n = ::read(channel[0], text, sizeof text)) > 0)
            outcome.append(text, size_t(n));
        ::close(channel[0]);
        ::waitpid(child, nullptr, 0);
    }
    EXPECT_EQ(outcome, "Permission denied");
}

// Reads go on where the last one ended and stop at the end of the file.
TEST_F(FileReadTest, ReadsContinueAndStopAtTheEnd) {
    ReadableFile file;
    ASSERT_TRUE(file.open(writeFile("pieces", 10)));
    EXPECT_EQ(file.size(), 10u);
    std::vector<uint8_t> first(6), second(6, 0x11);
    EXPECT_EQ(file.read(first).value(), 6u);
    EXPECT_EQ(file.read(second).value(), 4u);
    EXPECT_EQ(file.read(second).value(), 0u);
    EXPECT_TRUE(file.isOpen());
    EXPECT_EQ(first,
              (std::vector<uint8_t>{fileByte(0), fileByte(1), fileByte(2), fileByte(3), fileByte(4), fileByte(5)}));
    EXPECT_EQ(second, (std::vector<uint8_t>{fileByte(6), fileByte(7), fileByte(8), fileByte(9), 0x11, 0x11}));

    // Opening another name starts afresh; a failed open forgets the file.
    EXPECT_FALSE(file.open((folder / "absent").string()));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.size(), 0u);
    EXPECT_EQ(file.read(first).value(), 0u);
}

} // namespace

} // namespace korvalith
