// The I/O page's handler tables and the system registers that live there.
//
//   0160000          read: bus-error trap through 4 (nothing answers there)
//   0161000-0161002  interrupt controller (interrupts.cpp)
//   0161010-0161016  sound counter (sound_counter.cpp)
//   0161030-0161036  PPI (ppi.cpp)
//   0161040-0161076  floppy controller (floppy.cpp), console port, keyboard
//                    matrix (keyboard.cpp)
//   0161200-0161216  HALT MMU 0-7 (0 doubles as the HI-page latch)
//   0161220-0161236  USER MMU 0-7
//   0161400-0161415  real-time clock
// Everything else answers with the default handlers and their messages.
// `registerMap` below is the one list of every register and its handlers.
#include "bus/io_page.h"

#include <cstdio>

#include "machine/machine.h"

namespace korvalith {

namespace {

constexpr char defaultReadText[] = "Read word from unrealized CPU register 0x%X (*) from location PC=0x%X\n";
constexpr char defaultWriteText[] = "Write word 0x%04X to unrealized CPU register 0x%X from location PC = 0x%X\n";
constexpr char nonExistentReadText[] = "Read word from non-existent CPU register 0x%X from location PC = 0x%X\n";

uint16_t readZero(Machine&) { return 0; }
uint16_t readOne(Machine&) { return 1; }
void ignoreWrite(Machine&, uint16_t) {}

uint16_t readNonExistent(Machine& m) {
    m.console.print(nonExistentReadText, static_cast<unsigned>(m.cpu.address), static_cast<unsigned>(m.cpu.pc()));
    m.cpu.nextStep = &Cpu::busErrorTrap;
    return 0;
}

void writeConsole(Machine& m, uint16_t value) { m.console.write(static_cast<char>(value & 0377)); }

// The page registers: n comes from the bus address, which the slot left in
// the processor's address latch.
unsigned mmuRegister(Machine& m, uint16_t base) { return ((m.cpu.address & 0177776u) - base) >> 1; }

uint16_t readHaltMmu(Machine& m) {
    unsigned n = mmuRegister(m, haltMmuBase);
    if (n == 0)
        m.ppi.PPIB |= ppibHiPageRead | ppibHiPageWrite; // re-arm the HI-page indications
    return m.registers.haltMmu[n];
}

PagePointer framePointer(uint16_t value, unsigned page) { return pagePointerForFrame((value & 037760u) >> 4, page); }

// HALT pages 0 and 1 are the ROM for good, and page 7 of either mode is
// never mapped through its register: the I/O and HI pages lie there.
void mapHaltPage(MemoryMap& map, unsigned n, uint16_t value) {
    if (n >= 2 && n <= 6)
        map.haltPages[n] = framePointer(value, n);
}

void mapUserPage(MemoryMap& map, unsigned n, uint16_t value) {
    if (n <= 6) {
        map.userPages[n] = framePointer(value, n);
        unsigned mode = value & 3u;
        map.planeModes[n] = static_cast<uint8_t>(mode == 3 ? 2 : mode);
    }
}

void writeHaltMmu(Machine& m, uint16_t value) {
    unsigned n = mmuRegister(m, haltMmuBase);
    m.registers.haltMmu[n] = value;
    mapHaltPage(m.map, n, value);
}

uint16_t readUserMmu(Machine& m) { return m.registers.userMmu[mmuRegister(m, userMmuBase)]; }

void writeUserMmu(Machine& m, uint16_t value) {
    unsigned n = mmuRegister(m, userMmuBase);
    m.registers.userMmu[n] = value;
    mapUserPage(m.map, n, value);
}

uint16_t readRtcSec(Machine& m) { return m.registers.clock.seconds; }
uint16_t readRtcMin(Machine& m) { return m.registers.clock.minutes; }
uint16_t readRtcHour(Machine& m) { return m.registers.clock.hours; }
uint16_t readRtcDow(Machine& m) { return m.registers.clock.dayOfWeek; }
uint16_t readRtcDay(Machine& m) { return m.registers.clock.dayOfMonth; }
uint16_t readRtcMon(Machine& m) { return m.registers.clock.month; }
uint16_t readRtcYear(Machine& m) { return m.registers.clock.year; }
uint16_t readRtcD(Machine&) { return 0200; }

struct RegisterEntry {
    uint16_t address;
    IoReadHandler read;       // null: keep the default
    IoWriteHandler writeWord; // null: keep the default
};

// The floppy controller and the keyboard matrix are records of their own:
// these adapters hand them their registers. A floppy command that completes
// raises request line 1.
void raiseFloppyIf(Machine& m, bool request) {
    if (request)
        raiseInterruptRequest(m, irqFloppy);
}

uint16_t readFddBrRegister(Machine& m) { return readFddBr(*m.floppy); }
void writeFddBrRegister(Machine& m, uint16_t v) { writeFddBr(*m.floppy, v); }
uint16_t readFddBcrRegister(Machine& m) { return readFddBcr(*m.floppy); }
void writeFddBcrRegister(Machine& m, uint16_t v) { raiseFloppyIf(m, writeFddBcr(*m.floppy, v)); }
uint16_t readFddMsrRegister(Machine& m) { return readFddMsr(*m.floppy); }
uint16_t readFddDrRegister(Machine& m) { return readFddDr(*m.floppy); }
// A WRITE DATA's sectors reach the image file before the write that ended
// the command is over, so the file holds them when the results are read.
void writeFddDrRegister(Machine& m, uint16_t v) {
    raiseFloppyIf(m, writeFddDr(*m.floppy, v));
    if (m.floppy->completedWrite.pending)
        takeDiskWrite(m);
}
uint16_t readFddCrRegister(Machine& m) { return readFddCr(*m.floppy); }
void writeFddCrRegister(Machine& m, uint16_t v) { writeFddCr(*m.floppy, v); }
uint16_t readKbdrRegister(Machine& m) { return readKbdr(m.keyboard); }
void writeKbdcrRegister(Machine& m, uint16_t v) { writeKbdcr(m.keyboard, v); }

// The register map. An entry's null handler keeps the default.
const RegisterEntry registerMap[] = {
    {nonExistentRegister, readNonExistent, nullptr},
    {PICCR, readPiccr, writePiccr},
    {PICMR, readPicmr, writePicmr},
    {SNDC0R, nullptr, ignoreWrite},
    {SNDC1R, nullptr, ignoreWrite},
    {SNDC2R, readSndc2r, writeSndc2r},
    {SNDCR, nullptr, writeSndcr},
    {0161020, readZero, ignoreWrite},
    {0161022, readZero, ignoreWrite},
    {0161024, readZero, ignoreWrite},
    {0161026, nullptr, ignoreWrite},
    {PPIA, readPpia, writePpia},
    {PPIB, readPpib, nullptr},
    {PPIC, readPpic, writePpic},
    {PPICR, nullptr, ignoreWrite},
    {FDDBR, readFddBrRegister, writeFddBrRegister},
    {0161042, readZero, ignoreWrite},
    {0161044, readZero, ignoreWrite},
    {0161046, readZero, ignoreWrite},
    {0161050, readZero, ignoreWrite},
    {0161052, readZero, ignoreWrite},
    {0161054, readZero, ignoreWrite},
    {FDDBCR, readFddBcrRegister, writeFddBcrRegister},
    {CONDR, readZero, writeConsole},
    {CONSR, readOne, ignoreWrite},
    {KBDR, readKbdrRegister, nullptr},
    {KBDCR, nullptr, writeKbdcrRegister},
    {FDDMSR, readFddMsrRegister, nullptr},
    {FDDDR, readFddDrRegister, writeFddDrRegister},
    {FDDCR, readFddCrRegister, writeFddCrRegister},
    {RTCSEC, readRtcSec, nullptr},
    {RTCMIN, readRtcMin, nullptr},
    {RTCHOUR, readRtcHour, nullptr},
    {RTCDOW, readRtcDow, nullptr},
    {RTCDAY, readRtcDay, nullptr},
    {RTCMON, readRtcMon, nullptr},
    {RTCYEAR, readRtcYear, nullptr},
    {RTCA, readZero, ignoreWrite},
    {RTCB, nullptr, ignoreWrite},
    {RTCD, readRtcD, nullptr},
};

void install(IoPage& io, uint16_t address, IoReadHandler read, IoWriteHandler writeWord) {
    if (read)
        io.read[ioPageIndex(address)] = read;
    if (writeWord)
        io.writeWord[ioPageIndex(address)] = writeWord;
}

} // namespace

uint16_t defaultRead(Machine& m) {
    m.console.print(defaultReadText, static_cast<unsigned>(m.cpu.address), static_cast<unsigned>(m.cpu.pc()));
    return 0;
}

void defaultWrite(Machine& m, uint16_t value) {
    m.console.print(defaultWriteText, static_cast<unsigned>(value), static_cast<unsigned>(m.cpu.address),
                    static_cast<unsigned>(m.cpu.pc()));
}

void installIoHandlers(Machine& m) {
    IoPage& io = *m.io;
    for (unsigned i = 0; i < ioPageBytes; ++i) {
        io.read[i] = defaultRead;
        io.writeWord[i] = defaultWrite;
        io.writeByte[i] = defaultWrite;
    }
    for (const RegisterEntry& entry : registerMap)
        install(io, entry.address, entry.read, entry.writeWord);
    for (unsigned n = 0; n < 8; ++n) {
        install(io, static_cast<uint16_t>(haltMmuBase + 2 * n), readHaltMmu, writeHaltMmu);
        install(io, static_cast<uint16_t>(userMmuBase + 2 * n), readUserMmu, writeUserMmu);
    }
    // A byte write to the low byte of a word register is a word write of the
    // zero-extended byte; odd bytes keep the default.
    for (unsigned i = 0; i < ioPageBytes; i += 2)
        io.writeByte[i] = io.writeWord[i];
    io.writeByte[ioPageIndex(RTCB)] = ignoreWrite;
}

void derivePageTables(const SystemRegisters& registers, MemoryMap& map) {
    initialisePageTables(map);
    for (unsigned n = 0; n < 8; ++n) {
        mapHaltPage(map, n, registers.haltMmu[n]);
        mapUserPage(map, n, registers.userMmu[n]);
    }
}

void setClock(ClockRegisters& clock, const LocalTime& time) {
    clock.seconds = static_cast<uint8_t>(time.second);
    clock.minutes = static_cast<uint8_t>(time.minute);
    clock.hours = static_cast<uint8_t>(time.hour);
    clock.dayOfWeek = static_cast<uint8_t>(time.dayOfWeek + 1);
    clock.dayOfMonth = static_cast<uint8_t>(time.day);
    clock.month = static_cast<uint8_t>(time.month);
    clock.year = static_cast<uint8_t>(time.year + 48);
}

} // namespace korvalith
