// The floppy controller driven through its register functions, as the
// firmware drives it, over small fixture images whose every sector carries its
// own number.
#include "devices/floppy.h"
#include "tests/base/console_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace korvalith {

namespace {

// Byte o of drive d's fixture: the first two bytes of every sector hold its
// number in the image (0-1599), the rest a pattern of the offset, and drive 1
// differs from drive 0 everywhere.
uint8_t fixtureByte(int drive, std::size_t o) {
    std::size_t sector = o / sectorSize;
    uint8_t value;
    switch (o % sectorSize) {
    case 0:
        value = sector >> 8;
        break;
    case 1:
        value = sector & 0377;
        break;
    default:
        value = (o ^ (o >> 8) ^ (o >> 16)) & 0377;
        break;
    }
    return drive == 0 ? value : value ^ 0245;
}

struct Fixture {
    std::unique_ptr<FloppyController> fdc = std::make_unique<FloppyController>();
    ConsoleCapture console;

    Fixture() {
        fdc->console = &console.sink();
        for (int d = 0; d < 2; ++d)
            for (std::size_t o = 0; o < diskImageSize; ++o)
                fdc->diskImages[d][o] = fixtureByte(d, o);
    }

    // Writes the bytes through FDDDR; returns, per byte, whether request
    // line 1 was to be raised.
    std::vector<bool> write(const std::vector<uint8_t>& bytes) {
        std::vector<bool> requests;
        for (uint8_t b : bytes)
            requests.push_back(writeFddDr(*fdc, b));
        return requests;
    }

