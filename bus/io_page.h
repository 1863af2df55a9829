// The I/O page (bus addresses 0160000-0167777): three tables of register
// handlers, one entry per byte address, and the system registers that live
// here: the HALT and USER page registers, the real-time clock and the console
// output port.
#pragma once

#include <cstdint>

namespace korvalith {

struct Board;
struct MemoryMap;

// What a register read gives: its value, or no answer at all, when nothing
// answers at the address (the bus times out and the instruction ends in the
// bus-error trap).
struct IoRead {
    IoRead(uint16_t v) : value(v) {}
    static IoRead noAnswer() {
        IoRead read(0);
        read.answered = false;
        return read;
    }
    uint16_t value;
    bool answered = true;
};

// A handler gets the board, the register's bus address (word handlers see
// it as the bus had it, bit 0 too) and, to write, the value.
using IoReadHandler = IoRead (*)(Board&, uint16_t address);
using IoWriteHandler = void (*)(Board&, uint16_t address, uint16_t value);

constexpr unsigned ioPageBytes = 010000;

// The handler-table entry of an I/O page address.
constexpr unsigned ioPageIndex(uint16_t address) { return address & 07777u; }

// How far a handler's access reaches beyond the value it gives or takes.
// The fused path (machine/fast_path.h) makes the accesses that reach no
// further than the register's own record through the same handlers the
// slots call, and leaves every other one to the step machine: a handler
// that reads or changes the processor, the map, the interrupt requests or
// anything else the boundary checks read, that warns, or that may not
// answer, reaches the board.
enum class IoReach : uint8_t {
    board,  // anything: the step machine's
    none,   // nothing at all: a read that may be made and forgotten
    record, // the register's own record (a buffer's index, a latch, the console port's text)
};

struct IoPage {
    IoReadHandler read[ioPageBytes] = {};
    IoWriteHandler writeWord[ioPageBytes] = {};
    IoWriteHandler writeByte[ioPageBytes] = {}; // receives the byte zero-extended
    // Each handler's reach, set with it.
    IoReach readReach[ioPageBytes] = {};
    IoReach writeWordReach[ioPageBytes] = {};
    IoReach writeByteReach[ioPageBytes] = {};
};

// Register addresses of the whole map.
constexpr uint16_t nonExistentRegister = 0160000;
constexpr uint16_t PICCR = 0161000;
constexpr uint16_t PICMR = 0161002;
constexpr uint16_t SNDC0R = 0161010;
constexpr uint16_t SNDC1R = 0161012;
constexpr uint16_t SNDC2R = 0161014;
constexpr uint16_t SNDCR = 0161016;
constexpr uint16_t PPIA = 0161030;
constexpr uint16_t PPIB = 0161032;
constexpr uint16_t PPIC = 0161034;
constexpr uint16_t PPICR = 0161036;
constexpr uint16_t FDDBR = 0161040;
constexpr uint16_t FDDBCR = 0161056;
constexpr uint16_t CONDR = 0161060;
constexpr uint16_t CONSR = 0161062;
constexpr uint16_t KBDR = 0161064;
constexpr uint16_t KBDCR = 0161066;
constexpr uint16_t FDDMSR = 0161070;
constexpr uint16_t FDDDR = 0161072;
constexpr uint16_t FDDCR = 0161076;
constexpr uint16_t haltMmuBase = 0161200;
constexpr uint16_t userMmuBase = 0161220;
constexpr uint16_t RTCSEC = 0161400;
constexpr uint16_t RTCMIN = 0161402;
constexpr uint16_t RTCHOUR = 0161404;
constexpr uint16_t RTCDOW = 0161406;
constexpr uint16_t RTCDAY = 0161407;
constexpr uint16_t RTCMON = 0161410;
constexpr uint16_t RTCYEAR = 0161411;
constexpr uint16_t RTCA = 0161412;
constexpr uint16_t RTCB = 0161413;
constexpr uint16_t RTCD = 0161415;

// The clock as the registers show it; rewritten from the host clock at the
// start of every frame.
struct ClockRegisters {
    uint8_t seconds = 0;
    uint8_t minutes = 0;
    uint8_t hours = 0;
    uint8_t dayOfWeek = 0; // 1 = Sunday .. 7
    uint8_t dayOfMonth = 0;
    uint8_t month = 0; // 1-12
    uint8_t year = 0;  // year - 2000, modulo 256
};

struct SystemRegisters {
    uint16_t haltMmu[8] = {}; // haltMmu[0] is also the HI-page address latch
    uint16_t userMmu[8] = {};
    ClockRegisters clock;
};

// The page registers and the clock as a saved state holds them (the page
// tables follow from the registers). `a` is the state's reader or writer
// (storage/state_fields.h); `R` is the record, const for a save.
template <class A, class R>
void systemRegisterFields(A& a, R& registers) {
    for (auto& value : registers.haltMmu)
        a.u16(value);
    for (auto& value : registers.userMmu)
        a.u16(value);
    a.u8(registers.clock.seconds);
    a.u8(registers.clock.minutes);
    a.u8(registers.clock.hours);
    a.u8(registers.clock.dayOfWeek);
    a.u8(registers.clock.dayOfMonth);
    a.u8(registers.clock.month);
    a.u8(registers.clock.year);
}

// The host's local time, as the frame loop hands it to the clock.
struct LocalTime {
    int second = 0;
    int minute = 0;
    int hour = 0;
    int dayOfWeek = 0; // 0 = Sunday
    int day = 1;
    int month = 1; // 1-12
    int year = 2000;
};

// Fills all three tables anew: defaults everywhere, then the register map,
// then the byte writes of even addresses go to the word handler.
void installIoHandlers(IoPage& io);

void setClock(ClockRegisters& clock, const LocalTime& time);

// The page tables as the page registers set them: the start-up map, then
// every register's page. The map always equals this, since only the
// register writes change it.
void derivePageTables(const SystemRegisters& registers, MemoryMap& map);

// The handlers that everything unmapped gets.
IoRead defaultRead(Board& board, uint16_t address);
void defaultWrite(Board& board, uint16_t address, uint16_t value);

} // namespace korvalith
