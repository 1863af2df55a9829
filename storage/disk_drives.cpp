#include "storage/disk_drives.h"

#include <unistd.h>

#include <cstring>

#include "machine/machine.h"

namespace korvalith {

namespace {

constexpr char readOnlyText[] = "%s is read-only: its writes are not kept (--writable keeps them in the file)\n";
constexpr char writableText[] = "%s is writable: its writes go to %s\n";
constexpr char inMemoryText[] = "%s keeps its writes in memory until the program ends\n";
constexpr char cannotWriteText[] = "Disk Image %s can't be written: %s\n";
constexpr char recoveredText[] = "Disk Image %s: %zu sectors of an interrupted run written back from its journal\n";
constexpr char leftJournalText[] = "Disk Image %s has the journal of an interrupted run: --writable writes it back\n";
constexpr char lostWriteText[] = "%s: a disk write was not kept: the image is read-only (--writable keeps writes)\n";
constexpr char stateDiffersText[] = "%s: the loaded state's disk differs from %s, which is left as it is\n";

void reportFileError(Machine& m, int drive, const std::string& reason) {
    DriveFile& d = m.driveFiles[drive];
    m.console.print(cannotWriteText, d.imageName.c_str(), reason.c_str());
    m.console.print(inMemoryText, driveLabel(drive).c_str());
}

} // namespace

std::string driveLabel(int drive) { return drive == 0 ? "Drive 0 (System)" : "Drive 1 (Work)"; }

void loadDrive(Machine& m, int drive, const std::string& name) {
    DriveFile& d = m.driveFiles[drive];
    d.imageName = name;
    d.lostWriteTold = false;
    m.floppy->keepsWrites[drive] = d.writable;
    const std::string label = driveLabel(drive);
    if (Status opened = d.writable ? d.file.open(name, diskImageSize) : Status{}; !opened) {
        loadDiskImage(m.floppy->diskImages[drive], name.c_str(), m.console);
        reportFileError(m, drive, opened.error());
        return;
    }
    if (d.file.recoveredSectors() > 0)
        m.console.print(recoveredText, name.c_str(), d.file.recoveredSectors());
    loadDiskImage(m.floppy->diskImages[drive], name.c_str(), m.console);
    if (d.writable) {
        m.console.print(writableText, label.c_str(), name.c_str());
        return;
    }
    if (::access(journalPathFor(name).c_str(), F_OK) == 0)
        m.console.print(leftJournalText, name.c_str());
    m.console.print(readOnlyText, label.c_str());
}

void releaseDrive(Machine& m, int drive) {
    DriveFile& d = m.driveFiles[drive];
    if (!d.file.isOpen())
        return;
    if (Status closed = d.file.close(); !closed)
        m.console.print(cannotWriteText, d.imageName.c_str(), closed.error().c_str());
}

void closeDiskFiles(Machine& m) {
    for (int drive = 0; drive < 2; ++drive)
        releaseDrive(m, drive);
}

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
    if (!d.file.isOpen())
        return;
    const uint8_t* bytes = m.floppy->diskImages[write.unit].data() + write.offset;
    if (Status written = d.file.write(write.offset, {bytes, write.length}); !written)
        reportFileError(m, write.unit, written.error());
}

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