    std::vector<uint16_t> readResults(int count) {
        std::vector<uint16_t> values;
        for (int i = 0; i < count; ++i)
            values.push_back(readFddDr(*fdc));
        return values;
    }
};

const std::vector<uint16_t> dataResults = {040, 0, 0, 0, 0, 0, 0};
const std::vector<bool> requestOnNinthByte = {false, false, false, false, false, false, false, false, true};

constexpr uint8_t bufferMarker = 0063;

struct ReadDataCase {
    const char* name;
    uint8_t control;       // FDDCR value before the command
    uint8_t unitHead;      // byte 1
    uint8_t track;         // byte 2
    uint8_t headByte;      // byte 3, not looked at
    uint8_t sector;        // byte 4
    int drive;             // image the data comes from
    std::size_t offset;    // offset in that image of the first byte
    std::size_t fromImage; // bytes copied from the image
    std::size_t padded;    // bytes after them that read 0377
    FloppyDrive after;     // the drive's position afterwards
};

// Where the transfer runs past the end of the image, the bytes that lie
// inside it are copied and the rest of the transfer reads 0377. A sector byte
// of 0 addresses sector 1 as one above 10 addresses sector 10.
const ReadDataCase readDataCases[] = {
    {"t0h0s1 one sector", 3, 0, 0, 0, 1, 0, 0, 512, 0, {0, 0, 1}},
    {"t0h0s1 two sectors", 2, 0, 0, 0, 1, 0, 0, 1024, 0, {0, 0, 1}},
    {"t0h0s1 three sectors", 1, 0, 0, 0, 1, 0, 0, 1536, 0, {0, 0, 1}},
    {"t0h0s1 four sectors", 0, 0, 0, 0, 1, 0, 0, 2048, 0, {0, 0, 1}},
    {"t5h1s3", 3, 04, 5, 0, 3, 0, 57344, 512, 0, {5, 1, 3}},
    {"head from byte 1, not byte 3", 3, 0, 5, 1, 3, 0, 52224, 512, 0, {5, 0, 3}},
    {"unit 1 reads the Work image", 3, 05, 5, 0, 3, 1, 57344, 512, 0, {5, 1, 3}},
    {"across a track: t2h1s9, 4 sectors", 0, 04, 2, 1, 9, 0, 29696, 2048, 0, {2, 1, 9}},
    {"track 100 reads track 79", 3, 0, 100, 0, 1, 0, 808960, 512, 0, {79, 0, 1}},
    {"sector 12 reads sector 10", 3, 0, 0, 0, 12, 0, 4608, 512, 0, {0, 0, 10}},
    {"track 255, sector 255", 3, 04, 255, 0, 255, 0, 818688, 512, 0, {79, 1, 10}},
    {"sector 0 reads sector 1", 3, 04, 5, 0, 0, 0, 56320, 512, 0, {5, 1, 1}},
    {"sector 0 on t0h0", 0, 0, 0, 0, 0, 0, 0, 2048, 0, {0, 0, 1}},
    {"last sector, exactly to the end", 3, 04, 79, 0, 10, 0, 818688, 512, 0, {79, 1, 10}},
    {"last sector, 4 sectors past the end", 0, 04, 79, 0, 10, 0, 818688, 512, 1536, {79, 1, 10}},
    {"t79h1s8, 4 sectors past the end", 0, 04, 79, 0, 8, 0, 817664, 1536, 512, {79, 1, 8}},
    {"t79h1s9 on drive 1, 3 sectors past", 1, 05, 79, 0, 9, 1, 818176, 1024, 512, {79, 1, 9}},
};

TEST(FloppyReadData, CopiesTheAddressedSectorsAndGivesSevenResults) {
    for (const ReadDataCase& row : readDataCases) {
        SCOPED_TRACE(row.name);
        Fixture f;
        std::fill(std::begin(f.fdc->sectorBuffer), std::end(f.fdc->sectorBuffer), bufferMarker);
        writeFddCr(*f.fdc, row.control);

        EXPECT_EQ(f.write({fdcReadData, row.unitHead, row.track, row.headByte, row.sector, 2, 10, 033, 0377}),
                  requestOnNinthByte);
        EXPECT_EQ(readFddMsr(*f.fdc), 0300);

        // The firmware's way: rewind, then read the data through FDDBR.
        EXPECT_EQ(readFddBcr(*f.fdc), 0101);
        for (std::size_t i = 0; i < sectorBufferSize; ++i) {
            uint16_t expected = i < row.fromImage                ? fixtureByte(row.drive, row.offset + i)
                                : i < row.fromImage + row.padded ? 0377
                                                                 : bufferMarker;
            uint16_t got = readFddBr(*f.fdc);
            if (got != expected) {
                ADD_FAILURE() << "FDDBR byte " << i << ": " << got << ", expected " << expected;
                break;
            }
        }

        EXPECT_EQ(f.readResults(7), dataResults);
        EXPECT_EQ(readFddMsr(*f.fdc), 0200);
        EXPECT_EQ(f.fdc->fdcCount, 0);

        const FloppyDrive& drive = f.fdc->drives[row.unitHead & 3];
        EXPECT_EQ(drive.track, row.after.track);
        EXPECT_EQ(drive.head, row.after.head);
        EXPECT_EQ(drive.sector, row.after.sector);
        EXPECT_EQ(f.console.text(), "");
    }
}

// There are two drives only. A command for unit 2 or 3 runs its phases as it
// would for a drive that exists, raises the same request, but touches no
// drive and leaves the sector buffer as it was.
TEST(FloppyReadData, UnitsTwoAndThreeTouchNoDriveAndNoBuffer) {
    for (uint8_t unitHead : {02, 03, 06, 07}) {
        SCOPED_TRACE(unitHead);
        for (uint8_t command : {fdcReadData, fdcWriteData}) {
            Fixture f;
            std::fill(std::begin(f.fdc->sectorBuffer), std::end(f.fdc->sectorBuffer), bufferMarker);
            f.fdc->drives[0] = {7, 0, 2};
            f.fdc->drives[1] = {9, 1, 4};
            EXPECT_EQ(f.write({command, unitHead, 79, 1, 10, 2, 10, 033, 0377}), requestOnNinthByte);
            EXPECT_EQ(readFddMsr(*f.fdc), 0300);
            EXPECT_EQ(f.readResults(7), dataResults);
            EXPECT_EQ(readFddMsr(*f.fdc), 0200);
            for (std::size_t i = 0; i < sectorBufferSize; ++i)
                ASSERT_EQ(f.fdc->sectorBuffer[i], bufferMarker) << "byte " << i;
            EXPECT_EQ(f.fdc->drives[0].track, 7);
            EXPECT_EQ(f.fdc->drives[0].sector, 2);
            EXPECT_EQ(f.fdc->drives[1].track, 9);
            EXPECT_EQ(f.fdc->drives[1].head, 1);
            EXPECT_EQ(f.fdc->drives[1].sector, 4);
        }
    }
}

TEST(FloppyWriteData, PositionsTheDriveButChangesNeitherImageNorBuffer) {
    Fixture f;
    std::fill(std::begin(f.fdc->sectorBuffer), std::end(f.fdc->sectorBuffer), bufferMarker);
    EXPECT_EQ(f.write({fdcWriteData, 05, 12, 1, 4, 2, 10, 033, 0377}), requestOnNinthByte);
    EXPECT_EQ(readFddMsr(*f.fdc), 0300);
    EXPECT_EQ(f.readResults(7), dataResults);
    EXPECT_EQ(readFddMsr(*f.fdc), 0200);
    EXPECT_EQ(f.fdc->drives[1].track, 12);
    EXPECT_EQ(f.fdc->drives[1].head, 1);
    EXPECT_EQ(f.fdc->drives[1].sector, 4);
    for (std::size_t i = 0; i < sectorBufferSize; ++i)
        ASSERT_EQ(f.fdc->sectorBuffer[i], bufferMarker) << "buffer byte " << i;
    for (int d = 0; d < 2; ++d)
        for (std::size_t o = 0; o < diskImageSize; ++o)
            ASSERT_EQ(f.fdc->diskImages[d][o], fixtureByte(d, o)) << "drive " << d << " byte " << o;
}

// Without a drive that keeps its writes FDDBR takes nothing, and a WRITE
// DATA to an existing drive only says that it was not stored.
TEST(FloppyWriteData, WithoutKeptWritesFddbrIsIgnoredAndTheWriteIsNotStored) {
    Fixture f;
    std::fill(std::begin(f.fdc->sectorBuffer), std::end(f.fdc->sectorBuffer), bufferMarker);
    readFddBcr(*f.fdc);
    for (int i = 0; i < 600; ++i)
        writeFddBr(*f.fdc, 0111);
    EXPECT_EQ(f.fdc->sectorIndex, 0u);
    EXPECT_EQ(f.fdc->sectorBuffer[0], bufferMarker);
    Console console;
    f.fdc->console = &console;
    f.write({fdcWriteData, 01, 3, 0, 2, 2, 10, 033, 0377});
    f.write({fdcWriteData, 01, 4, 0, 2, 2, 10, 033, 0377});
    EXPECT_EQ(console.take(),
              "Drive 1 (Work): a disk write was not kept: the image is read-only (--writable keeps writes)\n")
        << "said once";
    EXPECT_TRUE(f.fdc->unsavedSectors[1].none());
    EXPECT_EQ(f.fdc->diskImages[1][sectorOffset(3, 0, 2)], fixtureByte(1, sectorOffset(3, 0, 2)));
}

// With the data path: FDDBR writes fill the buffer as reads empty it, and
// WRITE DATA copies the transfer from the buffer's start to where READ DATA
// would read from, cut at the image's end; the other drive and every other
// byte stay.
TEST(FloppyWriteData, AKeptWriteStoresTheTransferWhereAReadWouldReadIt) {
    for (const ReadDataCase& row : readDataCases) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.fdc->keepsWrites[row.drive] = true;
        writeFddCr(*f.fdc, row.control);
        readFddBcr(*f.fdc);
        for (std::size_t i = 0; i < sectorBufferSize + 3; ++i) // the index wraps at 2,048 as a read's does
            writeFddBr(*f.fdc, static_cast<uint16_t>(0177400 | ((i * 5 + 1) & 0377)));
        EXPECT_EQ(f.fdc->sectorBuffer[0], (sectorBufferSize * 5 + 1) & 0377);
        EXPECT_EQ(f.fdc->sectorBuffer[3], (3 * 5 + 1) & 0377);
        f.fdc->sectorBuffer[0] = 0201; // the first bytes as the index left them, for the check below
        f.fdc->sectorBuffer[1] = 0202;
        f.fdc->sectorBuffer[2] = 0203;
        std::vector<uint8_t> buffer(f.fdc->sectorBuffer, f.fdc->sectorBuffer + sectorBufferSize);

        EXPECT_EQ(f.write({fdcWriteData, row.unitHead, row.track, row.headByte, row.sector, 2, 10, 033, 0377}),
                  requestOnNinthByte);
        EXPECT_EQ(f.readResults(7), dataResults);
        for (int d = 0; d < 2; ++d)
            for (std::size_t sector = 0; sector < diskSectorCount; ++sector) {
                const std::size_t o = sector * sectorSize;
                const bool inTransfer = d == row.drive && o >= row.offset && o < row.offset + row.fromImage;
                ASSERT_EQ(f.fdc->unsavedSectors[d].test(sector), inTransfer) << "drive " << d << " sector " << sector;
            }
        for (int d = 0; d < 2; ++d)
            for (std::size_t o = 0; o < diskImageSize; ++o) {
                const bool inTransfer = d == row.drive && o >= row.offset && o < row.offset + row.fromImage;
                const uint8_t expected = inTransfer ? buffer[o - row.offset] : fixtureByte(d, o);
                ASSERT_EQ(f.fdc->diskImages[d][o], expected) << "drive " << d << " byte " << o;
            }
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), f.fdc->sectorBuffer)) << "the buffer stays";
    }
}

