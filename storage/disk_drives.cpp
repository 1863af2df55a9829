/*
 * Carries the sectors the floppy controller marked as changed from the disk images in memory to
 * the files behind the two drives. loadDrive settles a drive's route: its file opened for writing,
 * a copy made at the first write, or memory alone. keepDriveWrites follows that route and clears
 * the marks, while fileFailed and loseWrites turn a refusal into console text, the drive's failure
 * and a line in lostWrites. The marks and images are shared with the board, so they are written
 * out before a file is closed or an image replaced.
 */
#include "storage/disk_drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "base/atomic_file.h"
#include "bus/board.h"

namespace korvalith {

namespace {

constexpr char readOnlyText[] = "%s is read-only: its writes are not kept (--writable keeps them in the file)\n";
constexpr char writableText[] = "%s is writable: its writes go to %s\n";
constexpr char inMemoryText[] = "%s keeps its writes in memory until the program ends\n";
constexpr char cannotWriteText[] = "Disk Image %s can't be written: %s\n";
constexpr char recoveredText[] = "Disk Image %s: %zu %s of an interrupted run written back from its journal\n";
constexpr char leftJournalText[] = "Disk Image %s has the journal of an interrupted run: --writable writes it back\n";
constexpr char copyOnWriteText[] = "%s is writable: %s stays as it is; its first write copies it to %s\n";
constexpr char copiedText[] = "%s: %s copied to %s, which takes the writes from now on\n";
constexpr char stateDiffersText[] = "%s: the loaded state's disk differs from %s, which is left as it is\n";
constexpr char writtenElsewhereText[] = "Disk Image %s is being written by %s: this run reads it as it is now\n";
constexpr char otherDrivesText[] = "Disk Image %s is %s's image, which this run writes: %s reads it as it is now\n";
// No newline at the end, unlike the console texts: the result is stored as an entry of lostWrites.
constexpr char lostWritesText[] = "%s: writes were not kept in %s: %s";

constexpr const char* defaultImages[2] = {"System.dsk", "Work.dsk"};

// The most sectors one write of the file takes: a transfer's.
constexpr size_t sectorsPerWrite = sectorBufferSize / sectorSize;

// A writable drive's file takes no more writes: said once, and kept as the
// drive's failure, for the writes that come after it.
Error fileFailed(DriveFile& d, Board& b, int drive, const std::string& reason) {
    // Set before cannotWriteLine runs below, which builds the returned line from it. A non-empty
    // failure is also how keepDriveWrites tells a refused file from one detached on purpose.
    d.failure = reason;
    b.console.print(cannotWriteText, d.imageName.c_str(), reason.c_str());
    b.console.print(inMemoryText, driveLabel(drive));
    return failure(cannotWriteLine(d));
}

// A write the user asked to keep that the file did not take: the run's
// failure, one line for each image and failure.
void loseWrites(DiskDrives& drives, DriveFile& d, int drive) {
    // Stays set until loadDrive puts another image in the drive, so a file that fails once adds
    // one line however many later writes it misses.
    if (d.lostTold)
        return;
    d.lostTold = true;
    char line[512];
    std::snprintf(line, sizeof line, lostWritesText, driveLabel(drive), d.imageName.c_str(), d.failure.c_str());
    drives.lostWrites.push_back(line);
}

// The first write of a drive whose image is not the user's: the image in
// memory, this write included, becomes the copy, opened for the writes
// after it. The copy is where the writes were to go: its failure is the
// drive's.
Status makeTheCopy(DriveFile& d, Board& b, int drive) {
    // Emptied before anything can fail, so the copy is tried once. Later calls of keepDriveWrites
    // take the ordinary path, to the copy if it was opened and to the lost writes if not.
    const std::string target = std::exchange(d.copyTo, "");
    const DiskImage& image = b.floppy->diskImages[drive];
    std::error_code error;
    // The error is not tested here: a directory that could not be made shows up as the failure of
    // the write below, and a target without a directory part needs none.
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), error);
    // From here the messages name the copy, including those of a failure in the next steps.
    const std::string original = std::exchange(d.imageName, target);
    if (Status copied = writeFileAtomically(target, std::span<const uint8_t>(image.data(), image.size())); !copied)
        return fileFailed(d, b, drive, copied.error());
    b.console.print(copiedText, driveLabel(drive), original.c_str(), target.c_str());
    if (Status opened = d.file.open(target, diskImageSize); !opened)
        return fileFailed(d, b, drive, opened.error());
    return {};
}

