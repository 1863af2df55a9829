/*
 * Builds full-size disk images in memory, either from a boot program or from plain data. A boot
 * program has to go through checkBootProgram first, since bootHeader and systemDiskImage copy and
 * narrow its values without checking. The image then holds the header at offset 0, the program at
 * offset 512 and zeros elsewhere. No state is kept between calls, and a refusal is reported only
 * as the returned text.
 */
#include "firmware/demo_disk.h"

#include <algorithm>
#include <cstring>

namespace korvalith {

uint16_t bootChecksum(const std::vector<uint8_t>& bytes) {
    uint16_t sum = 0;
    // Low byte first: the bytes 1, 2, 3 give 0x0201 + 0x0003 = 0x0204. Carries out of bit 15 are
    // dropped.
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint16_t word = bytes[i];
        if (i + 1 < bytes.size())
            word |= uint16_t(bytes[i + 1] << 8);
        sum = uint16_t(sum + word);
    }
    return sum;
}

std::string checkBootProgram(const BootProgram& program) {
    const size_t length = program.bytes.size();
    const uint32_t load = program.loadAddress;
    const uint32_t start = program.startAddress;
    if (length == 0)
        return "the program is empty";
    if (load & 1)
        return "the load address is odd";
    if (load < bootLowestLoad)
        return "the load address is below 001000";
    // The sum is wider than 16 bits, so it cannot wrap. A load at 0157000 with 01000 bytes ends
    // exactly at 0160000 and passes.
    if (load + length > bootAddressLimit)
        return "the program runs into the I/O page";
    if (start & 1)
        return "the start address is odd";
    if (start < load || start >= load + length)
        return "the start address is outside the program";
    if (length > demoDiskBytes - demoSectorBytes)
        return "the program does not fit on a disk";
    return "";
}

std::vector<uint8_t> bootHeader(const BootProgram& program) {
    std::vector<uint8_t> header(16, 0);
    std::memcpy(header.data(), bootSignature, 8);
    auto putWord = [&](size_t at, uint16_t value) {
        header[at] = uint8_t(value);
        header[at + 1] = uint8_t(value >> 8);
    };
    putWord(010, program.loadAddress);
    // The cast loses nothing for a checked program, whose length is below 0160000.
    putWord(012, uint16_t(program.bytes.size()));
    putWord(014, program.startAddress);
    putWord(016, bootChecksum(program.bytes));
    return header;
}

std::vector<uint8_t> systemDiskImage(const BootProgram& program) {
    std::vector<uint8_t> image(demoDiskBytes, 0);
    std::vector<uint8_t> header = bootHeader(program);
    std::copy(header.begin(), header.end(), image.begin());
    std::copy(program.bytes.begin(), program.bytes.end(), image.begin() + demoSectorBytes);
    return image;
}

std::vector<uint8_t> dataDiskImage(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> image(demoDiskBytes, 0);
    // The smaller size bounds the copy, so neither a short source nor the image is overrun.
    std::copy_n(data.begin(), std::min(data.size(), demoDiskBytes), image.begin());
    return image;
}

} // namespace korvalith