// The commands without a data transfer: the bytes written, the request per
// byte, the status afterwards, the result bytes read and the drives' tracks.
struct CommandCase {
    const char* name;
    uint8_t tracksBefore[2];
    std::vector<uint8_t> written;
    std::vector<bool> requests;
    uint16_t statusAfterWrites;
    std::vector<uint16_t> results;
    uint8_t tracksAfter[2];
};

const CommandCase commandCases[] = {
    {"SPECIFY", {4, 6}, {fdcSpecify, 0337, 02}, {false, false, false}, 0200, {}, {4, 6}},
    {"RECALIBRATE drive 0", {4, 6}, {fdcRecalibrate, 0}, {false, true}, 0200, {}, {0, 6}},
    {"RECALIBRATE drive 1, head bit set", {4, 6}, {fdcRecalibrate, 05}, {false, true}, 0200, {}, {4, 0}},
    {"RECALIBRATE unit 2", {4, 6}, {fdcRecalibrate, 02}, {false, true}, 0200, {}, {4, 6}},
    {"SEEK drive 0 to 20", {4, 6}, {fdcSeek, 0, 20}, {false, false, true}, 0200, {}, {20, 6}},
    {"SEEK drive 1 to 200 (not limited)", {4, 6}, {fdcSeek, 01, 200}, {false, false, true}, 0200, {}, {4, 200}},
    {"SEEK unit 3", {4, 6}, {fdcSeek, 03, 20}, {false, false, true}, 0200, {}, {4, 6}},
    {"SENSE INTERRUPT STATUS", {4, 6}, {fdcSenseInterruptStatus}, {false}, 0300, {040, 0}, {4, 6}},
    {"SEEK to 20 then SENSE INTERRUPT STATUS",
     {4, 6},
     {fdcSeek, 0, 20, fdcSenseInterruptStatus},
     {false, false, true, false},
     0300,
     {040, 0},
     {20, 6}},
};

