// The floppy controller driven by an arbitrary stream of register reads and
// writes, over two images whose bytes tell where they were read from.
//
// Input: a sequence of operations, one byte each (plus a value word for the
// writes): low three bits choose the register access, see `Access`. With bit
// 6 set, an FDDMSR read instead switches drive (bit 3)'s kept writes on or
// off, and an FDDBR read becomes an FDDBR write. Images change only where a
// drive that keeps its writes took a WRITE DATA, and exactly by the sector
// buffer's bytes.
#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "devices/floppy.h"

namespace korvalith {

namespace {

enum Access : uint8_t {
    readMsr,
    readDr,
    writeDr,
    readCr,
    writeCr,
    readBr,
    readBcr,
    writeBcr,
};

// A byte pattern that differs between drives, sectors and positions.
void fillImage(DiskImage& image, uint8_t drive) {
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i >> 9) * 3 + i + drive * 0x55);
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "floppy invariant broken: %s\n", what);
    std::abort();
}

bool written[2] = {}; // the drives that took a WRITE DATA in this input

// A WRITE DATA just done: the sectors it marked unsaved belong to a drive
// that keeps its writes, follow each other inside the image and hold the
// sector buffer's bytes from its start. Taken as the drive's file takes
// them, so the next transfer marks its own.
void checkWrite(FloppyController& fdc) {
    for (int d = 0; d < 2; ++d) {
        std::bitset<diskSectorCount>& marked = fdc.unsavedSectors[d];
        if (marked.none())
            continue;
        if (!fdc.keepsWrites[d])
            broken("a WRITE DATA stored against its drive's setting");
        written[d] = true;
        size_t first = 0;
        while (!marked.test(first))
            ++first;
        const size_t count = marked.count();
        if (count * sectorSize > sectorBufferSize)
            broken("a WRITE DATA stored more than a transfer");
        for (size_t sector = first; sector < first + count; ++sector)
            if (sector >= diskSectorCount || !marked.test(sector))
                broken("a WRITE DATA stored sectors apart");
        if (std::memcmp(fdc.diskImages[d].data() + first * sectorSize, fdc.sectorBuffer, count * sectorSize) != 0)
            broken("a WRITE DATA stored other bytes than the sector buffer's");
        marked.reset();
    }
}

} // namespace

} // namespace korvalith

using namespace korvalith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Building the images costs more than a run: one pair, copied in for
    // every input.
    static const std::unique_ptr<FloppyController> pristine = [] {
        auto fdc = std::make_unique<FloppyController>();
        fillImage(fdc->diskImages[0], 0);
        fillImage(fdc->diskImages[1], 1);
        return fdc;
    }();
    static const std::unique_ptr<FloppyController> fdcStore = std::make_unique<FloppyController>();
    FloppyController& fdc = *fdcStore;
    fdc = *pristine;
    fdc.console = &fuzzConsole();

    FuzzInput in(data, size);
    while (!in.empty()) {
        uint8_t op = in.byte();
        if ((op & 7) == readMsr && (op & 0100)) {
            const int drive = (op >> 3) & 1;
            fdc.keepsWrites[drive] = !fdc.keepsWrites[drive];
            continue;
        }
        if ((op & 7) == readBr && (op & 0100)) {
            writeFddBr(fdc, in.word());
            continue;
        }
        switch (static_cast<Access>(op & 7)) {
        case readMsr: {
            uint16_t status = readFddMsr(fdc);
            if (status != fdcReadyForCommand && status != fdcResultsWaiting)
                broken("FDDMSR reads neither 0200 nor 0300");
            break;
        }
        case readDr:
            (void)readFddDr(fdc);
            break;
        case writeDr:
            (void)writeFddDr(fdc, in.word());
            checkWrite(fdc);
            break;
        case readCr:
            if (readFddCr(fdc) != 0)
                broken("FDDCR reads non-zero");
            break;
        case writeCr:
            // Mostly the two values that matter, sometimes any value.
            writeFddCr(fdc, (op & 010) ? fdcResetValue : in.word());
            break;
        case readBr:
            (void)readFddBr(fdc);
            break;
        case readBcr:
            if (readFddBcr(fdc) != fddBcrReadValue)
                broken("FDDBCR reads other than 0101");
            break;
        case writeBcr: {
            uint16_t value = in.word();
            if (writeFddBcr(fdc, value) != (value == fddBcrRequestValue))
                broken("FDDBCR request not exactly for 020");
            break;
        }
        }
        if (op & 0200)
            resetFloppy(fdc);
    }
    for (int d = 0; d < 2; ++d)
        if (!written[d] && std::memcmp(&fdc.diskImages[d], &pristine->diskImages[d], diskImageSize) != 0)
            broken("an image that took no write changed");
    written[0] = written[1] = false;
    return 0;
}
