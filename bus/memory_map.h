// The PK-11/16 memory map and its bus slots.
//
// Bus address space (16-bit byte addresses, the same in both processor modes):
//
//   0-0157777        memory, pages 0-6 of 8 KB, through `haltPages` in HALT
//                    mode (PSW bit 8 set) or `userPages` in USER mode
//   0160000-0167777  the I/O page: register handlers, indexed by address & 07777
//   0170000-0177777  the HI page: RAM bytes 0-07777 in both modes; every access
//                    raises the HI-page event that calls the HALT-mode firmware
//
// Memory is one block: 4 MB of RAM, 8 KB of zeros that a page at the last RAM
// frame runs into, then the 16 KB ROM. The video generator reads the block as
// one byte array, so it has no gaps.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

namespace korvalith {

class Cpu;
struct Board;

constexpr uint32_t ramBytes = 4194304;
constexpr uint32_t romPadBytes = 8192;
constexpr uint32_t romBytes = 16384;

struct MemoryBlock {
    uint8_t ram[ramBytes];       // physical addresses 0-017777777
    uint8_t romPad[romPadBytes]; // zeros
    uint8_t rom[romBytes];       // "PK11.rom"
};
static_assert(sizeof(MemoryBlock) == 4218880, "the memory block must be one gapless array");

constexpr uint32_t romPadOffset = ramBytes;
constexpr uint32_t romOffset = ramBytes + romPadBytes;

// A page pointer is biased: the byte for bus address A of page p lies at
// block offset pointer + A, so a page whose frame starts at physical F holds
// F - p * 020000. Held as an offset into the block rather than a raw pointer,
// so that the bias never forms a pointer outside the block.
using PagePointer = int32_t;

constexpr uint16_t ioPageStart = 0160000;
constexpr uint16_t hiPageStart = 0170000;
constexpr uint16_t romWriteLimit = 040000; // HALT pages 0 and 1 are the ROM

struct MemoryMap {
    PagePointer haltPages[8] = {};
    PagePointer userPages[8] = {};
    uint8_t planeModes[8] = {}; // per USER page: 0 plain, 1 2-bit fields, 2 nibbles
};

// The start-up map: HALT pages 0 and 1 show the ROM for good, every other
// page of both modes shows physical 0-017777.
void initialisePageTables(MemoryMap& map);

// The biased pointer of a page whose 4 KB frame number is `frame` (0-1023).
PagePointer pagePointerForFrame(uint32_t frame, unsigned page);

// Stores V over the old value M of a USER page in plane mode `mode`: a zero
// 2-bit field (mode 1) or nibble (mode 2) of V keeps M's bits there.
// Inline: the fused path stores through it without a call.
inline uint16_t planeMerge(uint16_t oldValue, uint16_t value, unsigned mode, bool byteStore) {
    uint16_t fieldBits;
    if (mode == 1) {
        uint16_t nonZero = (value | (value >> 1)) & 0x5555;
        fieldBits = static_cast<uint16_t>(nonZero | (nonZero << 1));
    } else if (mode == 2) {
        uint16_t nonZero = (value | (value >> 1) | (value >> 2) | (value >> 3)) & 0x1111;
        fieldBits = static_cast<uint16_t>(nonZero * 0xF);
    } else {
        return value;
    }
    uint16_t keep = static_cast<uint16_t>(~fieldBits & (byteStore ? 0xFF : 0xFFFF));
    return static_cast<uint16_t>((oldValue & keep) | value);
}

// The memory block holds the machine's words low byte first: on a
// little-endian host one 16-bit move.
inline uint16_t blockWord(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint16_t value;
        std::memcpy(&value, p, 2);
        return value;
    } else {
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
}

inline void putBlockWord(uint8_t* p, uint16_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, 2);
    } else {
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
    }
}

// The block offset that bus address `a` maps to through a page table: for
// every address, the top 8 KB through page 7's entry. The slots take the
// I/O and HI pages apart before they use it.
inline int64_t pageTableOffset(const PagePointer* pages, uint16_t a) { return int64_t(pages[a >> 13]) + a; }

// The table of a mode: `haltPages` when `haltMode`, else `userPages`.
inline const PagePointer* modePageTable(const MemoryMap& map, bool haltMode) {
    return haltMode ? map.haltPages : map.userPages;
}

// The table of the mode the processor is in now (PSW bit 8).
const PagePointer* currentPageTable(const Board& board);

// --- Looking without touching, for the monitor and the debugger -----------
// What a data read at bus address `a` in a mode would give, without its
// side effects (no HI-page event, no prefetch, no warning): memory through
// the mode's page table, or the HI page's RAM. The I/O page has no such
// value: its registers answer only to real reads.
std::optional<uint8_t> peekByte(const Board& board, uint16_t a, bool haltMode);
std::optional<uint16_t> peekWord(const Board& board, uint16_t a, bool haltMode);
// The byte of the block at a page-table offset, 0 outside the block; the
// little-endian word at `offset` and the byte after it.
uint8_t peekBlockByte(const Board& board, int64_t offset);
uint16_t peekBlockWord(const Board& board, int64_t offset);

// Puts the twelve PK-11/16 slots into the processor's slot table.
void installBusSlots(Cpu& cpu);

// The slots themselves, for tests and for the frame loop's checks.
void fetchSlot(Cpu& cpu);
void prefetchSlot(Cpu& cpu);
void readWordSlot(Cpu& cpu);
void writeWordSlot(Cpu& cpu);
void rmwWordSlot(Cpu& cpu);
void rmwWordWriteBack(Cpu& cpu);
void readByteSlot(Cpu& cpu);
void writeByteSlot(Cpu& cpu);
void rmwByteSlot(Cpu& cpu);
void rmwByteWriteBack(Cpu& cpu);
void readWordUserSlot(Cpu& cpu);
void writeWordUserSlot(Cpu& cpu);

} // namespace korvalith