TEST(FloppyCommands, PhasesRequestsAndTracks) {
    for (const CommandCase& row : commandCases) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.fdc->drives[0].track = row.tracksBefore[0];
        f.fdc->drives[1].track = row.tracksBefore[1];
        // Every byte is written with a high byte that must be dropped.
        std::vector<bool> requests;
        for (uint8_t b : row.written)
            requests.push_back(writeFddDr(*f.fdc, 0177400 | b));
        EXPECT_EQ(requests, row.requests);
        EXPECT_EQ(readFddMsr(*f.fdc), row.statusAfterWrites);
        EXPECT_EQ(f.readResults(static_cast<int>(row.results.size())), row.results);
        EXPECT_EQ(readFddMsr(*f.fdc), 0200);
        EXPECT_EQ(f.fdc->fdcCount, 0) << "controller idle";
        EXPECT_EQ(f.fdc->drives[0].track, row.tracksAfter[0]);
        EXPECT_EQ(f.fdc->drives[1].track, row.tracksAfter[1]);
        EXPECT_EQ(f.console.text(), "");
    }
}

TEST(FloppyCommands, SequencesFollowOneAnother) {
    Fixture f;
    writeFddCr(*f.fdc, 3);
    EXPECT_EQ(f.write({fdcSpecify, 0337, 02, fdcSeek, 0, 5}),
              (std::vector<bool>{false, false, false, false, false, true}));
    EXPECT_EQ(f.write({fdcReadData, 0, 5, 0, 1, 2, 10, 033, 0377}), requestOnNinthByte);
    EXPECT_EQ(f.readResults(7), dataResults);
    EXPECT_EQ(f.write({fdcSenseInterruptStatus}), std::vector<bool>{false});
    EXPECT_EQ(f.readResults(2), (std::vector<uint16_t>{040, 0}));
    EXPECT_EQ(f.write({fdcReadData, 04, 5, 1, 2, 2, 10, 033, 0377}), requestOnNinthByte);
    EXPECT_EQ(f.readResults(7), dataResults);
    EXPECT_EQ(readFddMsr(*f.fdc), 0200);
    // Sector 111 of the image: track 5, head 1, sector 2.
    EXPECT_EQ(f.fdc->sectorBuffer[0], 0);
    EXPECT_EQ(f.fdc->sectorBuffer[1], 111);
    EXPECT_EQ(f.console.text(), "");
}

