// The floppy controller of the PK-11/16 and its two drives' disk images.
//
// Two drives, each an 819,200-byte image held in memory: drive 0 ("System")
// and drive 1 ("Work"). Images are plain sector dumps, 80 tracks x 2 heads x
// 10 sectors x 512 bytes, sector (t, h, s) at byte ((t * 2 + h) * 10 + s - 1)
// * 512. The processor drives a command/result controller (a small subset of
// the NEC uPD765 command set) through FDDMSR/FDDDR and reads the data of the
// last READ DATA byte by byte from a 2 KB sector buffer at FDDBR. Commands
// complete within the bus cycle that writes their last byte.
//
// Disk writes: by default the controller has no data path for them, as the
// machine's own design: writes to FDDBR are ignored and WRITE DATA changes
// neither an image nor the sector buffer, yet reports a normal end. A drive
// whose `keepsWrites` is set (the program's --writable) has the data path
// that mirrors the read path: FDDBR writes store into the sector buffer
// (for either drive once one keeps its writes), and WRITE DATA copies the
// transfer from the start of the sector buffer into the image at the
// position READ DATA would read from, never past the image's end. Either
// way a WRITE DATA to an existing drive is told: a drive that keeps its
// writes marks the sectors it stored in `unsavedSectors`, which the drive's
// file takes from it (storage/disk_drives.h) between frames; a drive that
// does not says once on the console that the write was not kept.
//
// Its registers (FDDBR, FDDBCR, FDDMSR, FDDDR, FDDCR) are wired into the I/O
// page in bus/io_page.cpp; the two write functions that can complete a
// command return true exactly when interrupt request line 1 is to be raised,
// and the I/O page raises it: the controller does not know the interrupt
// controller.
//
// Console: the controller's warnings go to `fdc.console`; loadDiskImage
// prints to the console it is given.
//
// Life cycle: create the record once (it holds both 819,200-byte images, so
// allocate it on the heap); it starts idle with zeroed images. A machine
// reset calls resetFloppy(fdc).
//
// Inputs the hardware could not have sent are handled so that nothing is read
// outside an image:
//   - unit 2 or 3 (byte 1 & 3): there is no such drive. RECALIBRATE and SEEK
//     still raise request line 1 but move no head; READ DATA and WRITE DATA
//     still give their result phase and request line 1 but touch no drive
//     and leave `sectorBuffer` unchanged;
//   - READ DATA or WRITE DATA with sector byte 0 addresses sector 1 (as a
//     sector byte above 10 addresses sector 10);
//   - a READ DATA transfer that would run past the end of the image copies the
//     bytes that lie inside it and fills the rest of the transfer with 0377,
//     the value loadDiskImage gives to bytes no file provides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <bitset>

#include "base/console.h"

namespace korvalith {

// Image geometry.
constexpr int diskTracks = 80;
constexpr int diskHeads = 2;
constexpr int diskSectors = 10; // numbered 1-10
constexpr std::size_t sectorSize = 512;
constexpr std::size_t diskImageSize = diskTracks * diskHeads * diskSectors * sectorSize; // 819,200

using DiskImage = std::array<uint8_t, diskImageSize>;

// Byte offset of sector (track, head, sector) in an image; sector is 1-10.
constexpr std::size_t sectorOffset(int track, int head, int sector) {
    return static_cast<std::size_t>((track * diskHeads + head) * diskSectors + (sector - 1)) * sectorSize;
}

// Controller commands (first byte written to FDDDR while idle).
constexpr uint8_t fdcSpecify = 003;
constexpr uint8_t fdcRecalibrate = 007;
constexpr uint8_t fdcSenseInterruptStatus = 010;
constexpr uint8_t fdcSeek = 017;
constexpr uint8_t fdcWriteData = 0105;
constexpr uint8_t fdcReadData = 0106;

// fdcStatus values.
constexpr uint8_t fdcReadyForCommand = 0200;
constexpr uint8_t fdcResultsWaiting = 0300;

// FDDCR value that returns the controller to idle; FDDBCR value that raises
// request line 1.
constexpr uint16_t fdcResetValue = 020;
constexpr uint16_t fddBcrRequestValue = 020;
// What a read of FDDBCR returns.
constexpr uint16_t fddBcrReadValue = 0101;

constexpr std::size_t sectorBufferSize = 2048;

struct FloppyDrive {
    uint8_t track = 0;
    uint8_t head = 0;
    uint8_t sector = 0;
};

constexpr std::size_t diskSectorCount = diskImageSize / sectorSize; // 1,600

// The name a drive goes by in messages: "Drive 0 (System)", "Drive 1 (Work)".
const char* driveLabel(int drive);

struct FloppyController {
    // The drives' images, drive 0 = System, drive 1 = Work. Drive d reads
    // diskImages[d]; the images are replaced in place (loadDiskImage).
    DiskImage diskImages[2]{};
    FloppyDrive drives[2]{};

