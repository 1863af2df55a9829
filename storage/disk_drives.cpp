#include "storage/disk_drives.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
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

constexpr const char* defaultImages[2] = {"System.dsk", "Work.dsk"};

// The most sectors one write of the file takes: a transfer's.
constexpr size_t sectorsPerWrite = sectorBufferSize / sectorSize;

void reportFileError(DriveFile& d, Board& b, int drive, const std::string& reason) {
    b.console.print(cannotWriteText, d.imageName.c_str(), reason.c_str());
    b.console.print(inMemoryText, driveLabel(drive));
}

// The first write of a drive whose image is not the user's: the image in
// memory, this write included, becomes the copy, opened for the writes
// after it.
void makeTheCopy(DriveFile& d, Board& b, int drive) {
    const std::string target = std::exchange(d.copyTo, "");
    const DiskImage& image = b.floppy->diskImages[drive];
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), error);
    if (Status copied = writeFileAtomically(target, std::span<const uint8_t>(image.data(), image.size())); !copied) {
        b.console.print(cannotWriteText, target.c_str(), copied.error().c_str());
        b.console.print(inMemoryText, driveLabel(drive));
        return;
    }
    b.console.print(copiedText, driveLabel(drive), d.imageName.c_str(), target.c_str());
    d.imageName = target;
    if (Status opened = d.file.open(target, diskImageSize); !opened)
        reportFileError(d, b, drive, opened.error());
}

// The marked sectors of one drive, in runs of at most one transfer.
void keepDriveWrites(DriveFile& d, Board& b, int drive) {
    std::bitset<diskSectorCount>& unsaved = b.floppy->unsavedSectors[drive];
    if (unsaved.none())
        return;
    if (!d.copyTo.empty()) {
        makeTheCopy(d, b, drive); // the copy holds the sectors already
        unsaved.reset();
        return;
    }
    const DiskImage& image = b.floppy->diskImages[drive];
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
            reportFileError(d, b, drive, written.error());
        sector += run;
    }
    unsaved.reset();
}

} // namespace

void openDrives(DiskDrives& drives, Board& b, const MachineFiles& files) {
    const std::string before = files.stateGivesDisks ? b.console.take() : "";
    for (int drive = 0; drive < 2; ++drive) {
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
    FloppyController& fdc = *b.floppy;
    d.imageName = name;
    fdc.lostWriteTold[drive] = false;
    fdc.unsavedSectors[drive].reset();
    const bool writable = fdc.keepsWrites[drive];
    d.copyTo = writable ? copyTo : "";
    if (!d.copyTo.empty()) {
        loadDiskImage(fdc.diskImages[drive], name.c_str(), b.console);
        b.console.print(copyOnWriteText, driveLabel(drive), name.c_str(), d.copyTo.c_str());
        return;
    }
    if (Status opened = writable ? d.file.open(name, diskImageSize) : Status{}; !opened) {
        loadDiskImage(fdc.diskImages[drive], name.c_str(), b.console);
        reportFileError(d, b, drive, opened.error());
        return;
    }
    if (d.file.recoveredSectors() > 0)
        b.console.print(recoveredText, name.c_str(), d.file.recoveredSectors(),
                        d.file.recoveredSectors() == 1 ? "sector" : "sectors");
    loadDiskImage(fdc.diskImages[drive], name.c_str(), b.console);
    if (writable) {
        b.console.print(writableText, driveLabel(drive), name.c_str());
        return;
    }
    if (::access(journalPathFor(name).c_str(), F_OK) == 0)
        b.console.print(leftJournalText, name.c_str());
    b.console.print(readOnlyText, driveLabel(drive));
}

void insertDiskImage(DiskDrives& drives, Board& b, int drive, const std::string& name) {
    drive = drive == 1 ? 1 : 0;
    keepDriveWrites(drives.drives[drive], b, drive);
    releaseDrive(drives, b, drive);
    loadDrive(drives, b, drive, name);
}

void releaseDrive(DiskDrives& drives, Board& b, int drive) {
    DriveFile& d = drives.drives[drive];
    if (!d.file.isOpen())
        return;
    if (Status closed = d.file.close(); !closed)
        b.console.print(cannotWriteText, d.imageName.c_str(), closed.error().c_str());
}

void closeDiskFiles(DiskDrives& drives, Board& b) {
    keepDiskWrites(drives, b);
    for (int drive = 0; drive < 2; ++drive)
        releaseDrive(drives, b, drive);
}

void keepDiskWrites(DiskDrives& drives, Board& b) {
    for (int drive = 0; drive < 2; ++drive)
        keepDriveWrites(drives.drives[drive], b, drive);
}

void detachChangedDiskFiles(DiskDrives& drives, Board& b, const Board& incoming) {
    keepDiskWrites(drives, b);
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
