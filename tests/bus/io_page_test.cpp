// The I/O page: default handlers and their messages, byte and word access
// rules, the console port, the clock and the non-existent register.
#include <gtest/gtest.h>

#include "tests/machine/machine_fixture.h"

namespace korvalith {

namespace {

// Reads and writes I/O page registers on a fresh test machine and checks the value together with
// the exact console text. Three outcomes are told apart: a register that answers, one that is
// quietly ignored, and one that falls to a default handler which logs the access. Further tests
// cover the trap at 0160000, the refilling of the handler tables by resetMachine, and the
// conversion of host time into clock registers.
struct ReadCase {
    const char* name;
    uint16_t address;
    bool byte;
    uint16_t expected;
    const char* output;
};

// The clock shows Tuesday 2024-03-05 14:07:09.
const ReadCase readCases[] = {
    {"seconds", RTCSEC, false, 9, ""},
    {"minutes", RTCMIN, true, 7, ""},
    {"hours", RTCHOUR, false, 14, ""},
    {"day of week as a word, zero high byte", RTCDOW, false, 3, ""},
    {"day of month by byte", RTCDAY, true, 5, ""},
    {"month", RTCMON, false, 3, ""},
    {"year minus 2000 by byte", RTCYEAR, true, 24, ""},
    {"register A", RTCA, true, 0, ""},
    {"register D", RTCD, true, 0200, ""},
    {"odd byte of the minutes", 0161405, true, 0,
     "Read word from unrealized CPU register 0xE305 (*) from location PC=0x140\n"},
    {"register B has no read", RTCB, true, 0,
     "Read word from unrealized CPU register 0xE30B (*) from location PC=0x140\n"},
    {"console status", CONSR, false, 1, ""},
    {"console data", CONDR, false, 0, ""},
    {"quiet zero register", 0161022, false, 0, ""},
    {"unmapped word", 0164000, false, 0, "Read word from unrealized CPU register 0xE800 (*) from location PC=0x140\n"},
    {"sound counter 0 has no read", SNDC0R, false, 0,
     "Read word from unrealized CPU register 0xE208 (*) from location PC=0x140\n"},
    {"odd half of a word register", 0161074, false, 0,
     "Read word from unrealized CPU register 0xE23C (*) from location PC=0x140\n"},
    {"interrupt mask after start-up", PICMR, false, 0377, ""},
    {"PPIB after start-up", PPIB, false, 013, ""},
};

TEST(IoPage, RegisterReads) {
    for (const ReadCase& c : readCases) {
        SCOPED_TRACE(c.name);
        // A new machine for each row keeps the side effects of one access out of the next.
        TestMachine t;
        // The fields run from seconds, minutes and hours through day of week, day of month and
        // month to the year. Day of week 2 is expected back as 3, since the register counts from
        // 1.
        setClock(t->registers.clock, LocalTime{9, 7, 14, 2, 5, 3, 2024});
        // An odd address matches none of the word addresses read here, so the value comes from the
        // register and not from the prefetch.
        t.cpu().prefetchAddress = 1;
        uint16_t value = c.byte ? t.readByte(c.address) : t.readWord(c.address);
        EXPECT_EQ(value, c.expected);
        EXPECT_EQ(t.takeOutput(), c.output);
    }
}

struct WriteCase {
    const char* name;
    uint16_t address;
    bool byte;
    uint16_t value;
    const char* output;
};

// An empty output means the write is dropped in silence, which differs from a logged one. For the
// console port the low byte counts: 0x4121 prints 0x21, an exclamation mark. The odd half of PICCR
// is not PICCR, so a byte written there is logged.
const WriteCase writeCases[] = {
    {"console port prints the low byte", CONDR, false, 0110, "H"},
    {"console port by byte", CONDR, true, 0151, "i"},
    {"console port drops the high byte", CONDR, false, 0x4121, "!"},
    {"console status ignores writes", CONSR, false, 1, ""},
    {"clock register B ignores word writes", RTCB, false, 1, ""},
    {"clock register B ignores byte writes", RTCB, true, 1, ""},
    {"seconds cannot be written", RTCSEC, false, 0x3B,
     "Write word 0x003B to unrealized CPU register 0xE300 from location PC = 0x140\n"},
    {"odd byte of PICCR", 0161001, true, 040,
     "Write word 0x0020 to unrealized CPU register 0xE201 from location PC = 0x140\n"},
    {"PPIB cannot be written", PPIB, false, 0177777,
     "Write word 0xFFFF to unrealized CPU register 0xE21A from location PC = 0x140\n"},
    {"non-existent register write", 0160000, false, 5,
     "Write word 0x0005 to unrealized CPU register 0xE000 from location PC = 0x140\n"},
    {"sound counters 0 and 1 ignore writes", SNDC1R, false, 5, ""},
};

TEST(IoPage, RegisterWrites) {
    for (const WriteCase& c : writeCases) {
        SCOPED_TRACE(c.name);
        TestMachine t;
        if (c.byte)
            t.writeByte(c.address, static_cast<uint8_t>(c.value));
        else
            t.writeWord(c.address, c.value);
        EXPECT_EQ(t.takeOutput(), c.output);
    }
}

TEST(IoPage, ReadingTheNonExistentRegisterAbortsIntoTheBusErrorTrap) {
    TestMachine t;
    t.cpu().prefetchAddress = 1;
    // A known step is set first, so that the change to busErrorTrap can be seen.
    t.cpu().nextStep = &Cpu::refill;
    EXPECT_EQ(t.readWord(0160000), 0);
    EXPECT_TRUE(t.cpu().nextStep == &Cpu::busErrorTrap);
    EXPECT_EQ(t.takeOutput(), "Read word from non-existent CPU register 0xE000 from location PC = 0x140\n");

    // A read-modify-write of it traps as well instead of writing back.
    t.cpu().address = 0160000;
    // This is where the instruction would go on after a completed read; it differs from
    // busErrorTrap, so the check below can tell the two apart.
    t.cpu().afterReadStep = &Cpu::refill;
    t.cpu().slots.rmwWord(t.cpu());
    EXPECT_TRUE(t.cpu().nextStep == &Cpu::busErrorTrap);
}

TEST(IoPage, ResetRefillsTheTables) {
    TestMachine t;
    // The tables are indexed by the low twelve bits of the address, so entry 0 belongs to 0160000.
    // Both entries are spoiled here to prove that the reset puts them back.
    t->io->read[0] = defaultRead;
    t->io->writeByte[PICCR & 07777] = defaultWrite;
    resetMachine(*t);
    t.cpu().prefetchAddress = 1;
    t.readWord(0160000);
    // The default handler says "unrealized", so this word shows that the special handler is back.
    EXPECT_NE(t.takeOutput().find("non-existent"), std::string::npos);
    // The low three bits of vector 0203 are 3, the same number as the mask bit set here.
    t->interrupts.PIC_IRQM = 1 << 3;
    t->interrupts.picVector = 0203;
    t.writeByte(PICCR, 040);
    EXPECT_EQ(t->interrupts.PIC_IRQM, 0) << "a byte write of 040 ends the interrupt as a word write does";
}

struct ClockCase {
    int year;
    uint8_t yearRegister;
    int dayOfWeek;
    uint8_t dayRegister;
};

// The year register holds the year minus 2000 in eight bits: 1999 gives -1, stored as 255, and
// 2256 gives 256, stored as 0. The day register is the host's day plus 1.
const ClockCase clockCases[] = {
    {2024, 24, 0, 1}, {1999, 255, 6, 7}, {2000, 0, 3, 4}, {2255, 255, 1, 2}, {2256, 0, 5, 6},
};

TEST(IoPage, ClockFromTheHostTime) {
    for (const ClockCase& c : clockCases) {
        SCOPED_TRACE(c.year);
        ClockRegisters clock;
        // The day of week is passed in and not worked out from the date, so it need not fit 31
        // December of that year.
        setClock(clock, LocalTime{59, 30, 23, c.dayOfWeek, 31, 12, c.year});
        EXPECT_EQ(clock.year, c.yearRegister);
        EXPECT_EQ(clock.dayOfWeek, c.dayRegister);
        EXPECT_EQ(clock.seconds, 59);
        EXPECT_EQ(clock.minutes, 30);
        EXPECT_EQ(clock.hours, 23);
        EXPECT_EQ(clock.dayOfMonth, 31);
        EXPECT_EQ(clock.month, 12);
    }
}

} // namespace

} // namespace korvalith
