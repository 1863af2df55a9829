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
#include "tests/support/full_disk.h"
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

// One writer an image: a second open file of it is refused, in this
// process and in another, whose number the refusal gives; once the writer
// closes, the image opens again.
TEST_F(DiskFileTest, OneOpenFileAtATimeWritesAnImage) {
    {
        DiskFile first, second;
        ASSERT_TRUE(first.open(image.string(), diskImageSize));
        EXPECT_EQ(second.open(image.string(), diskImageSize).error(),
                  "it is being written by another process (one run at a time writes an image)");
        EXPECT_TRUE(first.write(0, pattern(512, 3))) << "the refusal took nothing from the writer";
        EXPECT_TRUE(fs::exists(journal));
        EXPECT_TRUE(first.close());
        EXPECT_TRUE(second.open(image.string(), diskImageSize));
    }
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        DiskFile file;
        const char opened = file.open(image.string(), diskImageSize).ok() ? 'y' : 'n';
        (void)!::write(ready[1], &opened, 1);
        char go;
        (void)!::read(release[0], &go, 1);
        ::_exit(file.close().ok() ? 0 : 1);
    }
    char opened = 0;
    ASSERT_EQ(::read(ready[0], &opened, 1), 1);
    ASSERT_EQ(opened, 'y');
    DiskFile here;
    EXPECT_EQ(here.open(image.string(), diskImageSize).error(),
              "it is being written by process " + std::to_string(child) + " (one run at a time writes an image)");
    EXPECT_EQ(imageWriter(image.string()), "process " + std::to_string(child));
    EXPECT_EQ(fs::file_size(journal), 32u) << "the writer's journal is untouched";
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(imageWriter(image.string()), std::nullopt);
    EXPECT_TRUE(here.open(image.string(), diskImageSize));
    for (int end : {ready[0], ready[1], release[0], release[1]})
        ::close(end);
}

// A journal that cannot take a record whole (here a file size limit, as a
// full disk) has it cut off again: once the image is synced the journal,
// whose whole records are in it, goes; the image holds the sectors of the
// records before, and the refused one's stay old.
TEST_F(DiskFileTest, ARecordTheJournalCannotTakeWholeIsCutOff) {
    const std::vector<uint8_t> a = pattern(2048, 20), b = pattern(2048, 21), c = pattern(2048, 22);
    DiskFile file;
    ASSERT_TRUE(file.open(image.string(), diskImageSize));
    Status third;
    {
        // The header and two records of 4,112 bytes fit; the third is cut.
        // The image's sectors lie below the limit.
        FileSizeLimit limit(10000);
        ASSERT_TRUE(limit.active());
        ASSERT_TRUE(file.write(0, a));
        ASSERT_TRUE(file.write(2048, b));
        third = file.write(4096, c);
    }
    EXPECT_EQ(third.error(), "its journal cannot take the sectors: File too large");
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_EQ(readFileBytes(image), with({{0, a}, {2048, b}}));
}

// A header cut short by a crash as a journal began is the start of ours:
// nothing to play. Short bytes that are not, and an image changed behind
// the writer's back, are refused.
TEST_F(DiskFileTest, ShortJournalsAndChangedImages) {
    const struct {
        const char* name;
        std::string bytes;
        std::string error;
    } rows[] = {
        {"empty", "", ""},
        {"the magic's start", "Korvalith jo", ""},
        {"other bytes", "hello",
         "the file " + journal.string() + " beside it is not its journal (move it away to write the image)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        std::ofstream(journal, std::ios::binary) << r.bytes;
        DiskFile file;
        EXPECT_EQ(file.open(image.string(), diskImageSize).error(), r.error);
        EXPECT_EQ(file.recoveredSectors(), 0u);
        EXPECT_EQ(fs::file_size(journal), r.error.empty() ? 32u : r.bytes.size());
        (void)file.close();
        fs::remove(journal);
    }
    DiskFile file;
    ASSERT_TRUE(file.open(image.string(), diskImageSize));
    fs::resize_file(image, 4096);
    EXPECT_EQ(file.write(0, pattern(512, 1)).error(), "another program has made it 4096 bytes");
}

} // namespace

} // namespace korvalith
