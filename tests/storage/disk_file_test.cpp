// A writable drive's image file: sectors in place, the journal beside it
// while the file is open, the journal of a run that ended without closing
// played back so that every sector is old or new, and the files that must
// not be written refused.
#include "storage/disk_file.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "devices/floppy.h"
#include "tests/support/program_run.h"

namespace korvalith {

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> pattern(size_t size, unsigned salt) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + (i >> 9) * 7 + salt);
    return bytes;
}

class DiskFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder);
        writeFileBytes(image, old);
    }
    void TearDown() override { fs::remove_all(folder); }

    // What the image should hold after `sectors` (offset, data) were written.
    std::vector<uint8_t> with(std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> sectors) const {
        std::vector<uint8_t> bytes = old;
        for (const auto& [offset, data] : sectors)
            std::copy(data.begin(), data.end(), bytes.begin() + std::ptrdiff_t(offset));
        return bytes;
    }

    // Writes in a child process that ends without closing the file, as a
    // crash would: the journal stays.
    void writeAndDie(const std::vector<std::pair<size_t, std::vector<uint8_t>>>& writes) {
        const pid_t child = ::fork();
        if (child == 0) {
            DiskFile* file = new DiskFile; // never closed
            bool ok = file->open(image.string(), diskImageSize).ok();
            for (const auto& [offset, data] : writes)
                ok = ok && file->write(offset, data).ok();
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    fs::path folder = fs::path(::testing::TempDir()) / ("disk_file_" + std::to_string(::getpid()));
    fs::path image = folder / "disk.dsk";
    fs::path journal = folder / "disk.dsk.journal";
    std::vector<uint8_t> old = pattern(diskImageSize, 1);
};

TEST_F(DiskFileTest, SectorsGoInPlaceAndTheJournalOnlyLivesWhileOpen) {
    const std::vector<uint8_t> a = pattern(2048, 50), b = pattern(512, 90);
    {
        DiskFile file;
        ASSERT_EQ(file.open(image.string(), diskImageSize).error(), "");
        EXPECT_TRUE(fs::exists(journal));
        ASSERT_TRUE(file.write(sectorOffset(5, 1, 3), a));
        ASSERT_TRUE(file.write(diskImageSize - 512, b));
        EXPECT_EQ(readFileBytes(image), with({{sectorOffset(5, 1, 3), a}, {diskImageSize - 512, b}}))
            << "the file holds the sectors at once";
        EXPECT_TRUE(file.flush());
        EXPECT_EQ(fs::file_size(journal), 32u) << "flushed: the journal is empty";
        EXPECT_TRUE(file.close());
        EXPECT_FALSE(fs::exists(journal));
    }
    EXPECT_EQ(readFileBytes(image), with({{sectorOffset(5, 1, 3), a}, {diskImageSize - 512, b}}));
}

TEST_F(DiskFileTest, TheJournalStaysSmallOverManyWrites) {
    DiskFile file;
    ASSERT_TRUE(file.open(image.string(), diskImageSize));
    std::vector<uint8_t> expected = old;
    for (size_t i = 0; i < 400; ++i) {
        const std::vector<uint8_t> data = pattern(2048, unsigned(i));
        const size_t offset = (i * 7 % 400) * 2048;
        ASSERT_TRUE(file.write(offset, data));
        std::copy(data.begin(), data.end(), expected.begin() + std::ptrdiff_t(offset));
        ASSERT_LE(fs::file_size(journal), 256u * 1024 + 2048 + 16);
    }
    EXPECT_TRUE(file.close());
    EXPECT_EQ(readFileBytes(image), expected);
}

// A crash after the journal took a transfer: the sectors of whole records
// come back new, however the image was left (here: torn in the middle of a
// sector); a record the crash cut short never reached the image, whose
// sector stays old.
TEST_F(DiskFileTest, AnInterruptedRunsJournalLeavesEverySectorOldOrNew) {
    const std::vector<uint8_t> a = pattern(1024, 30), b = pattern(512, 60), c = pattern(512, 80);
    const size_t at = sectorOffset(10, 0, 1), bAt = sectorOffset(40, 1, 5), cAt = sectorOffset(70, 0, 9);
    writeAndDie({{at, a}, {bAt, b}, {cAt, c}});
    ASSERT_TRUE(fs::exists(journal));
    // The power cut: sector at + 512 half written, c's record cut short
    // before its in-place write happened.
    std::vector<uint8_t> left = with({{at, a}, {bAt, b}});
    std::copy(old.begin() + std::ptrdiff_t(at + 512 + 256), old.begin() + std::ptrdiff_t(at + 1024),
              left.begin() + std::ptrdiff_t(at + 512 + 256));
    writeFileBytes(image, left); // the same inode: the stream rewrites it in place
    fs::resize_file(journal, fs::file_size(journal) - 100);

    DiskFile file;
    ASSERT_EQ(file.open(image.string(), diskImageSize).error(), "");
    EXPECT_EQ(file.recoveredSectors(), 3u);
    EXPECT_EQ(readFileBytes(image), with({{at, a}, {bAt, b}}));
    EXPECT_EQ(fs::file_size(journal), 32u);
    EXPECT_TRUE(file.close());
    EXPECT_FALSE(fs::exists(journal));
}

TEST_F(DiskFileTest, FilesThatMustNotBeWrittenAreRefusedWithTheirReason) {
    writeFileBytes(folder / "short.dsk", pattern(400000, 2));
    fs::create_directories(folder / "folder.dsk");
    writeFileBytes(folder / "foreign.dsk", old);
    writeFileBytes(folder / "foreign.dsk.journal", pattern(100, 3));
    const struct {
        fs::path path;
        std::string error;
    } rows[] = {
        {folder / "missing.dsk", "it cannot be opened for writing: No such file or directory"},
        {folder / "short.dsk", "it is 400000 bytes, not 819200"},
        {folder / "folder.dsk", "it cannot be opened for writing: Is a directory"},
        {"/dev/null", "it is not a regular file"},
        {folder / "foreign.dsk", "the file " + (folder / "foreign.dsk.journal").string() +
                                     " beside it is not its journal (move it away to write the image)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        DiskFile file;
        EXPECT_EQ(file.open(row.path.string(), diskImageSize).error(), row.error);
        EXPECT_FALSE(file.isOpen());
    }
    EXPECT_EQ(readFileBytes(folder / "foreign.dsk"), old) << "a journal not ours is never played";
}

// A journal left by another image of the same name (another disk copied
// over it after the crash, a new file that may even reuse the inode) is not
// played into it.
TEST_F(DiskFileTest, AJournalOfAnotherImageIsNotPlayed) {
    const std::vector<uint8_t> other = pattern(diskImageSize, 7);
    for (bool newFile : {false, true}) {
        SCOPED_TRACE(newFile ? "a new file" : "copied over");
        writeFileBytes(image, old);
        writeAndDie({{0, pattern(512, 9)}, {4096, pattern(1024, 10)}});
        if (newFile)
            fs::remove(image);
        writeFileBytes(image, other);
        DiskFile file;
        EXPECT_EQ(file.open(image.string(), diskImageSize).error(),
                  "the journal " + journal.string() +
                      " belongs to another image of that name (move it away to write it)");
        EXPECT_EQ(readFileBytes(image), other);
        fs::remove(journal);
    }
}

TEST_F(DiskFileTest, AnImageThatVanishesOrIsReplacedStopsTakingWrites) {
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        writeFileBytes(image, old);
        DiskFile file;
        ASSERT_TRUE(file.open(image.string(), diskImageSize));
        ASSERT_TRUE(file.write(0, pattern(512, 4)));
        fs::remove(image);
        if (replaced)
            writeFileBytes(image, old);
        EXPECT_EQ(file.write(512, pattern(512, 5)).error(),
                  replaced ? "another file has taken its name" : "it has vanished: No such file or directory");
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(fs::exists(journal)) << "a journal of a file that is gone is removed";
        if (replaced) {
            EXPECT_EQ(readFileBytes(image), old) << "the new file is not written";
        }
    }
}

} // namespace

} // namespace korvalith
