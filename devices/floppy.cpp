// The floppy controller: command phase, execution, result phase, and the
// sector buffer read through FDDBR.
#include "devices/floppy.h"

#include <algorithm>
#include <cstring>

namespace korvalith {

namespace {

const char* const messageUnrealizedCommand = "WARNING! FDD Command 0x%02X unrealized!\n";
const char* const messageNoExecution = "WARNING FDD 001!!!\n";
const char* const messageNoResults = "WARNING FDD 002!!!\n";
const char* const messageLostWrite =
    "%s: a disk write was not kept: the image is read-only (--writable keeps writes)\n";

constexpr int lastTrack = diskTracks - 1;
constexpr uint8_t resultStatus0 = 040; // first result byte of every command with results
constexpr uint8_t dataResultCount = 7; // READ DATA / WRITE DATA result bytes
constexpr uint8_t dataCommandLength = 9;
constexpr int driveCount = 2;
constexpr uint8_t noDataByte = 0377;

void warn(FloppyController& fdc, const char* text) {
    if (fdc.console)
        fdc.console->write(text);
}

// Byte 1 of a command: unit in bits 0-1, head in bit 2.
int commandUnit(const FloppyController& fdc) { return fdc.fdcBytes[1] & 3; }
bool driveExists(int unit) { return unit < driveCount; }

void recalibrate(FloppyController& fdc) {
    int unit = commandUnit(fdc);
    if (driveExists(unit))
        fdc.drives[unit].track = 0;
}

void seek(FloppyController& fdc) {
    int unit = commandUnit(fdc);
    if (driveExists(unit))
        fdc.drives[unit].track = fdc.fdcBytes[2];
}

// Byte 2 = track, byte 4 = sector; out-of-range values are taken to the
// nearest sector that exists.
void positionDrive(FloppyDrive& drive, const uint8_t* bytes) {
    drive.head = (bytes[1] >> 2) & 1;
    drive.track = std::min<uint8_t>(bytes[2], lastTrack);
    drive.sector = std::clamp<uint8_t>(bytes[4], 1, diskSectors);
}

// (4 - (fdcControl & 3)) sectors from the drive's position on, in file order;
// what lies past the end of the image reads as 0377.
void transferToSectorBuffer(FloppyController& fdc, int unit) {
    const FloppyDrive& drive = fdc.drives[unit];
    std::size_t length = (4 - (fdc.fdcControl & 3)) * sectorSize;
    std::size_t offset = sectorOffset(drive.track, drive.head, drive.sector);
    std::size_t inImage = std::min(length, diskImageSize - offset);
    std::memcpy(fdc.sectorBuffer, fdc.diskImages[unit].data() + offset, inImage);
    std::memset(fdc.sectorBuffer + inImage, noDataByte, length - inImage);
}

// The mirror of the read: the transfer from the start of the sector buffer
// into the image, cut at the image's end.
void transferFromSectorBuffer(FloppyController& fdc, int unit) {
    const FloppyDrive& drive = fdc.drives[unit];
    const std::size_t length = (4 - (fdc.fdcControl & 3)) * sectorSize;
    const std::size_t offset = sectorOffset(drive.track, drive.head, drive.sector);
    const std::size_t inImage = std::min(length, diskImageSize - offset);
    std::memcpy(fdc.diskImages[unit].data() + offset, fdc.sectorBuffer, inImage);
    for (std::size_t sector = offset / sectorSize; sector < (offset + inImage) / sectorSize; ++sector)
        fdc.unsavedSectors[unit].set(sector);
}

// Without a data path the write changes nothing; the first one on a drive
// says so.
void tellLostWrite(FloppyController& fdc, int unit) {
    if (fdc.lostWriteTold[unit])
        return;
    fdc.lostWriteTold[unit] = true;
    if (fdc.console)
        fdc.console->print(messageLostWrite, driveLabel(unit));
}

void startDataResults(FloppyController& fdc) {
    fdc.fdcLength += dataResultCount;
    fdc.fdcBytes[dataCommandLength] = resultStatus0;
    std::memset(fdc.fdcBytes + dataCommandLength + 1, 0, dataResultCount - 1);
    fdc.fdcStatus = fdcResultsWaiting;
}

// Runs when the last byte of a sequence has been written. Returns whether
// request line 1 is to be raised.
bool executeCommand(FloppyController& fdc) {
    switch (fdc.fdcBytes[0]) {
    case fdcSpecify:
        fdc.fdcCount = 0;
        return false;
    case fdcRecalibrate:
        recalibrate(fdc);
        fdc.fdcCount = 0;
        return true;
    case fdcSeek:
        seek(fdc);
        fdc.fdcCount = 0;
        return true;
    case fdcWriteData:
    case fdcReadData: {
        int unit = commandUnit(fdc);
        if (driveExists(unit)) {
            positionDrive(fdc.drives[unit], fdc.fdcBytes);
            if (fdc.fdcBytes[0] == fdcReadData)
                transferToSectorBuffer(fdc, unit);
            else if (fdc.keepsWrites[unit])
                transferFromSectorBuffer(fdc, unit);
            else
                tellLostWrite(fdc, unit);
        }
        startDataResults(fdc);
        return true;
    }
    default:
        warn(fdc, messageNoExecution);
        return false;
    }
}

// First byte of a sequence. SENSE INTERRUPT STATUS has no parameters: its
// result phase starts at once.
void startCommand(FloppyController& fdc, uint8_t command) {
    switch (command) {
    case fdcSpecify:
    case fdcSeek:
        fdc.fdcLength = 3;
        break;
    case fdcRecalibrate:
        fdc.fdcLength = 2;
        break;
    case fdcWriteData:
    case fdcReadData:
        fdc.fdcLength = dataCommandLength;
        break;
    case fdcSenseInterruptStatus:
        // The present-track byte is always 0.
        fdc.fdcBytes[1] = resultStatus0;
        fdc.fdcBytes[2] = 0;
        fdc.fdcLength = 3;
        fdc.fdcStatus = fdcResultsWaiting;
        break;
    default:
        // Not stored: the byte counts as one of the previous command's.
        if (fdc.console)
            fdc.console->print(messageUnrealizedCommand, unsigned(command));
        fdc.fdcCount = 1;
        return;
    }
    fdc.fdcBytes[0] = command;
    fdc.fdcCount = 1;
}

bool hasResults(uint8_t command) {
    return command == fdcSenseInterruptStatus || command == fdcWriteData || command == fdcReadData;
}

} // namespace

const char* driveLabel(int drive) { return drive == 0 ? "Drive 0 (System)" : "Drive 1 (Work)"; }

void resetFloppy(FloppyController& fdc) {
    for (FloppyDrive& drive : fdc.drives)
        drive.track = 0;
}

uint16_t readFddMsr(FloppyController& fdc) { return fdc.fdcStatus; }

uint16_t readFddDr(FloppyController& fdc) {
    uint8_t value = fdc.fdcBytes[fdc.fdcCount];
    fdc.fdcCount += 1;
    if (fdc.fdcCount == fdc.fdcLength) {
        if (hasResults(fdc.fdcBytes[0])) {
            fdc.fdcStatus = fdcReadyForCommand;
            fdc.fdcCount = 0;
        } else {
            warn(fdc, messageNoResults);
        }
    }
    return value;
}

bool writeFddDr(FloppyController& fdc, uint16_t value) {
    uint8_t byte = value & 0377;
    if (fdc.fdcCount == 0) {
        startCommand(fdc, byte);
        return false;
    }
    fdc.fdcBytes[fdc.fdcCount] = byte;
    fdc.fdcCount += 1;
    if (fdc.fdcCount != fdc.fdcLength)
        return false;
    return executeCommand(fdc);
}

uint16_t readFddCr(FloppyController&) { return 0; }

void writeFddCr(FloppyController& fdc, uint16_t value) {
    fdc.fdcControl = value & 0377;
    if (value == fdcResetValue) {
        fdc.fdcStatus = fdcReadyForCommand;
        fdc.fdcCount = 0;
    }
}

uint16_t readFddBr(FloppyController& fdc) {
    uint8_t value = fdc.sectorBuffer[fdc.sectorIndex % sectorBufferSize];
    fdc.sectorIndex += 1;
    return value;
}

void writeFddBr(FloppyController& fdc, uint16_t value) {
    if (!fdc.keepsWrites[0] && !fdc.keepsWrites[1])
        return;
    fdc.sectorBuffer[fdc.sectorIndex % sectorBufferSize] = static_cast<uint8_t>(value);
    fdc.sectorIndex += 1;
}

uint16_t readFddBcr(FloppyController& fdc) {
    fdc.sectorIndex = 0;
    return fddBcrReadValue;
}

bool writeFddBcr(FloppyController&, uint16_t value) { return value == fddBcrRequestValue; }

} // namespace korvalith
