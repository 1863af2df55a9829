// A disk image file that a writable drive writes its sectors back to.
//
// The sectors of a WRITE DATA go into the image file in place, at once, so
// the file holds them when the controller reports the end of the transfer.
// An in-place write of a sector is not sure to reach the disk whole: a power
// cut in the middle of it could leave a sector half old and half new. So
// each transfer goes first into a journal beside the image (NAME.journal), a
// record with the sectors' old and new bytes, and the journal is synced
// before the image is touched. A run that ends without closing the file
// leaves the journal behind; the next open plays every whole record into
// the image again (a record cut short by the crash never reached the image),
// so every sector ends either old or new. The image is synced and the
// journal emptied when the journal grows past 256 KB, when the file is
// flushed and when it is closed; closing removes the journal.
//
// Compared with rewriting the whole 819,200-byte image through an atomic
// file for each transfer, this writes and syncs a few kilobytes where that
// writes and syncs 800 KB and renames (bench/machine/disk_write_bench.cpp
// measures both), and the image keeps its inode, links, owner and mode.
//
// The journal holds: a 32-byte header (magic "Korvalith journl", version 1,
// the image's size, the CRC-32 of the image when the journal began, 4 bytes
// of zeros), then records of a 16-byte head (magic "SECT", image offset,
// length, CRC-32 of the offset, the length and the data) and the data: the
// old bytes, then the new. The old bytes prove the journal's image: laid
// back over the file they must give the CRC of the header, or the journal
// belongs to another file and is not played.
//
// One writer an image: an open file holds a write lock on the whole image
// (an open file's lock, F_OFD_SETLK, which the program's other opens and
// closes of the image do not drop and which a second open in the same
// process meets too) for as long as it is open, and a second writer is
// refused before it looks at the journal, so it never plays or removes a
// live one. The system names no holder of such a lock, so the journal also
// carries a lock of the writing process's own (F_SETLK), which F_GETLK
// names: the refusal says which process writes the image.
//
// The journal is the program's own: made with O_EXCL (never through a
// link) and the image's permissions; what stands at its name is opened
// without following a link, and only a regular file with one name, of this
// user or the image's owner, no larger than a journal grows (the limit and
// one record), whose header is ours and whose old bytes lead back to the
// image, is played. Anything else is refused untouched with what to do.
// Playback reads a record at a time, never past that size.
//
// A record the journal cannot take whole (a full disk) is cut off again,
// so the journal holds only whole records for the next open to play; it is
// removed where the image could be synced.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace korvalith {

class DiskFile {
public:
    DiskFile() = default;
    ~DiskFile(); // closes, as close() does
    DiskFile(const DiskFile&) = delete;
    DiskFile& operator=(const DiskFile&) = delete;

    // Opens an image for writing: a regular file of exactly `imageSize`
    // bytes that this process may write, with a journal beside it. A journal
    // left by an earlier run is played into the image first
    // (`recoveredSectors` counts the sectors).
    Status open(const std::string& path, size_t imageSize);
    bool isOpen() const { return image_ >= 0; }

    // Writes whole sectors at `offset`: into the journal, synced, then into
    // the image. Fails when the file cannot take them (a full disk, an I/O
    // error, the file removed or replaced by another); the file is then
    // closed, and the image may lack these sectors, never a part of one.
    Status write(size_t offset, std::span<const uint8_t> bytes);

    // Makes the written sectors durable in the image and empties the
    // journal.
    Status flush();

    // Flushes, closes and removes the journal. Fails when the flush (or an
    // earlier write) failed; then the journal stays for the next open to play.
    Status close();

    const std::string& path() const { return path_; }
    size_t recoveredSectors() const { return recovered_; }
    // Whether this open file is `about`'s (the same device and inode).
    bool isFile(const struct stat& about) const {
        return isOpen() && about.st_dev == device_ && about.st_ino == inode_;
    }

private:
    // The failure, kept for the calls after it; the file is closed.
    Error fail(const std::string& what, int number);
    Status earlierFailure() const;
    Status stillOurs();
    Status openJournal(const struct stat& image);
    Status recover(int journal);
    Status startJournal();
    void dropPartialRecord();
    void removeJournal();
    void closeDescriptors();

    int image_ = -1;
    int journal_ = -1;
    std::string path_;
    std::string journalPath_;
    std::string error_;
    dev_t device_ = 0;
    ino_t inode_ = 0; // which file the name led to at the open
    dev_t journalDevice_ = 0;
    ino_t journalInode_ = 0;
    size_t imageSize_ = 0;
    uint64_t journalSize_ = 0;
    size_t recovered_ = 0;
};

// The journal's name beside an image.
std::string journalPathFor(const std::string& imagePath);

// Who writes the image now, when another open file does ("process N", or
// "another process" where the system does not tell); none when no one does.
std::optional<std::string> imageWriter(const std::string& imagePath);

} // namespace korvalith
