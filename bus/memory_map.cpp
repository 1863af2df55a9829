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

#include "machine/machine.h"

namespace korvalith {

namespace {

constexpr char warning00[] = "WARNING 00!!! at 0x%04X\n";
constexpr char warning01[] = "WARNING 01!!! at 0x%04X\n";
constexpr char warning02[] = "WARNING 02!!! at 0x%04X\n";
constexpr char warning03[] = "WARNING 03!!! at 0x%04X\n";
constexpr char warning04[] = "WARNING 04!!! at 0x%04X\n";
constexpr char warning05[] = "WARNING 05!!! at 0x%04X\n";
constexpr char warning06[] = "WARNING 06!!! at 0x%04X\n";
constexpr char warning08[] = "WARNING 08!!! at 0x%04X\n";
constexpr char warning09[] = "WARNING 09!!! at 0x%04X\n";
constexpr char warning10b[] = "WARNING 10b!!! at 0x%04X\n";
constexpr char warning11[] = "WARNING 11!!! at 0x%04X\n";
constexpr char warning12[] = "WARNING 12!!! at 0x%04X\n";
constexpr char warning13[] = "WARNING 13!!! at 0x%04X\n";
constexpr char warning020[] = "WARNING 020!!! Write to the ROM!\n";
constexpr char warning021[] = "WARNING 021!!! Write to the ROM!\n";
constexpr char warning022[] = "WARNING 022!!! Write to the ROM!\n";
constexpr char warning023[] = "WARNING 023!!! Write to the ROM!\n";
constexpr char warningHaltHiPage[] = "*** WARNING HALT HI PAGE! ***\n";

uint8_t* blockBytes(Machine& m) { return reinterpret_cast<uint8_t*>(m.memory.get()); }

// Block offset of bus address a (below 0160000) through a page table.
uint32_t mapped(const PagePointer* pages, uint16_t a) { return static_cast<uint32_t>(pageTableOffset(pages, a)); }

uint16_t loadWord(const uint8_t* bytes, uint32_t offset) { return blockWord(bytes + offset); }

void storeWord(uint8_t* bytes, uint32_t offset, uint16_t value) { putBlockWord(bytes + offset, value); }

uint16_t mapWord(Machine& m, uint16_t a) { return loadWord(blockBytes(m), mapped(currentPageTable(m), a & 0177776)); }

void warn(Machine& m, const char* text) { m.console.print(text, static_cast<unsigned>(m.cpu.pc())); }

// Read the word at pc ahead, or warn when pc has left memory.
void readAhead(Machine& m, const char* warning) {
    uint16_t pc = m.cpu.pc();
    if (pc < ioPageStart)
        m.cpu.prefetchWord = mapWord(m, pc);
    else
        warn(m, warning);
}

// The HI-page event, raised after the access's warnings are printed.
// `nestedWarning` may be null for the accesses that have none.
void hiPageEvent(Machine& m, uint16_t a, bool write, const char* nestedWarning) {
    if (m.cpu.inHaltMode())
        m.console.write(warningHaltHiPage);
    if (nestedWarning && m.registers.haltMmu[0] != 0)
        warn(m, nestedWarning);
    m.ppi.PPIB &= static_cast<uint16_t>(~(write ? ppibHiPageWrite : ppibHiPageRead));
    m.interrupts.eventFlags |= eventHiPage;
    m.registers.haltMmu[0] = a & 0177776;
}

uint16_t hiPageWord(Machine& m, uint16_t a) { return loadWord(m.memory->ram, a & 07776); }

// An odd prefetchAddress marks the prefetch as no longer valid, so it never
// hits: a word read at that odd address means the word below it, not the
// stale prefetched one.
bool prefetchHit(const Cpu& cpu) { return cpu.address == cpu.prefetchAddress && (cpu.prefetchAddress & 1) == 0; }

// A word store ignores bit 0 of its address, so a store through the odd
// address of the prefetched word changes that word too.
void invalidatePrefetchAt(Cpu& cpu) {
    if ((cpu.address & 0177776) == cpu.prefetchAddress)
        cpu.prefetchAddress = static_cast<uint16_t>(cpu.prefetchAddress - 1);
}

// A memory word read through the mode's map, the I/O page or the HI page.
uint16_t decodeWordRead(Machine& m, const char* hiPageWarning) {
    uint16_t a = m.cpu.address;
    if (a < ioPageStart)
        return mapWord(m, a);
    if (a < hiPageStart)
        return m.io->read[ioPageIndex(a)](m);
    hiPageEvent(m, a, false, hiPageWarning);
    return hiPageWord(m, a);
}

uint8_t decodeByteRead(Machine& m, const char* hiPageWarning) {
    uint16_t a = m.cpu.address;
    if (a < ioPageStart)
        return blockBytes(m)[mapped(currentPageTable(m), a)];
    if (a < hiPageStart)
        return static_cast<uint8_t>(m.io->read[ioPageIndex(a)](m));
    hiPageEvent(m, a, false, hiPageWarning);
    return m.memory->ram[a & 07777];
}

void setLowByte(Cpu& cpu, uint8_t value) { cpu.dataIn = static_cast<uint16_t>((cpu.dataIn & 0177400) | value); }

// A store below 0160000 in HALT mode; HALT pages 0 and 1 are the ROM image,
// which keeps the write until the program restarts.
void haltWordStore(Machine& m, uint16_t a, uint16_t value, const char* romWarning) {
    if (a < romWriteLimit)
        m.console.write(romWarning);
    storeWord(blockBytes(m), mapped(m.map.haltPages, a & 0177776), value);
}

void haltByteStore(Machine& m, uint16_t a, uint8_t value, const char* romWarning) {
    if (a < romWriteLimit)
        m.console.write(romWarning);
    blockBytes(m)[mapped(m.map.haltPages, a)] = value;
}

void userWordStore(Machine& m, uint16_t a, uint16_t value, bool merge) {
    uint32_t offset = mapped(m.map.userPages, a & 0177776);
    if (merge)
        value = planeMerge(loadWord(blockBytes(m), offset), value, m.map.planeModes[a >> 13], false);
    storeWord(blockBytes(m), offset, value);
}

void userByteStore(Machine& m, uint16_t a, uint8_t value, bool merge) {
    uint8_t* byte = &blockBytes(m)[mapped(m.map.userPages, a)];
    if (merge)
        value = static_cast<uint8_t>(planeMerge(*byte, value, m.map.planeModes[a >> 13], true));
    *byte = value;
}

} // namespace

void initialisePageTables(MemoryMap& map) {
    for (unsigned page = 0; page < 8; ++page) {
        map.haltPages[page] = pagePointerForFrame(0, page);
        map.userPages[page] = pagePointerForFrame(0, page);
        map.planeModes[page] = 0;
    }
    map.haltPages[0] = static_cast<PagePointer>(romOffset);
    map.haltPages[1] = static_cast<PagePointer>(romOffset); // 020000-037777 is ROM 020000-037777
}

const PagePointer* currentPageTable(const Machine& m) { return modePageTable(m.map, m.cpu.inHaltMode()); }

uint8_t peekBlockByte(const Machine& m, int64_t offset) {
    if (offset < 0 || offset >= int64_t(sizeof(MemoryBlock)))
        return 0;
    return reinterpret_cast<const uint8_t*>(m.memory.get())[offset];
}

uint16_t peekBlockWord(const Machine& m, int64_t offset) {
    return static_cast<uint16_t>(peekBlockByte(m, offset) | peekBlockByte(m, offset + 1) << 8);
}

std::optional<uint8_t> peekByte(const Machine& m, uint16_t a, bool halt) {
    if (a < ioPageStart)
        return peekBlockByte(m, pageTableOffset(modePageTable(m.map, halt), a));
    if (a < hiPageStart)
        return std::nullopt;
    return m.memory->ram[a & 07777];
}

std::optional<uint16_t> peekWord(const Machine& m, uint16_t a, bool halt) {
    const uint16_t even = a & 0177776;
    const std::optional<uint8_t> low = peekByte(m, even, halt);
    const std::optional<uint8_t> high = peekByte(m, uint16_t(even + 1), halt);
    if (!low || !high)
        return std::nullopt;
    return static_cast<uint16_t>(*low | *high << 8);
}

PagePointer pagePointerForFrame(uint32_t frame, unsigned page) {
    return static_cast<PagePointer>(frame * 010000) - static_cast<PagePointer>(page * 020000);
}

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

void fetchSlot(Cpu& cpu) {
    Machine& m = machineOf(cpu);
    cpu.pc() = static_cast<uint16_t>(cpu.pc() + 2);
    cpu.ir = cpu.prefetchWord;
    cpu.prefetchAddress = cpu.pc();
    readAhead(m, warning00);
}

void prefetchSlot(Cpu& cpu) {
    readAhead(machineOf(cpu), warning01);
    cpu.prefetchAddress = cpu.pc();
}

void readWordSlot(Cpu& cpu) {
    Machine& m = machineOf(cpu);
    if (prefetchHit(cpu)) {
        cpu.dataIn = cpu.prefetchWord;
        cpu.prefetchAddress = cpu.pc();
        readAhead(m, warning02);
        cpu.budget -= cpu.costShort;
        return;
    }
    cpu.dataIn = decodeWordRead(m, warning03);
}

void writeWordSlot(Cpu& cpu) {
    Machine& m = machineOf(cpu);
    invalidatePrefetchAt(cpu);
    uint16_t a = cpu.address;
    if (a < ioPageStart) {
        if (cpu.inHaltMode())
            haltWordStore(m, a, cpu.dataOut, warning020);
        else
            userWordStore(m, a, cpu.dataOut, true);
    } else if (a < hiPageStart) {
        m.io->writeWord[ioPageIndex(a)](m, cpu.dataOut);
    } else {
        storeWord(m.memory->ram, a & 07776, cpu.dataOut);
        hiPageEvent(m, a, true, warning10b);
    }
}

void rmwWordSlot(Cpu& cpu) {
    Machine& m = machineOf(cpu);
    // The write half goes in first, so that a read handler that aborts the
    // instruction into the bus-error trap keeps its step.
    cpu.busOp = rmwWordWriteBack;
    cpu.nextStep = cpu.afterReadStep;
    cpu.dataIn = decodeWordRead(m, warning09);
}

void rmwWordWriteBack(Cpu& cpu) {
    Machine& m = machineOf(cpu);
    invalidatePrefetchAt(cpu);
    uint16_t a = cpu.address;
    if (a < ioPageStart) {
        if (cpu.inHaltMode())
            haltWordStore(m, a, cpu.dataIn, warning021);
        else
            userWordStore(m, a, cpu.dataIn, false);
    } else if (a < hiPageStart) {
        m.io->writeWord[ioPageIndex(a)](m, cpu.dataIn);
    } else {
        storeWord(m.memory->ram, a & 07776, cpu.dataIn);
        hiPageEvent(m, a, true, nullptr);
    }
}

void readByteSlot(Cpu& cpu) {
    Machine& m = machineOf(cpu);
    if (prefetchHit(cpu)) {
        cpu.dataIn = cpu.prefetchWord;
        cpu.prefetchAddress = cpu.pc();
        readAhead(m, warning11);
        cpu.budget -= cpu.costShort;
        return;
    }
    setLowByte(cpu, decodeByteRead(m, warning12));
}

void writeByteSlot(Cpu& cpu) {
    Machine& m = machineOf(cpu);
    uint16_t a = cpu.address;
    uint8_t value = static_cast<uint8_t>(cpu.dataOut);
    if (a < ioPageStart) {
        if (cpu.inHaltMode())
            haltByteStore(m, a, value, warning022);
        else
            userByteStore(m, a, value, false);
    } else if (a < hiPageStart) {
        m.io->writeByte[ioPageIndex(a)](m, value);
    } else {
        m.memory->ram[a & 07777] = value;
        hiPageEvent(m, a, true, nullptr);
    }
}

void rmwByteSlot(Cpu& cpu) {
    Machine& m = machineOf(cpu);
    cpu.busOp = rmwByteWriteBack;
    cpu.nextStep = cpu.afterReadStep;
    setLowByte(cpu, decodeByteRead(m, warning13));
}

void rmwByteWriteBack(Cpu& cpu) {
    Machine& m = machineOf(cpu);
    uint16_t a = cpu.address;
    uint8_t value = static_cast<uint8_t>(cpu.dataIn);
    if (a < ioPageStart) {
        if (cpu.inHaltMode())
            haltByteStore(m, a, value, warning023);
        else
            userByteStore(m, a, value, true);
    } else if (a < hiPageStart) {
        m.io->writeByte[ioPageIndex(a)](m, value);
    } else {
        m.memory->ram[a & 07777] = value;
        hiPageEvent(m, a, true, nullptr);
    }
}

void readWordUserSlot(Cpu& cpu) {
    Machine& m = machineOf(cpu);
    if (prefetchHit(cpu)) {
        cpu.dataIn = cpu.prefetchWord;
        cpu.prefetchAddress = cpu.pc();
        warn(m, cpu.pc() < ioPageStart ? warning05 : warning04);
        cpu.budget -= cpu.costAdjust;
        return;
    }
    uint16_t a = cpu.address;
    if (a < ioPageStart)
        cpu.dataIn = loadWord(blockBytes(m), mapped(m.map.userPages, a & 0177776));
    else
        warn(m, warning06);
}

void writeWordUserSlot(Cpu& cpu) {
    Machine& m = machineOf(cpu);
    uint16_t a = cpu.address;
    if (a < ioPageStart)
        storeWord(blockBytes(m), mapped(m.map.userPages, a & 0177776), cpu.dataOut);
    else
        warn(m, warning08);
}

} // namespace korvalith
