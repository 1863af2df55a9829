#include "storage/disk_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/atomic_file.h"
#include "base/little_endian.h"

namespace korvalith {

namespace {

constexpr char journalMagic[] = "Korvalith journl"; // 16 bytes
constexpr uint32_t journalVersion = 1;
constexpr size_t journalHeaderSize = 32;
constexpr char recordMagic[] = "SECT";
constexpr size_t recordHeadSize = 16;
constexpr size_t largestRecord = 2048; // one transfer: four sectors
constexpr size_t sectorBytes = 512;
// Past this the image is synced and the journal starts again.
constexpr uint64_t journalLimit = 256 * 1024;
// The most a journal of this program holds: short of the limit, then one
// transfer's record more. A larger file at the journal's name is no journal
// of ours, and playback never reads past this.
constexpr uint64_t largestJournal = journalLimit + recordHeadSize + 2 * largestRecord;

uint32_t crcOf(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(size)));
}

// The CRC of a record: its offset and length fields, then its data.
uint32_t recordCrc(const uint8_t* head, const uint8_t* data, size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, head + 4, 8);
    crc = crc32(crc, data, static_cast<uInt>(length));
    return static_cast<uint32_t>(crc);
}

// The whole buffer at `offset`, however the system splits it; false with
// errno set.
bool writeAll(int descriptor, const uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t done = ::pwrite(descriptor, data, size, off_t(offset));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += done;
        size -= size_t(done);
        offset += uint64_t(done);
    }
    return true;
}

// As much of the buffer as the file has at `offset`.
size_t readUpTo(int descriptor, uint8_t* data, size_t size, uint64_t offset) {
    size_t got = 0;
    while (got < size) {
        const ssize_t done = ::pread(descriptor, data + got, size - got, off_t(offset + got));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            break;
        got += size_t(done);
    }
    return got;
}