    uint8_t fdcBytes[256]{}; // 0 = command, 1-8 parameters, then results
    uint8_t fdcCount = 0;    // bytes moved in this sequence; 0 = idle
    uint8_t fdcLength = 0;   // length of this sequence
    uint8_t fdcStatus = fdcReadyForCommand;
    uint8_t fdcControl = 0; // low byte of the last FDDCR write
    uint8_t sectorBuffer[sectorBufferSize]{};
    uint32_t sectorIndex = 0; // next FDDBR byte, used modulo 2,048

    bool keepsWrites[2]{}; // the drive's WRITE DATA stores into its image
    // The sectors a WRITE DATA stored since the drive's file last took them.
    std::bitset<diskSectorCount> unsavedSectors[2];
    bool lostWriteTold[2]{}; // the line about a write not kept was printed

    Console* console = nullptr; // where the warnings go; none: they are dropped
};

// The controller's fields a saved state holds, in its order (the images
// are sections of their own). `a` is the state's reader or writer
// (storage/state_fields.h); `F` is the record, const for a save.
template <class A, class F>
void floppyFields(A& a, F& fdc) {
    a.bytes(fdc.fdcBytes, sizeof fdc.fdcBytes);
    a.u8(fdc.fdcCount);
    a.u8(fdc.fdcLength);
    a.u8(fdc.fdcStatus);
    a.u8(fdc.fdcControl);
    a.bytes(fdc.sectorBuffer, sizeof fdc.sectorBuffer);
    a.u32(fdc.sectorIndex);
    for (auto& drive : fdc.drives) {
        a.u8(drive.track);
        a.u8(drive.head);
        a.u8(drive.sector);
    }
}

// floppy.cpp

// Machine reset: every drive back on track 0. Everything else, the images
// included, keeps its value.
void resetFloppy(FloppyController& fdc);

// FDDMSR read: 0200 ready for a command byte, 0300 result bytes waiting.
uint16_t readFddMsr(FloppyController& fdc);
// FDDDR read: the next result byte.
uint16_t readFddDr(FloppyController& fdc);
// FDDDR write: the next command byte (low byte of value). True when request
// line 1 is to be raised.
[[nodiscard]] bool writeFddDr(FloppyController& fdc, uint16_t value);
// FDDCR read: always 0.
uint16_t readFddCr(FloppyController& fdc);
// FDDCR write: transfer size in bits 0-1; 020 returns to idle.
void writeFddCr(FloppyController& fdc, uint16_t value);
// FDDBR read: next byte of the sector buffer.
uint16_t readFddBr(FloppyController& fdc);
// FDDBR write: ignored unless a drive keeps its writes; then the low byte
// goes to the next byte of the sector buffer, as a read takes it.
void writeFddBr(FloppyController& fdc, uint16_t value);
// FDDBCR read: rewinds the sector buffer, returns 0101.
uint16_t readFddBcr(FloppyController& fdc);
// FDDBCR write: true (raise request line 1) for 020, false otherwise.
[[nodiscard]] bool writeFddBcr(FloppyController& fdc, uint16_t value);

// disk_image.cpp

// Reads the named file into buffer and prints "Open Disk Image: %s\n". A file
// shorter than an image leaves the rest of the buffer 0377; a longer one is
// read only up to 819,200 bytes; either is followed by the line
// "Disk Image NAME is N bytes, not 819200". A file that cannot be opened or
// read prints "Can't open Disk Image: %s\n" and leaves the buffer exactly as
// it was; unless the file is simply missing, a line "Disk Image NAME: REASON"
// follows (a directory, a FIFO or a device is refused without waiting on it).
void loadDiskImage(DiskImage& buffer, const char* name, Console& console);

} // namespace korvalith