// The controller's complaints, and the state each one leaves.
TEST(FloppyWarnings, UnknownCommandByteCountsForThePreviousCommand) {
    Fixture f;
    f.fdc->drives[0].track = 30;
    EXPECT_EQ(f.write({fdcSeek, 0, 10}), (std::vector<bool>{false, false, true}));
    // 0102 is not a command: it is not stored, and the two bytes after it
    // complete a second SEEK, with the old command byte and the new track.
    EXPECT_EQ(f.write({0102, 0, 25}), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(f.console.text(), "WARNING! FDD Command 0x42 unrealized!\n");
    EXPECT_EQ(f.fdc->drives[0].track, 25);
    EXPECT_EQ(f.fdc->fdcBytes[0], fdcSeek);
    EXPECT_EQ(readFddMsr(*f.fdc), 0200);
}

TEST(FloppyWarnings, WritingDuringResultsCompletesWithoutExecution) {
    Fixture f;
    EXPECT_EQ(f.write({fdcSenseInterruptStatus, 1, 2}), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(f.console.text(), "WARNING FDD 001!!!\n");
    EXPECT_EQ(f.fdc->fdcCount, 3);
    EXPECT_EQ(f.fdc->fdcLength, 3);
    EXPECT_EQ(readFddMsr(*f.fdc), 0300);
}

TEST(FloppyWarnings, ReadingAfterACommandWithoutResults) {
    Fixture f;
    EXPECT_EQ(f.write({fdcSeek, 01, 44}), (std::vector<bool>{false, false, true}));
    // Reads walk the stored command bytes; the one that completes the
    // sequence complains and leaves the controller where it is.
    EXPECT_EQ(f.readResults(3), (std::vector<uint16_t>{fdcSeek, 01, 44}));
    EXPECT_EQ(f.console.text(), "WARNING FDD 002!!!\n");
    EXPECT_EQ(f.fdc->fdcCount, 3);
    EXPECT_EQ(readFddMsr(*f.fdc), 0200);
}

// FDDCR keeps its low byte as the transfer size; exactly 020 also returns the
// controller to idle from any phase.
struct ControlCase {
    const char* name;
    std::vector<uint8_t> before; // bytes written to FDDDR before the FDDCR write
    uint16_t value;
    uint8_t control; // fdcControl afterwards
    bool idle;       // controller idle afterwards
};

const ControlCase controlCases[] = {
    {"020 in the command phase", {fdcReadData, 0, 1, 0}, 020, 020, true},
    {"020 in the result phase", {fdcReadData, 0, 1, 0, 1, 2, 10, 033, 0377}, 020, 020, true},
    {"020 during SENSE INTERRUPT STATUS", {fdcSenseInterruptStatus}, 020, 020, true},
    {"03 in the command phase", {fdcReadData, 0, 1, 0}, 03, 03, false},
    {"010020 is not 020", {fdcSenseInterruptStatus}, 010020, 020, false},
    {"0x0103 keeps its low byte", {}, 0x0103, 03, true},
};

TEST(FloppyControl, TransferSizeAndReset) {
    for (const ControlCase& row : controlCases) {
        SCOPED_TRACE(row.name);
        Fixture f;
        (void)f.write(row.before);
        uint8_t statusBefore = f.fdc->fdcStatus;
        writeFddCr(*f.fdc, row.value);
        EXPECT_EQ(f.fdc->fdcControl, row.control);
        EXPECT_EQ(readFddCr(*f.fdc), 0);
        if (row.idle) {
            EXPECT_EQ(readFddMsr(*f.fdc), 0200);
            // The next byte starts a command.
            EXPECT_EQ(f.write({fdcSenseInterruptStatus}), std::vector<bool>{false});
            EXPECT_EQ(readFddMsr(*f.fdc), 0300);
            EXPECT_EQ(f.readResults(2), (std::vector<uint16_t>{040, 0}));
        } else {
            EXPECT_EQ(f.fdc->fdcStatus, statusBefore);
            EXPECT_EQ(f.fdc->fdcCount, row.before.size());
        }
        EXPECT_EQ(f.console.text(), "");
    }
}

TEST(FloppyBuffer, ByteCounterRewindsAndWrapsAtTheBufferSize) {
    Fixture f;
    for (std::size_t i = 0; i < sectorBufferSize; ++i)
        f.fdc->sectorBuffer[i] = (i * 7 + i / 256) & 0377;

    EXPECT_EQ(readFddBcr(*f.fdc), 0101);
    for (std::size_t i = 0; i < sectorBufferSize; ++i)
        ASSERT_EQ(readFddBr(*f.fdc), f.fdc->sectorBuffer[i]) << "byte " << i;
    // The counter runs on past the buffer and reads it again from the start.
    EXPECT_EQ(readFddBr(*f.fdc), f.fdc->sectorBuffer[0]);
    EXPECT_EQ(readFddBr(*f.fdc), f.fdc->sectorBuffer[1]);
    EXPECT_EQ(f.fdc->sectorIndex, sectorBufferSize + 2);

    EXPECT_EQ(readFddBcr(*f.fdc), 0101);
    EXPECT_EQ(f.fdc->sectorIndex, 0u);
    EXPECT_EQ(readFddBr(*f.fdc), f.fdc->sectorBuffer[0]);
    EXPECT_EQ(readFddBr(*f.fdc), f.fdc->sectorBuffer[1]);
    EXPECT_EQ(readFddBr(*f.fdc), f.fdc->sectorBuffer[2]);

    // Far along, the counter still lands inside the buffer.
    f.fdc->sectorIndex = 0xFFFFFFFFu;
    EXPECT_EQ(readFddBr(*f.fdc), f.fdc->sectorBuffer[2047]);
    EXPECT_EQ(readFddBr(*f.fdc), f.fdc->sectorBuffer[0]);
}

TEST(FloppyBuffer, BufferCountWriteRequestsOnlyFor020) {
    const struct {
        uint16_t value;
        bool request;
    } rows[] = {{020, true}, {0, false}, {021, false}, {0101, false}, {010020, false}, {0177777, false}};
    for (const auto& row : rows) {
        Fixture f;
        f.fdc->sectorIndex = 77;
        EXPECT_EQ(writeFddBcr(*f.fdc, row.value), row.request) << "value " << row.value;
        EXPECT_EQ(f.fdc->sectorIndex, 77u) << "a write does not rewind";
        EXPECT_EQ(readFddMsr(*f.fdc), 0200);
    }
}

TEST(FloppyReset, OnlyTheTracksGoBackToZero) {
    Fixture f;
    writeFddCr(*f.fdc, 2);
    (void)f.write({fdcReadData, 05, 40, 1, 6, 2, 10, 033, 0377});
    (void)f.write({fdcSeek, 0, 60}); // a byte of the result phase, not a command
    f.fdc->drives[0].track = 60;
    readFddBcr(*f.fdc);
    readFddBr(*f.fdc);
    auto saved = std::make_unique<FloppyController>(*f.fdc);
    const FloppyController& before = *saved;

    resetFloppy(*f.fdc);

    EXPECT_EQ(f.fdc->drives[0].track, 0);
    EXPECT_EQ(f.fdc->drives[1].track, 0);
    EXPECT_EQ(f.fdc->drives[1].head, before.drives[1].head);
    EXPECT_EQ(f.fdc->drives[1].sector, before.drives[1].sector);
    EXPECT_EQ(f.fdc->fdcCount, before.fdcCount);
    EXPECT_EQ(f.fdc->fdcLength, before.fdcLength);
    EXPECT_EQ(f.fdc->fdcStatus, before.fdcStatus);
    EXPECT_EQ(f.fdc->fdcControl, 2);
    EXPECT_EQ(f.fdc->sectorIndex, 1u);
    EXPECT_EQ(0, std::memcmp(f.fdc->sectorBuffer, before.sectorBuffer, sectorBufferSize));
    EXPECT_EQ(0, std::memcmp(f.fdc->fdcBytes, before.fdcBytes, sizeof before.fdcBytes));
    EXPECT_EQ(f.fdc->diskImages[0], before.diskImages[0]);
    EXPECT_EQ(f.fdc->diskImages[1], before.diskImages[1]);
}

TEST(FloppyController, StartsIdleWithZeroedImages) {
    auto fdc = std::make_unique<FloppyController>();
    EXPECT_EQ(readFddMsr(*fdc), 0200);
    EXPECT_EQ(fdc->fdcCount, 0);
    EXPECT_EQ(fdc->console, nullptr) << "no console until the machine gives one";
    for (int d = 0; d < 2; ++d) {
        EXPECT_EQ(fdc->drives[d].track, 0);
        for (std::size_t o = 0; o < diskImageSize; ++o)
            ASSERT_EQ(fdc->diskImages[d][o], 0) << "drive " << d << " byte " << o;
    }
}

} // namespace

} // namespace korvalith
