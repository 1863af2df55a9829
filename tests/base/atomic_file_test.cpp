// Whole files or none: the temporary file, the rename, the old file kept on
// failure, a symbolic link replaced rather than written through.
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

TEST_F(AtomicFileTest, ASymbolicLinkIsReplacedNotWrittenThrough) {
    const fs::path target = folder / "target.txt";
    const fs::path link = folder / "link.txt";
    std::ofstream(target) << "target";
    fs::create_symlink(target, link);
    EXPECT_TRUE(writeFileAtomically(link.string(), bytes("written")).ok());
    EXPECT_EQ(contents(target), "target");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(contents(link), "written");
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
