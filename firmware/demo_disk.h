// The demo disks: raw 819,200-byte images (80 tracks, 2 heads, 10 sectors
// of 512 bytes, in image order). A system disk carries the demo boot
// header in its first sector and the program from the second sector on;
// the demo firmware checks the header exactly as `checkBootProgram` does.
//
// Boot header (first 16 bytes of sector 1, words little-endian):
//   0-7  "KORVDEMO"
//   010  load address in USER space    012  length in bytes
//   014  start address                 016  16-bit sum of the program's words
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvalith {

constexpr size_t demoDiskBytes = 819200;
constexpr size_t demoSectorBytes = 512;
constexpr char bootSignature[] = "KORVDEMO"; // 8 bytes, no terminator on disk
constexpr uint16_t bootLowestLoad = 01000;
constexpr uint16_t bootAddressLimit = 0160000; // the I/O page starts here

struct BootProgram {
    std::vector<uint8_t> bytes;
    uint16_t loadAddress = 0;
    uint16_t startAddress = 0;
};

// The sum of the program's words, a missing last byte counted as 0.
uint16_t bootChecksum(const std::vector<uint8_t>& bytes);

// Empty when the firmware would boot the program; otherwise why not.
std::string checkBootProgram(const BootProgram& program);

// The 16 header bytes. The program must pass `checkBootProgram`.
std::vector<uint8_t> bootHeader(const BootProgram& program);

// A system disk: the header in sector 1, the program from sector 2 on.
std::vector<uint8_t> systemDiskImage(const BootProgram& program);

// A data disk: `data` from the first byte on, the rest zero. Data longer
// than a disk is cut at its end.
std::vector<uint8_t> dataDiskImage(const std::vector<uint8_t>& data);

} // namespace korvalith
