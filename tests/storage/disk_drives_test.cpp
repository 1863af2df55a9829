// The drives' image files through the machine: a writable drive's WRITE
// DATA in its file once the host hands the writes on, a dropped image taking
// the drive only once the old file's writes are durable, a loaded state
// whose disk no longer matches the file, and the journal an interrupted run
// left.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "storage/disk_drives.h"
#include "host/host_state_file.h"
#include "storage/save_state.h"
#include "tests/machine/machine_fixture.h"
#include "tests/support/program_run.h"

namespace korvalith {

namespace fs = std::filesystem;

namespace {

class DiskDrives : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder);
        for (int i = 0; i < 3; ++i)
            writeFileBytes(image(i), images[i]);
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path image(int i) const { return folder / ("disk" + std::to_string(i) + ".dsk"); }

    // WRITE DATA through the registers, as a program does it: 2048 bytes
    // from `seed` on into the buffer, then one sector at (track, head 0,
    // sector 1) of `unit`.
    void writeSector(int unit, uint8_t track, uint8_t seed) {
        t.readWord(FDDBCR);
        for (int i = 0; i < 2048; ++i)
            t.writeWord(FDDBR, static_cast<uint16_t>(seed + i));
        t.writeWord(FDDCR, 3);
        for (uint16_t byte : {uint16_t(0105), uint16_t(unit), uint16_t(track), uint16_t(0), uint16_t(1), uint16_t(2),
                              uint16_t(10), uint16_t(033), uint16_t(0377)})
            t.writeWord(FDDDR, byte);
        for (int i = 0; i < 7; ++i)
            t.readWord(FDDDR);
    }

    std::vector<uint8_t> withSector(std::vector<uint8_t> bytes, uint8_t track, uint8_t seed) const {
        for (size_t i = 0; i < sectorSize; ++i)
            bytes[sectorOffset(track, 0, 1) + i] = static_cast<uint8_t>(seed + i);
        return bytes;
    }

    void attach(int drive, int file) {
        t->floppy->keepsWrites[drive] = true;
        loadDrive(drives, *t, drive, image(file).string());
    }

    fs::path folder = fs::path(::testing::TempDir()) / ("disk_drives_" + std::to_string(::getpid()));
    std::vector<uint8_t> images[3] = {randomBytes(diskImageSize, 1), randomBytes(diskImageSize, 2),
                                      randomBytes(diskImageSize, 3)};
    TestMachine t;
    korvalith::DiskDrives drives;
};

TEST_F(DiskDrives, AWritableDrivesSectorsAreInItsFileOnceTheyAreHandedOn) {
    attach(1, 1);
    EXPECT_EQ(t.takeOutput(), "Open Disk Image: " + image(1).string() +
                                  "\nDrive 1 (Work) is writable: its writes go to " + image(1).string() + "\n");
    writeSector(1, 5, 0x40);
    EXPECT_TRUE(readFileBytes(image(1)) == images[1]) << "no file is written inside a bus cycle";
    EXPECT_TRUE(keepDiskWrites(drives, *t));
    EXPECT_TRUE(readFileBytes(image(1)) == withSector(images[1], 5, 0x40));
    EXPECT_TRUE(t->floppy->unsavedSectors[1].none());
    EXPECT_TRUE(fs::exists(image(1).string() + ".journal")) << "open while the drive holds it";
    EXPECT_EQ(t.takeOutput(), "");
    writeSector(0, 5, 0x41); // drive 0 is read-only
    EXPECT_EQ(t.takeOutput(),
              "Drive 0 (System): a disk write was not kept: the image is read-only (--writable keeps writes)\n");
}