// The marked sectors of one drive, in runs of at most one transfer.
Status keepDriveWrites(DiskDrives& drives, Board& b, int drive) {
    DriveFile& d = drives.drives[drive];
    // A reference to the controller's own marks: resetting it below is what tells the controller's
    // side that these sectors are dealt with.
    std::bitset<diskSectorCount>& unsaved = b.floppy->unsavedSectors[drive];
    if (unsaved.none())
        return {};
    Status kept;
    if (!d.copyTo.empty()) {
        kept = makeTheCopy(d, b, drive); // the copy holds the sectors already
        // Cleared on failure too: the sectors stay in the image in memory, and the loss is
        // recorded just below.
        unsaved.reset();
        if (!kept)
            loseWrites(drives, d, drive);
        return kept;
    }
    const DiskImage& image = b.floppy->diskImages[drive];
    // Gathers neighbouring marked sectors into one write. With sectors 3, 4, 5 and 7 marked and
    // room for three in a transfer, it writes 3 to 5 from offset 3 * sectorSize, passes 6, then
    // writes 7 alone. The open test is repeated for each run, so a file that is closed takes no
    // further ones.
    for (size_t sector = 0; sector < diskSectorCount && d.file.isOpen();) {
        if (!unsaved.test(sector)) {
            ++sector;
            continue;
        }
        size_t run = 1;
        while (run < sectorsPerWrite && sector + run < diskSectorCount && unsaved.test(sector + run))
            ++run;
        const size_t offset = sector * sectorSize;
        if (Status written = d.file.write(offset, {image.data() + offset, run * sectorSize}); !written)
            kept = fileFailed(d, b, drive, written.error());
        sector += run;
    }
    // The marks go even when no file took the sectors, so a drive running in memory does not
    // gather them for a file it no longer has.
    unsaved.reset();
    // All three tests matter: a drive detached by a loaded state has no open file either, but its
    // failure is empty, and so its writes are not counted as lost.
    if (!d.file.isOpen() && b.floppy->keepsWrites[drive] && !d.failure.empty())
        loseWrites(drives, d, drive);
    return kept;
}

} // namespace

void openDrives(DiskDrives& drives, Board& b, const MachineFiles& files) {
    // Takes out the console text printed so far. After the drives are loaded their own lines are
    // taken and dropped, and this text is put back.
    const std::string before = files.stateGivesDisks ? b.console.take() : "";
    for (int drive = 0; drive < 2; ++drive) {
        // Has to come before loadDrive, which reads it to choose between writing and reading only.
        // Drive 0 is loaded first, so when both writable drives name the same file, drive 1 is the
        // one refused.
        b.floppy->keepsWrites[drive] = files.writable[drive];
        const size_t n = size_t(drive);
        loadDrive(drives, b, drive, n < files.imageNames.size() ? files.imageNames[n] : defaultImages[drive],
                  files.copyOnWrite[n]);
    }
    if (files.stateGivesDisks) {
        b.console.take();
        b.console.write(before);
    }
    b.console.write("\n");
}

