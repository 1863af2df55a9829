// The I/O page's handler tables and the system registers that live there.
//
//   0160000          read: bus-error trap through 4 (nothing answers there)
//   0161000-0161002  interrupt controller (devices/interrupt_controller.h)
//   0161010-0161016  sound counter (devices/sound_counter.h)
//   0161030-0161036  PPI (devices/ppi.h)
//   0161040-0161076  floppy controller (devices/floppy.h), console port,
//                    keyboard matrix (devices/keyboard.h)
//   0161200-0161216  HALT MMU 0-7 (0 doubles as the HI-page latch)
//   0161220-0161236  USER MMU 0-7
//   0161400-0161415  real-time clock
// Everything else answers with the default handlers and their messages.
// `registerMap` below is the one list of every register and its handlers.
#include "bus/io_page.h"

#include <cstdio>

#include "bus/board.h"

namespace korvalith {

namespace {

constexpr char defaultReadText[] = "Read word from unrealized CPU register 0x%X (*) from location PC=0x%X\n";
constexpr char defaultWriteText[] = "Write word 0x%04X to unrealized CPU register 0x%X from location PC = 0x%X\n";
constexpr char nonExistentReadText[] = "Read word from non-existent CPU register 0x%X from location PC = 0x%X\n";

IoRead readZero(Board&, uint16_t) { return 0; }
IoRead readOne(Board&, uint16_t) { return 1; }
void ignoreWrite(Board&, uint16_t, uint16_t) {}

IoRead readNonExistent(Board& b, uint16_t address) {
    b.console.print(nonExistentReadText, static_cast<unsigned>(address), static_cast<unsigned>(b.cpu.pc()));
    return IoRead::noAnswer();
}

void writeConsole(Board& b, uint16_t, uint16_t value) { b.console.write(static_cast<char>(value & 0377)); }

// The page register a bus address names.
unsigned mmuRegister(uint16_t address, uint16_t base) { return ((address & 0177776u) - base) >> 1; }

IoRead readHaltMmu(Board& b, uint16_t address) {
    unsigned n = mmuRegister(address, haltMmuBase);
    if (n == 0)
        b.ppi.PPIB |= ppibHiPageRead | ppibHiPageWrite; // re-arm the HI-page indications
    return b.registers.haltMmu[n];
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

void writeHaltMmu(Board& b, uint16_t address, uint16_t value) {
    unsigned n = mmuRegister(address, haltMmuBase);
    b.registers.haltMmu[n] = value;
    mapHaltPage(b.map, n, value);
}

IoRead readUserMmu(Board& b, uint16_t address) { return b.registers.userMmu[mmuRegister(address, userMmuBase)]; }

void writeUserMmu(Board& b, uint16_t address, uint16_t value) {
    unsigned n = mmuRegister(address, userMmuBase);
    b.registers.userMmu[n] = value;
    mapUserPage(b.map, n, value);
}

IoRead readRtcSec(Board& b, uint16_t) { return b.registers.clock.seconds; }
IoRead readRtcMin(Board& b, uint16_t) { return b.registers.clock.minutes; }
IoRead readRtcHour(Board& b, uint16_t) { return b.registers.clock.hours; }
IoRead readRtcDow(Board& b, uint16_t) { return b.registers.clock.dayOfWeek; }
IoRead readRtcDay(Board& b, uint16_t) { return b.registers.clock.dayOfMonth; }
IoRead readRtcMon(Board& b, uint16_t) { return b.registers.clock.month; }
IoRead readRtcYear(Board& b, uint16_t) { return b.registers.clock.year; }
IoRead readRtcD(Board&, uint16_t) { return 0200; }

// The devices keep records of their own: these adapters hand each its
// register and carry out what the device asks of the board.

void changePpib(Board& b, PpibChange change) {
    if (change == PpibChange::clearInterrupt)
        b.ppi.PPIB &= static_cast<uint16_t>(~ppibInterrupt);
    else if (change == PpibChange::setHaltRequest)
        b.ppi.PPIB |= ppibHaltRequest;
}

IoRead readPiccrRegister(Board& b, uint16_t) { return readPiccr(b.interrupts); }
void writePiccrRegister(Board& b, uint16_t, uint16_t v) { changePpib(b, writePiccr(b.interrupts, v)); }
IoRead readPicmrRegister(Board& b, uint16_t) { return readPicmr(b.interrupts); }
void writePicmrRegister(Board& b, uint16_t, uint16_t v) { changePpib(b, writePicmr(b.interrupts, v, b.console)); }

IoRead readSndc2rRegister(Board& b, uint16_t) { return readSndc2r(b.sound, timerNow(b), b.cpu.costTick); }
void writeSndc2rRegister(Board& b, uint16_t, uint16_t) { writeSndc2r(b.sound, timerNow(b)); }
void writeSndcrRegister(Board& b, uint16_t, uint16_t) { writeSndcr(b.sound); }

IoRead readPpiaRegister(Board& b, uint16_t) { return readPpia(b.ppi); }
void writePpiaRegister(Board& b, uint16_t, uint16_t v) { writePpia(b.ppi, v); }
IoRead readPpibRegister(Board& b, uint16_t) { return readPpib(b.ppi); }
IoRead readPpicRegister(Board& b, uint16_t) { return readPpic(b.ppi); }
// The halt request is a HALT-mode cause of the interrupt controller's.
void writePpicRegister(Board& b, uint16_t, uint16_t v) {
    if (writePpic(b.ppi, v))
        b.interrupts.eventFlags |= eventHaltRequest;
    else
        b.interrupts.eventFlags &= static_cast<uint8_t>(~eventHaltRequest);
}

// A floppy command that completes raises request line 1.
void raiseFloppyIf(Board& b, bool request) {
    if (request)
        raiseInterruptRequest(b.interrupts, irqFloppy);
}

IoRead readFddBrRegister(Board& b, uint16_t) { return readFddBr(*b.floppy); }
void writeFddBrRegister(Board& b, uint16_t, uint16_t v) { writeFddBr(*b.floppy, v); }
IoRead readFddBcrRegister(Board& b, uint16_t) { return readFddBcr(*b.floppy); }
void writeFddBcrRegister(Board& b, uint16_t, uint16_t v) { raiseFloppyIf(b, writeFddBcr(*b.floppy, v)); }
IoRead readFddMsrRegister(Board& b, uint16_t) { return readFddMsr(*b.floppy); }
IoRead readFddDrRegister(Board& b, uint16_t) { return readFddDr(*b.floppy); }
void writeFddDrRegister(Board& b, uint16_t, uint16_t v) { raiseFloppyIf(b, writeFddDr(*b.floppy, v)); }
IoRead readFddCrRegister(Board& b, uint16_t) { return readFddCr(*b.floppy); }
void writeFddCrRegister(Board& b, uint16_t, uint16_t v) { writeFddCr(*b.floppy, v); }
IoRead readKbdrRegister(Board& b, uint16_t) { return readKbdr(b.keyboard); }
void writeKbdcrRegister(Board& b, uint16_t, uint16_t v) { writeKbdcr(b.keyboard, v); }

struct RegisterEntry {
    uint16_t address;
    IoReadHandler read;       // null: keep the default
    IoWriteHandler writeWord; // null: keep the default
    IoReach readReach = IoReach::board;
    IoReach writeReach = IoReach::board;
};

constexpr IoReach board = IoReach::board;
constexpr IoReach none = IoReach::none;
constexpr IoReach record = IoReach::record;

// The register map. An entry's null handler keeps the default (which warns
// with pc: its reach is the board's). The reaches are the handlers' own: a
// register whose handler raises a request, maps a page, reads the time base
// or may warn reaches the board.
const RegisterEntry registerMap[] = {
    {nonExistentRegister, readNonExistent, nullptr},
    {PICCR, readPiccrRegister, writePiccrRegister, none, board},
    {PICMR, readPicmrRegister, writePicmrRegister, none, board},
    {SNDC0R, nullptr, ignoreWrite, board, none},
    {SNDC1R, nullptr, ignoreWrite, board, none},
    {SNDC2R, readSndc2rRegister, writeSndc2rRegister},
    {SNDCR, nullptr, writeSndcrRegister, board, record},
    {0161020, readZero, ignoreWrite, none, none},
    {0161022, readZero, ignoreWrite, none, none},
    {0161024, readZero, ignoreWrite, none, none},
    {0161026, nullptr, ignoreWrite, board, none},
    {PPIA, readPpiaRegister, writePpiaRegister, none, record},
    {PPIB, readPpibRegister, nullptr, none, board},
    {PPIC, readPpicRegister, writePpicRegister, record, board},
    {PPICR, nullptr, ignoreWrite, board, none},
    {FDDBR, readFddBrRegister, writeFddBrRegister, record, record},
    {0161042, readZero, ignoreWrite, none, none},
    {0161044, readZero, ignoreWrite, none, none},
    {0161046, readZero, ignoreWrite, none, none},
    {0161050, readZero, ignoreWrite, none, none},
    {0161052, readZero, ignoreWrite, none, none},
    {0161054, readZero, ignoreWrite, none, none},
    {FDDBCR, readFddBcrRegister, writeFddBcrRegister, record, board},
    {CONDR, readZero, writeConsole, none, record},
    {CONSR, readOne, ignoreWrite, none, none},
    {KBDR, readKbdrRegister, nullptr, record, board},
    {KBDCR, nullptr, writeKbdcrRegister, board, record},
    {FDDMSR, readFddMsrRegister, nullptr, none, board},
    {FDDDR, readFddDrRegister, writeFddDrRegister},
    {FDDCR, readFddCrRegister, writeFddCrRegister, none, record},
    {RTCSEC, readRtcSec, nullptr, none, board},
    {RTCMIN, readRtcMin, nullptr, none, board},
    {RTCHOUR, readRtcHour, nullptr, none, board},
    {RTCDOW, readRtcDow, nullptr, none, board},
    {RTCDAY, readRtcDay, nullptr, none, board},
    {RTCMON, readRtcMon, nullptr, none, board},
    {RTCYEAR, readRtcYear, nullptr, none, board},
    {RTCA, readZero, ignoreWrite, none, none},
    {RTCB, nullptr, ignoreWrite, board, none},
    {RTCD, readRtcD, nullptr, none, board},
};

void install(IoPage& io, uint16_t address, IoReadHandler read, IoWriteHandler writeWord, IoReach readReach,
             IoReach writeReach) {
    const unsigned i = ioPageIndex(address);
    if (read) {
        io.read[i] = read;
        io.readReach[i] = readReach;
    }
    if (writeWord) {
        io.writeWord[i] = writeWord;
        io.writeWordReach[i] = writeReach;
    }
}

} // namespace

IoRead defaultRead(Board& b, uint16_t address) {
    b.console.print(defaultReadText, static_cast<unsigned>(address), static_cast<unsigned>(b.cpu.pc()));
    return 0;
}

void defaultWrite(Board& b, uint16_t address, uint16_t value) {
    b.console.print(defaultWriteText, static_cast<unsigned>(value), static_cast<unsigned>(address),
                    static_cast<unsigned>(b.cpu.pc()));
}

void installIoHandlers(IoPage& io) {
    for (unsigned i = 0; i < ioPageBytes; ++i) {
        io.read[i] = defaultRead;
        io.writeWord[i] = defaultWrite;
        io.writeByte[i] = defaultWrite;
        io.readReach[i] = IoReach::board;
        io.writeWordReach[i] = IoReach::board;
        io.writeByteReach[i] = IoReach::board;
    }
    for (const RegisterEntry& entry : registerMap)
        install(io, entry.address, entry.read, entry.writeWord, entry.readReach, entry.writeReach);
    // A page register's read re-arms PPIB's HI-page indications (register
    // 0), which no boundary check reads; its write maps a page, but for the
    // registers that map none (HALT 0, 1 and 7, USER 7).
    for (unsigned n = 0; n < 8; ++n) {
        const bool maps = n <= 6;
        const bool haltMaps = n >= 2 && n <= 6;
        install(io, static_cast<uint16_t>(haltMmuBase + 2 * n), readHaltMmu, writeHaltMmu, IoReach::record,
                haltMaps ? IoReach::board : IoReach::record);
        install(io, static_cast<uint16_t>(userMmuBase + 2 * n), readUserMmu, writeUserMmu, IoReach::none,
                maps ? IoReach::board : IoReach::record);
    }
    // A byte write to the low byte of a word register is a word write of the
    // zero-extended byte; odd bytes keep the default.
    for (unsigned i = 0; i < ioPageBytes; i += 2) {
        io.writeByte[i] = io.writeWord[i];
        io.writeByteReach[i] = io.writeWordReach[i];
    }
    io.writeByte[ioPageIndex(RTCB)] = ignoreWrite;
    io.writeByteReach[ioPageIndex(RTCB)] = IoReach::none;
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