TEST_F(DiskDrives, ADroppedImageTakesTheDriveOnceTheOldWritesAreDurable) {
    attach(1, 1);
    writeSector(1, 7, 0x10);
    t.takeOutput();
    insertDiskImage(drives, *t, 1, image(2).string());
    EXPECT_FALSE(fs::exists(image(1).string() + ".journal")) << "the old file was closed";
    EXPECT_TRUE(readFileBytes(image(1)) == withSector(images[1], 7, 0x10));
    EXPECT_EQ(t.takeOutput(), "Open Disk Image: " + image(2).string() +
                                  "\nDrive 1 (Work) is writable: its writes go to " + image(2).string() + "\n");
    writeSector(1, 9, 0x20);
    EXPECT_TRUE(keepDiskWrites(drives, *t));
    EXPECT_TRUE(readFileBytes(image(2)) == withSector(images[2], 9, 0x20));
    EXPECT_TRUE(readFileBytes(image(1)) == withSector(images[1], 7, 0x10)) << "the old file takes no more";
    closeDiskFiles(drives, *t);
    EXPECT_FALSE(fs::exists(image(2).string() + ".journal"));
}

// An image that is not the user's to change (an installed copy's demo disk):
// the first write makes the copy, with that write in it, and the writes go to
// the copy from then on; the image stays as it was. A dropped image is the
// user's own and is written where it is.
TEST_F(DiskDrives, AnImageThatIsNotTheUsersIsCopiedAtTheFirstWrite) {
    const fs::path copy = folder / "data" / "korvalith" / "System.dsk";
    t->floppy->keepsWrites[0] = true;
    loadDrive(drives, *t, 0, image(0).string(), copy.string());
    EXPECT_EQ(t.takeOutput(), "Open Disk Image: " + image(0).string() +
                                  "\nDrive 0 (System) is writable: " + image(0).string() +
                                  " stays as it is; its first write copies it to " + copy.string() + "\n");
    EXPECT_FALSE(fs::exists(copy)) << "no copy before a write";
    writeSector(0, 3, 0x50);
    EXPECT_TRUE(keepDiskWrites(drives, *t));
    EXPECT_EQ(t.takeOutput(), "Drive 0 (System): " + image(0).string() + " copied to " + copy.string() +
                                  ", which takes the writes from now on\n");
    EXPECT_TRUE(readFileBytes(copy) == withSector(images[0], 3, 0x50));
    writeSector(0, 4, 0x51);
    EXPECT_TRUE(keepDiskWrites(drives, *t));
    EXPECT_EQ(t.takeOutput(), "");
    EXPECT_TRUE(readFileBytes(copy) == withSector(withSector(images[0], 3, 0x50), 4, 0x51));
    EXPECT_TRUE(readFileBytes(image(0)) == images[0]) << "the image itself is never written";
    insertDiskImage(drives, *t, 0, image(2).string());
    EXPECT_FALSE(fs::exists(copy.string() + ".journal")) << "the copy was closed";
    writeSector(0, 5, 0x52);
    EXPECT_TRUE(keepDiskWrites(drives, *t));
    EXPECT_TRUE(readFileBytes(image(2)) == withSector(images[2], 5, 0x52));

    // A copy that cannot be made: said, and the drive keeps its writes in memory.
    const fs::path blocked = folder / "disk1.dsk" / "System.dsk"; // under a file, not a folder
    loadDrive(drives, *t, 0, image(0).string(), blocked.string());
    t.takeOutput();
    writeSector(0, 6, 0x53);
    EXPECT_FALSE(keepDiskWrites(drives, *t));
    const std::string out = t.takeOutput();
    EXPECT_EQ(out.rfind("Disk Image " + blocked.string() + " can't be written: ", 0), 0u) << out;
    EXPECT_NE(out.find("\nDrive 0 (System) keeps its writes in memory until the program ends\n"), std::string::npos)
        << out;
    EXPECT_EQ(t->floppy->diskImages[0][sectorOffset(6, 0, 1)], 0x53);
    EXPECT_TRUE(readFileBytes(image(0)) == images[0]);
    ASSERT_EQ(drives.lostWrites.size(), 1u) << "a write asked for and refused fails the run";
    EXPECT_EQ(drives.lostWrites[0].rfind("Drive 0 (System): writes were not kept in " + blocked.string() + ": ", 0),
              0u);
}