void loadDrive(DiskDrives& drives, Board& b, int drive, const std::string& name, const std::string& copyTo) {
    DriveFile& d = drives.drives[drive];
    const DriveFile& other = drives.drives[1 - drive];
    FloppyController& fdc = *b.floppy;
    d.imageName = name;
    d.failure.clear();
    d.lostTold = false;
    fdc.lostWriteTold[drive] = false;
    // Marks left from the previous image would otherwise send sectors of the new one to a file as
    // if the machine had written them.
    fdc.unsavedSectors[drive].reset();
    const bool writable = fdc.keepsWrites[drive];
    d.copyTo = writable ? copyTo : "";
    if (!d.copyTo.empty()) {
        loadDiskImage(fdc.diskImages[drive], name.c_str(), b.console);
        b.console.print(copyOnWriteText, driveLabel(drive), name.c_str(), d.copyTo.c_str());
        return;
    }
    struct stat about {};
    // Compares the file itself, not its name, so another path or a link to the file the other
    // drive has open is recognised too.
    const bool othersFile = ::stat(name.c_str(), &about) == 0 && other.file.isFile(about);
    // Starts as success and stays so for a read-only drive, which opens nothing and passes the
    // test below.
    Status opened;
    if (writable && othersFile)
        opened = failure(std::string("it is ") + driveLabel(1 - drive) + "'s image, which takes its writes already");
    else if (writable)
        opened = d.file.open(name, diskImageSize);
    if (!opened) {
        // The drive still gets its image when the file refuses writing; only the keeping of writes
        // is given up.
        loadDiskImage(fdc.diskImages[drive], name.c_str(), b.console);
        (void)fileFailed(d, b, drive, opened.error());
        return;
    }
    if (d.file.recoveredSectors() > 0)
        b.console.print(recoveredText, name.c_str(), d.file.recoveredSectors(),
                        d.file.recoveredSectors() == 1 ? "sector" : "sectors");
    // Loaded after the file is opened, so that sectors played back from a journal are in the image
    // the machine sees.
    loadDiskImage(fdc.diskImages[drive], name.c_str(), b.console);
    if (writable) {
        b.console.print(writableText, driveLabel(drive), name.c_str());
        return;
    }
    // Read-only beside a writer: the image as it stands, said so; its
    // journal is the writer's, not an interrupted run's.
    if (othersFile)
        b.console.print(otherDrivesText, name.c_str(), driveLabel(1 - drive), driveLabel(drive));
    else if (const std::optional<std::string> writer = imageWriter(name))
        b.console.print(writtenElsewhereText, name.c_str(), writer->c_str());
    else if (::access(journalPathFor(name).c_str(), F_OK) == 0)
        b.console.print(leftJournalText, name.c_str());
    b.console.print(readOnlyText, driveLabel(drive));
}

void insertDiskImage(DiskDrives& drives, Board& b, int drive, const std::string& name) {
    // Any number other than 1 means drive 0, which keeps the array indexes below in range.
    drive = drive == 1 ? 1 : 0;
    (void)keepDriveWrites(drives, b, drive); // a failure is told, and kept in the run's lost writes
    // The marks were written out just before, since releaseDrive closes the file without looking
    // at them, and loadDrive then clears them.
    releaseDrive(drives, b, drive);
    loadDrive(drives, b, drive, name);
}

void releaseDrive(DiskDrives& drives, Board& b, int drive) {
    DriveFile& d = drives.drives[drive];
    if (!d.file.isOpen())
        return;
    // A refused close counts as lost writes like a refused write. After a good close the failure
    // is left as it was, which lets detachChangedDiskFiles use this without making the drive a
    // failed one.
    if (Status closed = d.file.close(); !closed) {
        d.failure = closed.error();
        b.console.print(cannotWriteText, d.imageName.c_str(), closed.error().c_str());
        loseWrites(drives, d, drive);
    }
}

void closeDiskFiles(DiskDrives& drives, Board& b) {
    (void)keepDiskWrites(drives, b);
    for (int drive = 0; drive < 2; ++drive)
        releaseDrive(drives, b, drive);
}

std::string cannotWriteLine(const DriveFile& d) {
    return "Disk Image " + d.imageName + " can't be written: " + d.failure;
}

Status keepDiskWrites(DiskDrives& drives, Board& b) {
    Status kept;
    // The call stands in the if's initializer, so drive 1 is written even when drive 0 failed. The
    // condition tests the result so far, which keeps the first failure: if drive 0 fails and drive
    // 1 succeeds, drive 0's line is returned.
    for (int drive = 0; drive < 2; ++drive)
        if (Status written = keepDriveWrites(drives, b, drive); kept)
            kept = written;
    return kept;
}

// The pending sectors go out first, while the images they belong to are still in memory. Each open
// file's drive is then compared over the whole image: an equal one goes on writing to its file, a
// different one is released and continues in memory. A drive still waiting to make its copy has no
// open file and is passed over.
void detachChangedDiskFiles(DiskDrives& drives, Board& b, const Board& incoming) {
    (void)keepDiskWrites(drives, b);
    for (int drive = 0; drive < 2; ++drive) {
        DriveFile& d = drives.drives[drive];
        if (!d.file.isOpen() || std::memcmp(b.floppy->diskImages[drive].data(),
                                            incoming.floppy->diskImages[drive].data(), diskImageSize) == 0)
            continue;
        releaseDrive(drives, b, drive);
        b.console.print(stateDiffersText, driveLabel(drive), d.imageName.c_str());
        b.console.print(inMemoryText, driveLabel(drive));
    }
}

} // namespace korvalith
