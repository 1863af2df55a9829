/*
 * Ties each drive's image in memory to a file that may receive its writes. Loading a drive settles
 * where writes go: nowhere, into the image file, or into a copy made at the first write. Each
 * completed disk write is then routed by that state, kept in the machine's drive records. When a
 * file fails or no longer matches, the drive carries on in memory and the console says so.
 */
#include "machine/disk_drives.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "machine/atomic_file.h"

#include "machine/machine.h"

namespace korvalith {

namespace {

constexpr char readOnlyText[] = "%s is read-only: its writes are not kept (--writable keeps them in the file)\n";
constexpr char writableText[] = "%s is writable: its writes go to %s\n";
constexpr char inMemoryText[] = "%s keeps its writes in memory until the program ends\n";
constexpr char cannotWriteText[] = "Disk Image %s can't be written: %s\n";
constexpr char recoveredText[] = "Disk Image %s: %zu %s of an interrupted run written back from its journal\n";
constexpr char leftJournalText[] = "Disk Image %s has the journal of an interrupted run: --writable writes it back\n";
constexpr char lostWriteText[] = "%s: a disk write was not kept: the image is read-only (--writable keeps writes)\n";
constexpr char copyOnWriteText[] = "%s is writable: %s stays as it is; its first write copies it to %s\n";
constexpr char copiedText[] = "%s: %s copied to %s, which takes the writes from now on\n";
constexpr char stateDiffersText[] = "%s: the loaded state's disk differs from %s, which is left as it is\n";

void reportFileError(Machine& m, int drive) {
    DriveFile& d = m.driveFiles[drive];
    m.console.print(cannotWriteText, d.imageName.c_str(), d.file.error().c_str());
    m.console.print(inMemoryText, driveLabel(drive).c_str());
}

// The first write of a drive whose image is not the user's: the image in
// memory, this write included, becomes the copy, opened for the writes
// after it.
void makeTheCopy(Machine& m, int drive) {
    DriveFile& d = m.driveFiles[drive];
    // Emptying copyTo first makes this a single attempt: if it fails, the file stays closed and
    // later writes remain in memory only.
    const std::string target = std::exchange(d.copyTo, "");
    const DiskImage& image = m.floppy->diskImages[drive];
    AtomicFile copy;
    std::error_code error;
    // The error is not tested here, because a folder that could not be made shows up as the failed
    // open of the copy below.
    std::filesystem::create_directories(std::filesystem::path(target).parent_path(), error);
    if (!copy.open(target) || !copy.write(std::span<const uint8_t>(image.data(), image.size())) || !copy.commit()) {
        m.console.print(cannotWriteText, target.c_str(), copy.error().c_str());
        m.console.print(inMemoryText, driveLabel(drive).c_str());
        return;
    }
    syncFolderOf(target);
    m.console.print(copiedText, driveLabel(drive).c_str(), d.imageName.c_str(), target.c_str());
    d.imageName = target;
    if (!d.file.open(target, diskImageSize))
        reportFileError(m, drive);
}

} // namespace

std::string driveLabel(int drive) { return drive == 0 ? "Drive 0 (System)" : "Drive 1 (Work)"; }

void loadDrive(Machine& m, int drive, const std::string& name, const std::string& copyTo) {
    DriveFile& d = m.driveFiles[drive];
    d.imageName = name;
    d.lostWriteTold = false;
    d.copyTo = d.writable ? copyTo : "";
    // The controller is told too, since a write it does not store reaches takeDiskWrite with
    // `stored` false.
    m.floppy->keepsWrites[drive] = d.writable;
    const std::string label = driveLabel(drive);
    // The source image is only read here and its file is not opened for writing, so it stays
    // untouched until the first write makes the copy.
    if (!d.copyTo.empty()) {
        loadDiskImage(m.floppy->diskImages[drive], name.c_str(), m.console);
        m.console.print(copyOnWriteText, label.c_str(), name.c_str(), d.copyTo.c_str());
        return;
    }
    // Opening comes before loading because it may write journalled sectors back into the image;
    // loaded earlier, the buffer would hold the old sectors. If opening fails, the image is still
    // loaded.
    if (d.writable && !d.file.open(name, diskImageSize)) {
        loadDiskImage(m.floppy->diskImages[drive], name.c_str(), m.console);
        reportFileError(m, drive);
        return;
    }
    if (d.file.recoveredSectors() > 0)
        m.console.print(recoveredText, name.c_str(), d.file.recoveredSectors(),
                        d.file.recoveredSectors() == 1 ? "sector" : "sectors");
    loadDiskImage(m.floppy->diskImages[drive], name.c_str(), m.console);
    if (d.writable) {
        m.console.print(writableText, label.c_str(), name.c_str());
        return;
    }
    // A read-only drive never opens its file, so a journal left behind is only reported, not
    // played back.
    if (::access(journalPathFor(name).c_str(), F_OK) == 0)
        m.console.print(leftJournalText, name.c_str());
    m.console.print(readOnlyText, label.c_str());
}

void releaseDrive(Machine& m, int drive) {
    DriveFile& d = m.driveFiles[drive];
    if (d.file.isOpen() && !d.file.close())
        m.console.print(cannotWriteText, d.imageName.c_str(), d.file.error().c_str());
}

void closeDiskFiles(Machine& m) {
    for (int drive = 0; drive < 2; ++drive)
        releaseDrive(m, drive);
}

// The order of the tests matters: a write that was not stored has nothing to save, and a drive
// still waiting for its copy has no open file, so testing the file first would skip the copy.
void takeDiskWrite(Machine& m) {
    DiskWrite& write = m.floppy->completedWrite;
    write.pending = false;
    DriveFile& d = m.driveFiles[write.unit];
    if (!write.stored) {
        if (!d.lostWriteTold)
            m.console.print(lostWriteText, driveLabel(write.unit).c_str());
        d.lostWriteTold = true;
        return;
    }
    if (!d.copyTo.empty()) {
        makeTheCopy(m, write.unit);
        return;
    }
    if (!d.file.isOpen())
        return;
    // The sectors are taken from the image in memory, which already holds them, and only the
    // changed range goes to the file.
    const uint8_t* bytes = m.floppy->diskImages[write.unit].data() + write.offset;
    if (!d.file.write(write.offset, {bytes, write.length}))
        reportFileError(m, write.unit);
}

// Must run before the images are replaced, as it compares the current ones with the incoming ones.
// Equal images keep their file open; otherwise later writes would mix sectors of two different
// disks in one file.
void detachChangedDiskFiles(Machine& m, const Machine& incoming) {
    for (int drive = 0; drive < 2; ++drive) {
        DriveFile& d = m.driveFiles[drive];
        if (!d.file.isOpen() || std::memcmp(m.floppy->diskImages[drive].data(),
                                            incoming.floppy->diskImages[drive].data(), diskImageSize) == 0)
            continue;
        releaseDrive(m, drive);
        m.console.print(stateDiffersText, driveLabel(drive).c_str(), d.imageName.c_str());
        m.console.print(inMemoryText, driveLabel(drive).c_str());
    }
}

} // namespace korvalith