// A state saved before writes that the file now holds: loading it would give
// the drive a disk the file no longer is. The file keeps its newer sectors
// and the drive goes on in memory.
TEST_F(DiskDrives, ALoadedStateWhoseDiskDiffersFromTheFileStopsTheWrites) {
    attach(0, 0);
    t.takeOutput();
    const Result<std::vector<uint8_t>> before = encodeState(*t, HostStateFields{});
    ASSERT_EQ(before.error(), "");
    HostStateFields host;
    ASSERT_TRUE(decodeState(*t, *before, host, &drives));
    EXPECT_EQ(t.takeOutput(), "") << "the same disk: the drive keeps its file";
    writeSector(0, 3, 0x70);
    ASSERT_TRUE(decodeState(*t, *before, host, &drives));
    EXPECT_EQ(t.takeOutput(), "Drive 0 (System): the loaded state's disk differs from " + image(0).string() +
                                  ", which is left as it is\n"
                                  "Drive 0 (System) keeps its writes in memory until the program ends\n");
    writeSector(0, 4, 0x71);
    EXPECT_TRUE(keepDiskWrites(drives, *t));
    EXPECT_TRUE(readFileBytes(image(0)) == withSector(images[0], 3, 0x70)) << "the file keeps its newer sector only";
    EXPECT_EQ(t->floppy->diskImages[0][sectorOffset(4, 0, 1)], 0x71) << "the drive writes in memory";
    EXPECT_EQ(t->floppy->diskImages[0][sectorOffset(3, 0, 1)], images[0][sectorOffset(3, 0, 1)])
        << "the state's disk, without the sector written after it";
    EXPECT_FALSE(fs::exists(image(0).string() + ".journal"));
}

TEST_F(DiskDrives, AnInterruptedRunsJournalIsPlayedOrToldOf) {
    const pid_t child = ::fork();
    if (child == 0) { // writes, then ends as a crash would: the journal stays
        DiskFile* file = new DiskFile;
        const bool ok = file->open(image(0).string(), diskImageSize) &&
                        file->write(sectorOffset(2, 0, 1), std::vector<uint8_t>(1024, 0xAB)).ok();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(status, 0);
    loadDrive(drives, *t, 0, image(0).string()); // read-only: the journal is only told of
    EXPECT_EQ(t.takeOutput(), "Open Disk Image: " + image(0).string() + "\nDisk Image " + image(0).string() +
                                  " has the journal of an interrupted run: --writable writes it back\n"
                                  "Drive 0 (System) is read-only: its writes are not kept (--writable keeps them in "
                                  "the file)\n");
    attach(0, 0);
    EXPECT_EQ(t.takeOutput(), "Disk Image " + image(0).string() +
                                  ": 2 sectors of an interrupted run written back from its journal\n"
                                  "Open Disk Image: " +
                                  image(0).string() + "\nDrive 0 (System) is writable: its writes go to " +
                                  image(0).string() + "\n");
    EXPECT_EQ(t->floppy->diskImages[0][sectorOffset(2, 0, 1)], 0xAB);
    EXPECT_EQ(t->floppy->diskImages[0][sectorOffset(2, 0, 1) + 1023], 0xAB);

    // One sector is "1 sector".
    closeDiskFiles(drives, *t);
    const pid_t second = ::fork();
    if (second == 0) {
        DiskFile* file = new DiskFile;
        const bool ok = file->open(image(0).string(), diskImageSize) &&
                        file->write(sectorOffset(4, 0, 1), std::vector<uint8_t>(512, 0xCD)).ok();
        ::_exit(ok ? 0 : 1);
    }
    ::waitpid(second, &status, 0);
    ASSERT_EQ(status, 0);
    attach(0, 0);
    EXPECT_EQ(t.takeOutput().rfind("Disk Image " + image(0).string() +
                                       ": 1 sector of an interrupted run written back from its journal\n",
                                   0),
              0u);
}

} // namespace

} // namespace korvalith
