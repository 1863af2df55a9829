// Whole files or none: the temporary file, the rename, the old file kept on
// failure; only a regular file or a free name replaced, its permissions kept.
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/non_regular_files.h"

namespace korvalith {

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("korvalith_atomic_" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::span<const uint8_t> bytes(const std::string& text) {
        return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    }
    size_t entries() const { return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator())); }

    fs::path folder;
};

TEST_F(AtomicFileTest, WritesAndReplacesLeavingNoTemporaryFile) {
    const fs::path path = folder / "out.bin";
    EXPECT_TRUE(writeFileAtomically(path.string(), bytes("first")).ok());
    EXPECT_EQ(contents(path), "first");
    EXPECT_TRUE(writeFileAtomically(path.string(), bytes("second, longer")).ok());
    EXPECT_EQ(contents(path), "second, longer");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, NothingReachesTheNameBeforeTheCommit) {
    const fs::path path = folder / "trace.txt";
    std::ofstream(path) << "old";
    AtomicFile file;
    ASSERT_TRUE(file.open(path.string()));
    file.write(std::string("new text"));
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(file.size(), 8u);
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(contents(path), "new text");
}

TEST_F(AtomicFileTest, AnAbandonedFileLeavesTheOldOne) {
    const fs::path path = folder / "dump.bin";
    std::ofstream(path) << "old";
    {
        AtomicFile file;
        ASSERT_TRUE(file.open(path.string()));
        file.write(std::string("half"));
    } // never committed
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(entries(), 1u);
}

// A rename would put a regular file where the thing stood: /dev/null for
// root, a terminal's link, a FIFO another program reads. Each is refused
// with what it is, and what stood there still stands; a link's target is
// not written through either.
TEST_F(AtomicFileTest, OnlyARegularFileOrAFreeNameIsTaken) {
    const fs::path path = folder / "out.state";
    forEachNonRegularFile(path, [&](const NonRegularFileCase& c) {
        EXPECT_EQ(writeFileAtomically(path.string(), bytes("written")).error(), c.reason);
        EXPECT_EQ(entries(), 1u) << "no temporary file is left";
    });
    // Taken by one while the file was being written: refused at the commit.
    AtomicFile file;
    ASSERT_TRUE(file.open(path.string()));
    file.write(std::string("late"));
    ASSERT_EQ(makeNonRegularFile(path, NonRegularFile::fifo), "");
    EXPECT_EQ(file.commit().error(), "the name is a FIFO, not a regular file");
    EXPECT_EQ(kindAt(path), "a FIFO");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, AReplacedFileKeepsItsPermissions) {
    const mode_t mask = ::umask(022);
    struct Row {
        const char* name;
        bool exists;
        mode_t before, after;
    };
    const Row rows[] = {
        {"a private file stays private", true, 0600, 0600},
        {"a shared one stays shared", true, 0664, 0664},
        {"an executable stays so", true, 0750, 0750},
        {"a new file takes the mask", false, 0, 0644},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path path = folder / "kept.bin";
        fs::remove(path);
        if (r.exists) {
            std::ofstream(path) << "old";
            ASSERT_EQ(::chmod(path.c_str(), r.before), 0);
        }
        ASSERT_TRUE(writeFileAtomically(path.string(), bytes("new")).ok());
        struct stat about {};
        ASSERT_EQ(::stat(path.c_str(), &about), 0);
        EXPECT_EQ(about.st_mode & 07777, r.after);
        EXPECT_EQ(contents(path), "new");
    }
    ::umask(mask);
}

// The temporary name is no longer than the target's: a name at the file
// system's limit is written too.
TEST_F(AtomicFileTest, ANameAtTheLimitOfItsFolderIsWritten) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 16);
    for (const size_t length : {size_t(1), size_t(9), size_t(16), size_t(17), size_t(limit)}) {
        SCOPED_TRACE(length);
        const fs::path path = folder / std::string(length, 'n');
        AtomicFile file;
        ASSERT_TRUE(file.open(path.string()));
        file.write(std::string("at the limit"));
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(contents(path), "at the limit");
        fs::remove(path);
    }
    EXPECT_EQ(entries(), 0u);
}

TEST_F(AtomicFileTest, FailuresSayWhy) {
    struct Row {
        const char* name;
        fs::path path;
        const char* reason;
    };
    const Row rows[] = {
        {"missing folder", folder / "no" / "such.bin", "No such file or directory"},
        {"a folder's name", folder / "", "the name is a folder"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(writeFileAtomically(r.path.string(), bytes("x")).error(), r.reason) << r.name;
    EXPECT_EQ(entries(), 0u);
}

TEST_F(AtomicFileTest, AFullDiskKeepsTheOldFile) {
    // /dev/full takes no bytes: a stream bound to it fails at its flush,
    // which is where a full disk shows.
    FILE* full = std::fopen("/dev/full", "wb");
    if (!full)
        GTEST_SKIP() << "no /dev/full here";
    std::fclose(full);
    const fs::path path = folder / "kept.bin";
    std::ofstream(path) << "old";
    AtomicFile file;
    ASSERT_TRUE(file.open(path.string()));
    // Point the stream's descriptor at /dev/full behind its back.
    const int descriptor = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_GE(::dup2(descriptor, ::fileno(file.stream())), 0);
    ::close(descriptor);
    file.write(std::string(100000, 'x'));
    const Status committed = file.commit();
    EXPECT_FALSE(committed.ok());
    EXPECT_EQ(committed.error(), "No space left on device");
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(entries(), 1u);
}

} // namespace

} // namespace korvalith
