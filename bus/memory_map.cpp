// The PK-11/16 bus slots.
//
// Every data access decodes its 16-bit address into three regions:
//   A <  0160000  memory through the page table of the mode (PSW bit 8), or
//                 always `userPages` for the USER slots (urd, uwr)
//   A <  0170000  the I/O page handler of byte address A & 07777
//   A >= 0170000  RAM at A & 07777 (words at A & 07776), plus the HI-page
//                 event: PPIB bit 0 (read) or 1 (write) cleared, eventFlags
//                 bit 5 set, haltMmu[0] latches A & 0177776
// The warnings always show pc, never the bus address.
#include "bus/memory_map.h"

#include <cstdio>

#include "bus/board.h"
#include "cpu/prefetch_rules.h"

namespace korvalith {

namespace {

// The warnings, each named for what it warns of; its text keeps the number
// the machine's own messages give it.
constexpr char fetchAheadOutsideMemory[] = "WARNING 00!!! at 0x%04X\n";
constexpr char prefetchOutsideMemory[] = "WARNING 01!!! at 0x%04X\n";
constexpr char wordHitAheadOutsideMemory[] = "WARNING 02!!! at 0x%04X\n";
constexpr char nestedHiPageWordRead[] = "WARNING 03!!! at 0x%04X\n";
constexpr char urdHitsPrefetchOutsideMemory[] = "WARNING 04!!! at 0x%04X\n";
constexpr char urdHitsPrefetch[] = "WARNING 05!!! at 0x%04X\n";
constexpr char urdOutsideMemory[] = "WARNING 06!!! at 0x%04X\n";
constexpr char uwrOutsideMemory[] = "WARNING 08!!! at 0x%04X\n";
constexpr char nestedHiPageWordModify[] = "WARNING 09!!! at 0x%04X\n";
constexpr char nestedHiPageWordWrite[] = "WARNING 10b!!! at 0x%04X\n";
constexpr char byteHitAheadOutsideMemory[] = "WARNING 11!!! at 0x%04X\n";
constexpr char nestedHiPageByteRead[] = "WARNING 12!!! at 0x%04X\n";
constexpr char nestedHiPageByteModify[] = "WARNING 13!!! at 0x%04X\n";
constexpr char romWordWrite[] = "WARNING 020!!! Write to the ROM!\n";
constexpr char romWordWriteBack[] = "WARNING 021!!! Write to the ROM!\n";
constexpr char romByteWrite[] = "WARNING 022!!! Write to the ROM!\n";
constexpr char romByteWriteBack[] = "WARNING 023!!! Write to the ROM!\n";
constexpr char warningHaltHiPage[] = "*** WARNING HALT HI PAGE! ***\n";

uint8_t* blockBytes(Board& b) { return reinterpret_cast<uint8_t*>(b.memory.get()); }

// Block offset of bus address a (below 0160000) through a page table.
uint32_t mapped(const PagePointer* pages, uint16_t a) { return static_cast<uint32_t>(pageTableOffset(pages, a)); }

uint16_t loadWord(const uint8_t* bytes, uint32_t offset) { return blockWord(bytes + offset); }

void storeWord(uint8_t* bytes, uint32_t offset, uint16_t value) { putBlockWord(bytes + offset, value); }

uint16_t mapWord(Board& b, uint16_t a) { return loadWord(blockBytes(b), mapped(currentPageTable(b), a & 0177776)); }

void warn(Board& b, const char* text) { b.console.print(text, static_cast<unsigned>(b.cpu.pc())); }

// Read the word at pc ahead, or warn when pc has left memory.
void readAhead(Board& b, const char* warning) {
    // Outside memory prefetchWord keeps its old value: no I/O handler runs and no HI-page event is
    // raised, there is just the warning.
    uint16_t pc = b.cpu.pc();
    if (pc < ioPageStart)
        b.cpu.prefetchWord = mapWord(b, pc);
    else
        warn(b, warning);
}

// The HI-page event, raised after the access's warnings are printed.
// `nestedWarning` may be null for the accesses that have none.
void hiPageEvent(Board& b, uint16_t a, bool write, const char* nestedWarning) {
    if (b.cpu.inHaltMode())
        b.console.write(warningHaltHiPage);
    // Tested before the latch is overwritten below: nonzero means an earlier access's address, or
    // a value written to the register, is still there. Reading the register does not clear it.
    if (nestedWarning && b.registers.haltMmu[0] != 0)
        warn(b, nestedWarning);
    // The indication is active low: the bit is cleared here, and a read of haltMmu[0] through the
    // I/O page sets both bits again.
    b.ppi.PPIB &= static_cast<uint16_t>(~(write ? ppibHiPageWrite : ppibHiPageRead));
    b.interrupts.eventFlags |= eventHiPage;
    b.registers.haltMmu[0] = a & 0177776;
}

uint16_t hiPageWord(Board& b, uint16_t a) { return loadWord(b.memory->ram, a & 07776); }

// A register of the I/O page; a register that does not answer ends the
// instruction in the bus-error trap.
uint16_t ioRead(Board& b, uint16_t a) {
    const IoRead read = b.io->read[ioPageIndex(a)](b, a);
    // The read-modify-write slots set nextStep before they come here, so the trap is what stays.
    // The 0 that noAnswer carries is still returned.
    if (!read.answered)
        b.cpu.nextStep = &Cpu::busErrorTrap;
    return read.value;
}

// A memory word read through the mode's map, the I/O page or the HI page.
uint16_t decodeWordRead(Board& b, const char* hiPageWarning) {
    uint16_t a = b.cpu.address;
    if (a < ioPageStart)
        return mapWord(b, a);
    if (a < hiPageStart)
        return ioRead(b, a);
    hiPageEvent(b, a, false, hiPageWarning);
    return hiPageWord(b, a);
}

uint8_t decodeByteRead(Board& b, const char* hiPageWarning) {
    uint16_t a = b.cpu.address;
    if (a < ioPageStart)
        return blockBytes(b)[mapped(currentPageTable(b), a)];
    // Byte reads share the word handlers and keep the low byte, at odd addresses too: 0161407
    // gives RTCDOW's own value, not the high half of 0161406.
    if (a < hiPageStart)
        return static_cast<uint8_t>(ioRead(b, a));
    hiPageEvent(b, a, false, hiPageWarning);
    return b.memory->ram[a & 07777];
}

// The high byte survives a byte read: dataIn 0x1234 and a value of 0xFF leave 0x12FF.
void setLowByte(Cpu& cpu, uint8_t value) { cpu.dataIn = static_cast<uint16_t>((cpu.dataIn & 0177400) | value); }

// A store below 0160000 in HALT mode; HALT pages 0 and 1 are the ROM image,
// which keeps the write until the program restarts.
void haltWordStore(Board& b, uint16_t a, uint16_t value, const char* romWarning) {
    if (a < romWriteLimit)
        b.console.write(romWarning);
    storeWord(blockBytes(b), mapped(b.map.haltPages, a & 0177776), value);
}

void haltByteStore(Board& b, uint16_t a, uint8_t value, const char* romWarning) {
    if (a < romWriteLimit)
        b.console.write(romWarning);
    blockBytes(b)[mapped(b.map.haltPages, a)] = value;
}

// `merge` is set by writeWordSlot and clear for the write-back of a read-modify-write, which
// stores its result whole.
void userWordStore(Board& b, uint16_t a, uint16_t value, bool merge) {
    uint32_t offset = mapped(b.map.userPages, a & 0177776);
    // The plane mode is that of the page the address lies in: 0100002 >> 13 is page 4.
    if (merge)
        value = planeMerge(loadWord(blockBytes(b), offset), value, b.map.planeModes[a >> 13], false);
    storeWord(blockBytes(b), offset, value);
}

// Here the write-back of a read-modify-write is the one that merges, and the plain byte store goes
// in as it is.
void userByteStore(Board& b, uint16_t a, uint8_t value, bool merge) {
    uint8_t* byte = &blockBytes(b)[mapped(b.map.userPages, a)];
    if (merge)
        value = static_cast<uint8_t>(planeMerge(*byte, value, b.map.planeModes[a >> 13], true));
    *byte = value;
}

} // namespace

void initialisePageTables(MemoryMap& map) {
    // Both modes start with each page at the block's first byte: page 2 gets -040000, so 040010
    // falls on offset 010. derivePageTables then maps the registers' pages over this.
    for (unsigned page = 0; page < 8; ++page) {
        map.haltPages[page] = pagePointerForFrame(0, page);
        map.userPages[page] = pagePointerForFrame(0, page);
        map.planeModes[page] = 0;
    }
    // The ROM pointers are not lessened by the page's own address, so page 1 continues where page
    // 0 ends. mapHaltPage leaves both alone.
    map.haltPages[0] = static_cast<PagePointer>(romOffset);
    map.haltPages[1] = static_cast<PagePointer>(romOffset); // 020000-037777 is ROM 020000-037777
}

const PagePointer* currentPageTable(const Board& b) { return modePageTable(b.map, b.cpu.inHaltMode()); }

uint8_t peekBlockByte(const Board& b, int64_t offset) {
    if (offset < 0 || offset >= int64_t(sizeof(MemoryBlock)))
        return 0;
    return reinterpret_cast<const uint8_t*>(b.memory.get())[offset];
}

// Low byte first, from odd offsets too: bytes 0x34, 0x12 give 0x1234. At the block's last byte the
// high half is 0.
uint16_t peekBlockWord(const Board& b, int64_t offset) {
    return static_cast<uint16_t>(peekBlockByte(b, offset) | peekBlockByte(b, offset + 1) << 8);
}

// Looks without disturbing the machine: the HI page is read from RAM with no event, and the I/O
// page gives nullopt because its handlers can have effects, such as the PPIB bits a read of
// haltMmu[0] sets.
std::optional<uint8_t> peekByte(const Board& b, uint16_t a, bool halt) {
    if (a < ioPageStart)
        return peekBlockByte(b, pageTableOffset(modePageTable(b.map, halt), a));
    if (a < hiPageStart)
        return std::nullopt;
    return b.memory->ram[a & 07777];
}

std::optional<uint16_t> peekWord(const Board& b, uint16_t a, bool halt) {
    const uint16_t even = a & 0177776;
    const std::optional<uint8_t> low = peekByte(b, even, halt);
    const std::optional<uint8_t> high = peekByte(b, uint16_t(even + 1), halt);
    if (!low || !high)
        return std::nullopt;
    return static_cast<uint16_t>(*low | *high << 8);
}

// A frame is 010000 bytes and a page 020000, so pages at neighbouring frames overlap by half. The
// page's own start is taken off in advance because a lookup adds the whole bus address: frame 3 in
// page 2 gives 030000 - 040000 = -010000, and 040000 then lands on 030000.
PagePointer pagePointerForFrame(uint32_t frame, unsigned page) {
    return static_cast<PagePointer>(frame * 010000) - static_cast<PagePointer>(page * 020000);
}

// The write-back halves are not set here: the read-modify-write slots put them in busOp
// themselves.
void installBusSlots(Cpu& cpu) {
    cpu.slots.fetch = fetchSlot;
    cpu.slots.prefetch = prefetchSlot;
    cpu.slots.readWord = readWordSlot;
    cpu.slots.readWordSource = readWordSlot;
    cpu.slots.readWordMove = readWordSlot;
    cpu.slots.writeWord = writeWordSlot;
    cpu.slots.rmwWord = rmwWordSlot;
    cpu.slots.readByte = readByteSlot;
    cpu.slots.readByteSource = readByteSlot;
    cpu.slots.rmwByte = rmwByteSlot;
    cpu.slots.readWordUser = readWordUserSlot;
    cpu.slots.writeWordUser = writeWordUserSlot;
}

// On entry prefetchWord belongs to the pc: with pc 01000 it becomes ir, pc moves to 01002 and the
// word there is read ahead. ir has to be taken before readAhead replaces prefetchWord.
void fetchSlot(Cpu& cpu) {
    Board& b = boardOf(cpu);
    cpu.pc() = static_cast<uint16_t>(cpu.pc() + 2);
    cpu.ir = cpu.prefetchWord;
    cpu.prefetchAddress = cpu.pc();
    readAhead(b, fetchAheadOutsideMemory);
}

void prefetchSlot(Cpu& cpu) {
    readAhead(boardOf(cpu), prefetchOutsideMemory);
    cpu.prefetchAddress = cpu.pc();
}

void readWordSlot(Cpu& cpu) {
    Board& b = boardOf(cpu);
    // A hit is tested before the regions, so it passes by the page tables, the I/O handlers and
    // the HI-page event. The lambda carries this slot's own warning for the read ahead.
    if (prefetchHit(cpu.address, cpu.prefetchAddress)) {
        takePrefetch(cpu.dataIn, cpu.prefetchWord, cpu.prefetchAddress, cpu.pc(), cpu.budget, cpu.costShort,
                     [&] { readAhead(b, wordHitAheadOutsideMemory); });
        return;
    }
    cpu.dataIn = decodeWordRead(b, nestedHiPageWordRead);
}

void writeWordSlot(Cpu& cpu) {
    Board& b = boardOf(cpu);
    // Comes before the region is decoded, so it applies to I/O and HI-page stores as well. The
    // byte stores make no such call.
    cpu.prefetchAddress = prefetchAfterWordStore(cpu.address, cpu.prefetchAddress);
    uint16_t a = cpu.address;
    if (a < ioPageStart) {
        if (cpu.inHaltMode())
            haltWordStore(b, a, cpu.dataOut, romWordWrite);
        else
            userWordStore(b, a, cpu.dataOut, true);
    } else if (a < hiPageStart) {
        b.io->writeWord[ioPageIndex(a)](b, a, cpu.dataOut);
    } else {
        storeWord(b.memory->ram, a & 07776, cpu.dataOut);
        hiPageEvent(b, a, true, nestedHiPageWordWrite);
    }
}

// Unlike readWordSlot this has no prefetch test, so the operand comes from the region itself.
void rmwWordSlot(Cpu& cpu) {
    Board& b = boardOf(cpu);
    // The write half goes in first, so that a read handler that aborts the
    // instruction into the bus-error trap keeps its step.
    cpu.busOp = rmwWordWriteBack;
    cpu.nextStep = cpu.afterReadStep;
    cpu.dataIn = decodeWordRead(b, nestedHiPageWordModify);
}

// Stores dataIn, not dataOut, and decodes cpu.address again, so the address has to stay unchanged
// since the read half.
void rmwWordWriteBack(Cpu& cpu) {
    Board& b = boardOf(cpu);
    cpu.prefetchAddress = prefetchAfterWordStore(cpu.address, cpu.prefetchAddress);
    uint16_t a = cpu.address;
    if (a < ioPageStart) {
        if (cpu.inHaltMode())
            haltWordStore(b, a, cpu.dataIn, romWordWriteBack);
        else
            userWordStore(b, a, cpu.dataIn, false);
    } else if (a < hiPageStart) {
        b.io->writeWord[ioPageIndex(a)](b, a, cpu.dataIn);
    } else {
        storeWord(b.memory->ram, a & 07776, cpu.dataIn);
        // No nested warning: the read half has just latched a nonzero address, so the test would
        // succeed on its account. The pair leaves both PPIB bits cleared, 0 by the read and 1 by
        // the write.
        hiPageEvent(b, a, true, nullptr);
    }
}

void readByteSlot(Cpu& cpu) {
    Board& b = boardOf(cpu);
    if (prefetchHit(cpu.address, cpu.prefetchAddress)) {
        takePrefetch(cpu.dataIn, cpu.prefetchWord, cpu.prefetchAddress, cpu.pc(), cpu.budget, cpu.costShort,
                     [&] { readAhead(b, byteHitAheadOutsideMemory); });
        return;
    }
    setLowByte(cpu, decodeByteRead(b, nestedHiPageByteRead));
}

void writeByteSlot(Cpu& cpu) {
    Board& b = boardOf(cpu);
    uint16_t a = cpu.address;
    uint8_t value = static_cast<uint8_t>(cpu.dataOut);
    if (a < ioPageStart) {
        if (cpu.inHaltMode())
            haltByteStore(b, a, value, romByteWrite);
        else
            userByteStore(b, a, value, false);
    } else if (a < hiPageStart) {
        // An even address runs the word handler with the byte; an odd one warns through
        // defaultWrite, RTCB aside.
        b.io->writeByte[ioPageIndex(a)](b, a, value);
    } else {
        b.memory->ram[a & 07777] = value;
        hiPageEvent(b, a, true, nullptr);
    }
}

void rmwByteSlot(Cpu& cpu) {
    Board& b = boardOf(cpu);
    cpu.busOp = rmwByteWriteBack;
    // Has to be in place before the read, which may replace it with busErrorTrap.
    cpu.nextStep = cpu.afterReadStep;
    setLowByte(cpu, decodeByteRead(b, nestedHiPageByteModify));
}

void rmwByteWriteBack(Cpu& cpu) {
    Board& b = boardOf(cpu);
    uint16_t a = cpu.address;
    uint8_t value = static_cast<uint8_t>(cpu.dataIn);
    if (a < ioPageStart) {
        if (cpu.inHaltMode())
            haltByteStore(b, a, value, romByteWriteBack);
        else
            userByteStore(b, a, value, true);
    } else if (a < hiPageStart) {
        b.io->writeByte[ioPageIndex(a)](b, a, value);
    } else {
        b.memory->ram[a & 07777] = value;
        hiPageEvent(b, a, true, nullptr);
    }
}

void readWordUserSlot(Cpu& cpu) {
    Board& b = boardOf(cpu);
    // The hit does not read ahead as the other read slots do: prefetchWord stays, prefetchAddress
    // moves to pc, and a warning is printed wherever pc is.
    if (prefetchHit(cpu.address, cpu.prefetchAddress)) {
        cpu.dataIn = cpu.prefetchWord;
        cpu.prefetchAddress = cpu.pc();
        warn(b, cpu.pc() < ioPageStart ? urdHitsPrefetch : urdHitsPrefetchOutsideMemory);
        cpu.budget -= cpu.costAdjust;
        return;
    }
    uint16_t a = cpu.address;
    // USER pages serve whatever the mode. From 0160000 up dataIn keeps its old value, and neither
    // an I/O handler nor the HI page is reached.
    if (a < ioPageStart)
        cpu.dataIn = loadWord(blockBytes(b), mapped(b.map.userPages, a & 0177776));
    else
        warn(b, urdOutsideMemory);
}

void writeWordUserSlot(Cpu& cpu) {
    Board& b = boardOf(cpu);
    uint16_t a = cpu.address;
    // The word goes in without a plane merge, and prefetchAddress is left alone. From 0160000 up
    // nothing is stored.
    if (a < ioPageStart)
        storeWord(blockBytes(b), mapped(b.map.userPages, a & 0177776), cpu.dataOut);
    else
        warn(b, uwrOutsideMemory);
}

} // namespace korvalith