// The whole file, for an advisory lock.
struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// The process that writes the image whose journal this is: the writer
// holds a lock of the process's own on its journal, which the system names
// the holder of (an open file's lock, the one on the image, has none). 0
// where it is not told.
pid_t journalHolder(const std::string& journalPath) {
    // Only a regular file is opened: a FIFO's open would wake a writer.
    struct stat named {};
    if (::lstat(journalPath.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
        return 0;
    const int journal = ::open(journalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (journal < 0)
        return 0;
    struct stat about {};
    struct flock lock = wholeFile(F_WRLCK);
    pid_t holder = 0;
    if (::fstat(journal, &about) == 0 && S_ISREG(about.st_mode) && ::fcntl(journal, F_GETLK, &lock) == 0 &&
        lock.l_type != F_UNLCK)
        holder = lock.l_pid;
    ::close(journal);
    return holder;
}

std::string writerText(pid_t holder) {
    return holder > 0 ? "process " + std::to_string(holder) : std::string("another process");
}

} // namespace

std::optional<std::string> imageWriter(const std::string& imagePath) {
    struct stat named {};
    if (::stat(imagePath.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
        return std::nullopt;
    const int image = ::open(imagePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (image < 0)
        return std::nullopt;
    // A read lock is refused only where a writer holds its lock.
    struct flock lock = wholeFile(F_RDLCK);
    const bool written = ::fcntl(image, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(image);
    if (!written)
        return std::nullopt;
    return writerText(journalHolder(journalPathFor(imagePath)));
}

std::string journalPathFor(const std::string& imagePath) { return imagePath + ".journal"; }

DiskFile::~DiskFile() { (void)close(); }

Error DiskFile::fail(const std::string& what, int number) {
    error_ = number ? what + ": " + std::strerror(number) : what;
    closeDescriptors();
    return failure(error_);
}

Status DiskFile::earlierFailure() const {
    if (error_.empty())
        return {};
    return failure(error_);
}

// The locks go with the descriptors.
void DiskFile::closeDescriptors() {
    if (image_ >= 0)
        ::close(image_);
    if (journal_ >= 0)
        ::close(journal_);
    image_ = journal_ = -1;
}

// Removed while the image is still locked, so that the next writer never
// finds it; and only the journal this file opened, not one that another
// writer of a new file at the name has made since.
void DiskFile::removeJournal() {
    struct stat about {};
    if (journal_ >= 0 && ::lstat(journalPath_.c_str(), &about) == 0 && about.st_dev == journalDevice_ &&
        about.st_ino == journalInode_)
        ::unlink(journalPath_.c_str());
}

Status DiskFile::open(const std::string& path, size_t imageSize) {
    (void)close();
    path_ = path;
    journalPath_ = journalPathFor(path);
    imageSize_ = imageSize;
    error_.clear();
    recovered_ = 0;
    // Looked at before it is opened: opening a FIFO or a device for writing
    // may wait or act.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0)
        return fail("it cannot be opened for writing", errno);
    if (S_ISDIR(named.st_mode))
        return fail("it cannot be opened for writing", EISDIR);
    if (!S_ISREG(named.st_mode))
        return fail("it is not a regular file", 0);
    image_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (image_ < 0)
        return fail("it cannot be opened for writing", errno);
    struct stat about {};
    if (::fstat(image_, &about) != 0)
        return fail("it cannot be examined", errno);
    if (!S_ISREG(about.st_mode) || about.st_dev != named.st_dev || about.st_ino != named.st_ino)
        return fail("it is not a regular file", 0);
    if (uint64_t(about.st_size) != imageSize)
        return fail("it is " + std::to_string(about.st_size) + " bytes, not " + std::to_string(imageSize), 0);
    device_ = about.st_dev;
    inode_ = about.st_ino;
    // One writer an image: the lock is the open file's, so that the
    // program's other opens and closes of the image never drop it, and it
    // holds against a second open in this process too.
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(image_, F_OFD_SETLK, &lock) != 0 && (errno == EAGAIN || errno == EACCES))
        return fail("it is being written by " + writerText(journalHolder(journalPath_)) +
                        " (one run at a time writes an image)",
                    0);
    // Elsewhere (a file system without locks) it is written unlocked.
    if (Status journal = openJournal(about); !journal)
        return journal;
    return startJournal();
}

// The journal is this program's own: made anew only where no file has the
// name, or else one that can only be ours, opened without following a link.
// Anything else is refused untouched.
Status DiskFile::openJournal(const struct stat& image) {
    const std::string notOurs = "the file " + journalPath_ + " beside it ";
    const std::string moveIt = ", not its journal (move it away to write the image)";
    struct stat about {};
    if (::lstat(journalPath_.c_str(), &about) != 0) {
        if (errno != ENOENT)
            return fail("its journal " + journalPath_ + " cannot be examined", errno);
        journal_ = ::open(journalPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                          image.st_mode & 0666);
        if (journal_ < 0)
            return fail("its journal " + journalPath_ + " cannot be made", errno);
        // It holds the image's sectors: the image's permissions, not the umask's.
        ::fchmod(journal_, image.st_mode & 0666);
        // The journal must still be there after a power cut.
        syncFolderOf(journalPath_);
    } else {
        if (S_ISLNK(about.st_mode))
            return fail(notOurs + "is a symbolic link" + moveIt, 0);
        if (!S_ISREG(about.st_mode))
            return fail(notOurs + "is not a regular file" + moveIt, 0);
        if (about.st_nlink != 1)
            return fail(notOurs + "has other names too" + moveIt, 0);
        if (about.st_uid != ::geteuid() && about.st_uid != image.st_uid)
            return fail(notOurs + "belongs to another user" + moveIt, 0);
        if (uint64_t(about.st_size) > largestJournal)
            return fail(
                notOurs + "is " + std::to_string(about.st_size) + " bytes, larger than a journal can be" + moveIt, 0);
        journal_ = ::open(journalPath_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (journal_ < 0)
            return fail("its journal " + journalPath_ + " cannot be opened", errno);
        struct stat opened {};
        if (::fstat(journal_, &opened) != 0 || opened.st_dev != about.st_dev || opened.st_ino != about.st_ino)
            return fail(notOurs + "was replaced while it was opened" + moveIt, 0);
    }
    struct stat opened {};
    ::fstat(journal_, &opened);
    journalDevice_ = opened.st_dev;
    journalInode_ = opened.st_ino;
    // The process's own lock, which names this process to the next one.
    struct flock lock = wholeFile(F_WRLCK);
    ::fcntl(journal_, F_SETLK, &lock);
    return uint64_t(about.st_size) > 0 ? recover(journal_) : Status{};
}

// An empty journal: the records go first, then the header takes the CRC of
// the image as it now is. A crash between the two leaves a journal without
// records, which plays nothing.
Status DiskFile::startJournal() {
    std::vector<uint8_t> content(imageSize_);
    if (readUpTo(image_, content.data(), content.size(), 0) != content.size())
        return fail("it cannot be read back", errno ? errno : EIO);
    uint8_t header[journalHeaderSize] = {};
    std::memcpy(header, journalMagic, 16);
    putLittle32(header + 16, journalVersion);
    putLittle32(header + 20, static_cast<uint32_t>(imageSize_));
    putLittle32(header + 24, crcOf(content.data(), content.size()));
    if (::ftruncate(journal_, 0) != 0 || ::fdatasync(journal_) != 0 || !writeAll(journal_, header, sizeof header, 0) ||
        ::fdatasync(journal_) != 0)
        return fail("its journal " + journalPath_ + " cannot be written", errno);
    journalSize_ = journalHeaderSize;
    return {};
}

// Plays the whole records of a journal an earlier run left into the image.
// The records' old bytes, laid back over the image from the last record to
// the first, must give the image the journal began with (its CRC is in the
// header): so a journal is never played into a file it does not belong to,
// even one of the same name and inode. A header shorter than its size, or
// one without records, plays nothing.
Status DiskFile::recover(int journal) {
    const std::string notOurs =
        "the file " + journalPath_ + " beside it is not its journal (move it away to write the image)";
    uint8_t header[journalHeaderSize];
    const size_t got = readUpTo(journal, header, sizeof header, 0);
    // A header cut short by a crash as the journal began: the start of ours.
    if (got < sizeof header)
        return std::memcmp(header, journalMagic, std::min(got, size_t(16))) == 0 ? Status{} : fail(notOurs, 0);
    if (std::memcmp(header, journalMagic, 16) != 0 || getLittle32(header + 16) != journalVersion)
        return fail(notOurs, 0);
    const std::string foreign =
        "the journal " + journalPath_ + " belongs to another image of that name (move it away to write it)";
    if (getLittle32(header + 20) != imageSize_)
        return fail(foreign, 0);

    struct Record {
        uint32_t offset, length;
        std::vector<uint8_t> old, fresh;
    };
    std::vector<Record> records;
    // A record at a time, never past the most a journal holds.
    uint64_t at = journalHeaderSize;
    while (at + recordHeadSize <= largestJournal) {
        uint8_t head[recordHeadSize];
        if (readUpTo(journal, head, sizeof head, at) < sizeof head || std::memcmp(head, recordMagic, 4) != 0)
            break;
        Record r{getLittle32(head + 4), getLittle32(head + 8), {}, {}};
        if (r.length == 0 || r.length > largestRecord || r.length % sectorBytes || r.offset % sectorBytes ||
            uint64_t(r.offset) + r.length > imageSize_)
            break;
        std::vector<uint8_t> data(2 * size_t(r.length));
        if (readUpTo(journal, data.data(), data.size(), at + recordHeadSize) < data.size() ||
            recordCrc(head, data.data(), data.size()) != getLittle32(head + 12))
            break; // cut short by the crash: it never reached the image
        r.old.assign(data.begin(), data.begin() + r.length);
        r.fresh.assign(data.begin() + r.length, data.end());
        records.push_back(std::move(r));
        at += recordHeadSize + data.size();
    }
    if (records.empty())
        return {};

    std::vector<uint8_t> before(imageSize_);
    if (readUpTo(image_, before.data(), before.size(), 0) != before.size())
        return fail("it cannot be read back", errno ? errno : EIO);
    for (auto r = records.rbegin(); r != records.rend(); ++r)
        std::copy(r->old.begin(), r->old.end(), before.begin() + r->offset);
    if (crcOf(before.data(), before.size()) != getLittle32(header + 24))
        return fail(foreign, 0);
    for (const Record& r : records) {
        if (!writeAll(image_, r.fresh.data(), r.length, r.offset))
            return fail("the journal's sectors cannot be written back", errno);
        recovered_ += r.length / sectorBytes;
    }
    if (::fdatasync(image_) != 0)
        return fail("the journal's sectors cannot be synced", errno);
    return {};
}

// The name still leads to the file that was opened, of its size.
Status DiskFile::stillOurs() {
    struct stat about {};
    if (::stat(path_.c_str(), &about) != 0) {
        const int number = errno;
        removeJournal(); // its image is gone: nothing to play back
        return fail("it has vanished", number);
    }
    if (about.st_dev != device_ || about.st_ino != inode_) {
        removeJournal();
        return fail("another file has taken its name", 0);
    }
    if (uint64_t(about.st_size) != imageSize_)
        return fail("another program has made it " + std::to_string(about.st_size) + " bytes", 0);
    return {};
}

// A record the journal could not take whole is cut off again, so that
// playback finds only whole ones; once the image is synced those are in it
// too, and the journal goes.
void DiskFile::dropPartialRecord() {
    if (::ftruncate(journal_, off_t(journalSize_)) != 0 || ::fdatasync(journal_) != 0)
        return;
    if (::fdatasync(image_) == 0)
        removeJournal();
}

Status DiskFile::write(size_t offset, std::span<const uint8_t> bytes) {
    if (!isOpen())
        return error_.empty() ? failure("it is not open for writing") : failure(error_);
    if (bytes.empty() || bytes.size() > largestRecord || offset + bytes.size() > imageSize_)
        return fail("a write of " + std::to_string(bytes.size()) + " bytes at " + std::to_string(offset) +
                        " does not fit the image",
                    0);
    if (Status ours = stillOurs(); !ours)
        return ours;
    // The record: the sectors as the file holds them, then as they become.
    uint8_t data[2 * largestRecord];
    const size_t length = bytes.size();
    if (readUpTo(image_, data, length, offset) != length)
        return fail("its sectors cannot be read", errno ? errno : EIO);
    std::memcpy(data + length, bytes.data(), length);
    uint8_t head[recordHeadSize];
    std::memcpy(head, recordMagic, 4);
    putLittle32(head + 4, static_cast<uint32_t>(offset));
    putLittle32(head + 8, static_cast<uint32_t>(length));
    putLittle32(head + 12, recordCrc(head, data, 2 * length));
    if (!writeAll(journal_, head, sizeof head, journalSize_) ||
        !writeAll(journal_, data, 2 * length, journalSize_ + sizeof head) || ::fdatasync(journal_) != 0) {
        const int number = errno;
        dropPartialRecord();
        return fail("its journal cannot take the sectors", number);
    }
    journalSize_ += sizeof head + 2 * length;
    if (!writeAll(image_, bytes.data(), bytes.size(), offset))
        return fail("the sectors cannot be written", errno);
    if (journalSize_ < journalLimit)
        return {};
    return flush();
}

Status DiskFile::flush() {
    if (!isOpen())
        return earlierFailure();
    if (journalSize_ == journalHeaderSize)
        return {};
    if (::fdatasync(image_) != 0)
        return fail("it cannot be synced", errno);
    return startJournal();
}

Status DiskFile::close() {
    if (!isOpen())
        return earlierFailure();
    const Status flushed = flush();
    if (flushed)
        removeJournal();
    closeDescriptors();
    return flushed;
}

} // namespace korvalith
