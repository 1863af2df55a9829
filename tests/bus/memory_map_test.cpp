// The memory map and the bus slots: the HALT and USER maps and the page
// registers that steer them, ROM writes, plane modes, the HI page and the
// prefetch buffer.
#include <gtest/gtest.h>

#include "bus/io_page.h"
#include "tests/machine/machine_fixture.h"

namespace korvalith {

namespace {

// Fills RAM, romPad and ROM with words that tell where they came from.
void fillPatterns(TestMachine& t) {
    // The index is 32 bits wide because physical addresses go past 16 bits. RAM and ROM get
    // different seeds, so a word also tells which of the two it came from.
    for (uint32_t i = 0; i < ramBytes; i += 2)
        t.setRamWord(i, patternWord(i, 0x1111));
    for (uint32_t i = 0; i < romBytes; i += 2)
        t.setRomWord(i, patternWord(i, 0x7777));
}

// The seeds here must stay equal to those in fillPatterns, or every row that expects RAM or ROM
// fails.
uint16_t expectedRam(uint32_t physical) { return patternWord(physical, 0x1111); }
uint16_t expectedRom(uint32_t offset) { return patternWord(offset, 0x7777); }

// One bus read: an optional page register write, the mode to read in, and the place the word
// should come from.
struct MapCase {
    const char* name;
    uint16_t mmuRegister; // 0: none written
    uint16_t mmuValue;
    bool halt;
    uint16_t busAddress;
    enum Source { ram, rom, romPad } source;
    uint32_t offset; // physical address or ROM offset
};

// A page is 020000 bytes, and bits 037760 of its register times 0400 give the physical start. With
// 020 in USER MMU 2 the page starts at 010000, so bus address 057776, offset 017776, lands at
// 027776. The value 0140404 keeps 0400 after masking and gives 0200000. A page at the last frame
// has 010000 bytes of RAM left, so offset 010000 is already in the pad.
const MapCase mapCases[] = {
    {"halt page 0 is the ROM", 0, 0, true, 0500, MapCase::rom, 0500},
    {"halt page 1 is the ROM's second half", 0, 0, true, 020000, MapCase::rom, 020000},
    {"halt page 2 starts at physical 0", 0, 0, true, 040000, MapCase::ram, 0},
    {"halt page 6 starts at physical 0", 0, 0, true, 0157776, MapCase::ram, 017776},
    {"user page 0 is RAM", 0, 0, false, 0500, MapCase::ram, 0500},
    {"user page 2 shows physical 0 too", 0, 0, false, 040500, MapCase::ram, 0500},
    {"user MMU 2 = 020: frame 1", 0161224, 020, false, 040000, MapCase::ram, 010000},
    {"user MMU 2 = 020: end of the page", 0161224, 020, false, 057776, MapCase::ram, 027776},
    {"user MMU 0 = 037760: last frame", 0161220, 037760, false, 0, MapCase::ram, 017770000},
    {"user MMU 6, bits outside the frame ignored", 0161234, 0140404, false, 0140002, MapCase::ram, 0200002},
    {"halt MMU 2 = 037760: last frame", 0161204, 037760, true, 047776, MapCase::ram, 017777776},
    {"halt MMU 2 = 037760 runs into the pad", 0161204, 037760, true, 050000, MapCase::romPad, 0},
    {"halt MMU 0 leaves the ROM in place", 0161200, 037760, true, 0500, MapCase::rom, 0500},
    {"halt MMU 1 leaves the ROM in place", 0161202, 037760, true, 020500, MapCase::rom, 020500},
    {"halt MMU 3 does not move user page 3", 0161206, 0400, false, 060000, MapCase::ram, 0},
    {"user MMU 7 changes nothing below the I/O page", 0161236, 0400, false, 0140000, MapCase::ram, 0},
};

TEST(MemoryMap, PagesAndPageRegisters) {
    for (const MapCase& c : mapCases) {
        SCOPED_TRACE(c.name);
        TestMachine t;
        fillPatterns(t);
        // Zero can stand for "no write" because the page registers lie at 0161200 and above.
        if (c.mmuRegister) {
            t.setMode(true);
            t.writeWord(c.mmuRegister, c.mmuValue);
        }
        // The register was written in HALT mode, so the mode of the row has to be set after it.
        t.setMode(c.halt);
        t.cpu().prefetchAddress = 1; // no prefetch hit
        // A word from the pad is expected to read as 0, whatever the offset.
        uint16_t expected = c.source == MapCase::ram   ? expectedRam(c.offset)
                            : c.source == MapCase::rom ? expectedRom(c.offset)
                                                       : 0;
        EXPECT_EQ(t.readWord(c.busAddress), expected);
        // The mapped reads must also be silent: a warning would mean that the access took another
        // path.
        EXPECT_EQ(t.takeOutput(), "");
    }
}

TEST(MemoryMap, PageRegistersReadBackAndByteWrites) {
    TestMachine t;
    t.setMode(true);
    // All sixteen bits are kept and read back, although the frame uses 037760 and the plane mode
    // the lowest two bits. Those two bits are 3 in this value.
    t.writeWord(0161224, 0123457);
    EXPECT_EQ(t->registers.userMmu[2], 0123457);
    EXPECT_EQ(t.readWord(0161224), 0123457);
    EXPECT_EQ(t->map.planeModes[2], 2) << "mode 3 is stored as 2";
    // A byte write to the even address stores the zero-extended byte.
    t.writeByte(0161226, 0321);
    // The old contents are not merged in: the register becomes 0321 with a zero high byte. Its
    // lowest two bits are 01, hence plane mode 1.
    EXPECT_EQ(t->registers.userMmu[3], 0321);
    EXPECT_EQ(t->map.planeModes[3], 1);
    // The odd byte has no register of its own.
    t.takeOutput();
    t.writeByte(0161227, 01);
    EXPECT_EQ(t->registers.userMmu[3], 0321);
    EXPECT_EQ(t.takeOutput(), "Write word 0x0001 to unrealized CPU register 0xE297 from location PC = 0x140\n");
}

// One store into the HALT map, with the word it should leave and the warning it should print.
struct RomWriteCase {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer and
    // can call different store helpers.
    void (*store)(TestMachine&, uint16_t address, uint16_t value);
    uint16_t address;
    uint16_t value;
    uint16_t expectedWord; // the word read back at address & ~1
    const char* warning;
};

// Each of the four kinds of store has its own warning number, 020 to 023. The byte 0252 at odd
// address 037777 becomes the high half, so the word reads 0125000. Address 040000 is the first one
// past the two ROM pages and gives no warning.
const RomWriteCase romWriteCases[] = {
    {"word write", [](TestMachine& t, uint16_t a, uint16_t v) { t.writeWord(a, v); }, 020000, 0123456, 0123456,
     "WARNING 020!!! Write to the ROM!\n"},
    {"read-modify-write word", [](TestMachine& t, uint16_t a, uint16_t v) { t.rmwWord(a, v); }, 0500, 0177001, 0177001,
     "WARNING 021!!! Write to the ROM!\n"},
    {"byte write, high byte", [](TestMachine& t, uint16_t a, uint16_t v) { t.writeByte(a, static_cast<uint8_t>(v)); },
     037777, 0252, 0125000, "WARNING 022!!! Write to the ROM!\n"},
    {"read-modify-write byte", [](TestMachine& t, uint16_t a, uint16_t v) { t.rmwByte(a, static_cast<uint8_t>(v)); },
     01000, 0377, 0377, "WARNING 023!!! Write to the ROM!\n"},
    {"word write above the ROM", [](TestMachine& t, uint16_t a, uint16_t v) { t.writeWord(a, v); }, 040000, 0777, 0777,
     ""},
};

TEST(MemoryMap, HaltModeWritesReachTheRomWithAWarning) {
    for (const RomWriteCase& c : romWriteCases) {
        SCOPED_TRACE(c.name);
        TestMachine t;
        t.setMode(true);
        // The odd prefetch address keeps the read below from being answered by the prefetch, so it
        // shows what the store really left.
        t.cpu().prefetchAddress = 1;
        c.store(t, c.address, c.value);
        EXPECT_EQ(t.takeOutput(), c.warning);
        // Clearing bit 0 turns a byte address into that of the word which holds it.
        EXPECT_EQ(t.readWord(c.address & 0177776), c.expectedWord);
    }
}

// One store through user page 2 over a known old word. The low two bits of mmuValue choose how the
// new value is merged.
struct PlaneCase {
    const char* name;
    uint16_t mmuValue; // USER MMU 2
    int store;         // 0 writeWord, 1 rmwByte, 2 writeByte, 3 rmwWord
    uint16_t address;
    uint16_t oldWord;
    uint16_t value;
    uint16_t expectedWord;
};

// A zero field in the new value keeps the old field, so zero acts as transparent. In mode 1,
// 0x000C over 0x5555 has one non-zero 2-bit field, and the last digit 0101 becomes 1101, giving
// 0x555D. In mode 2 the fields are nibbles, so 0x00F0 over 0x1234 gives 0x12F4. Word writes and
// read-modify-write bytes merge this way; plain byte writes and read-modify-write words do not.
const PlaneCase planeCases[] = {
    {"mode 0 stores plainly", 0, 0, 040000, 0x5555, 0x000C, 0x000C},
    {"mode 1 keeps zero 2-bit fields", 1, 0, 040000, 0x5555, 0x000C, 0x555D},
    {"mode 2 keeps zero nibbles", 2, 0, 040000, 0x1234, 0x00F0, 0x12F4},
    {"mode 3 acts as mode 2", 3, 0, 040000, 0x1234, 0x00F0, 0x12F4},
    {"mode 2 replaces non-zero nibbles whole", 2, 0, 040000, 0xFFFF, 0x1010, 0x1F1F},
    {"mode 2 on a read-modify-write byte", 2, 1, 040000, 0x775A, 0x03, 0x7753},
    {"mode 1 on the odd byte", 1, 1, 040001, 0x5555, 0x30, 0x7555},
    {"plain byte write ignores the mode", 2, 2, 040000, 0x775A, 0x03, 0x7703},
    {"read-modify-write word ignores the mode", 2, 3, 040000, 0x1234, 0x00F0, 0x00F0},
};

TEST(MemoryMap, PlaneModesOnUserStores) {
    for (const PlaneCase& c : planeCases) {
        SCOPED_TRACE(c.name);
        TestMachine t;
        t.setMode(true);
        // The register is written in HALT mode and the store then made in USER mode, because the
        // plane mode belongs to the user map.
        t.writeWord(0161224, static_cast<uint16_t>(0100 | c.mmuValue)); // frame 4 = physical 040000
        t.setMode(false);
        // The old word goes straight into RAM, past the bus, so that the plane mode cannot alter
        // it.
        t.setRamWord(040000, c.oldWord);
        t.cpu().prefetchAddress = 1;
        // Each kind of store goes through its own bus slot, and the slots differ in whether they
        // obey the plane mode.
        switch (c.store) {
        case 0:
            t.writeWord(c.address, c.value);
            break;
        case 1:
            t.rmwByte(c.address, static_cast<uint8_t>(c.value));
            break;
        case 2:
            t.writeByte(c.address, static_cast<uint8_t>(c.value));
            break;
        case 3:
            t.rmwWord(c.address, c.value);
            break;
        }
        // The even word is checked for the odd-byte row too, which also shows that the other byte
        // is unchanged.
        EXPECT_EQ(t.ramWord(040000), c.expectedWord);
        EXPECT_EQ(t.takeOutput(), "");
    }
}

TEST(MemoryMap, HaltModeStoresIgnoreThePlaneMode) {
    TestMachine t;
    t.setMode(true);
    // The frame bits are 0, so user page 2 and HALT page 2 show the same physical memory, and the
    // mode of the map in use is the one difference.
    t.writeWord(0161224, 2); // user page 2 in plane mode 2
    t.setRamWord(0, 0x1234);
    t.writeWord(040000, 0x00F0); // HALT page 2 shows physical 0
    // A merge in mode 2 would have left 0x12F4 here.
    EXPECT_EQ(t.ramWord(0), 0x00F0);
}

// One access to the HI page, with the state of the latch before it and the PPIB value, RAM and
// text expected after it.
struct HiPageCase {
    const char* name;
    bool halt;
    // A value other than 0 stands for an earlier HI page access that has not been acknowledged
    // yet.
    uint16_t latchBefore; // haltMmu[0] at the start
    int access;           // 0 readWord, 1 readByte, 2 writeWord, 3 rmwWord, 4 rmwByte, 5 writeByte
    uint16_t address;
    uint16_t expected; // value read, or the RAM word after the store
    uint16_t ppibAfter;
    const char* output;
};

// PPIB starts at 013. A read clears bit 0 and leaves 012, a write clears bit 1 and leaves 011, and
// a read-modify-write clears both and leaves 010. A latch that is still set adds a warning whose
// number depends on the slot, except for the plain byte write. HALT mode adds its own warning,
// which comes first.
const HiPageCase hiPageCases[] = {
    {"word read in user mode", false, 0, 0, 0170002, 0x0302, 012, ""},
    {"unacknowledged word read", false, 0170010, 0, 0170002, 0x0302, 012, "WARNING 03!!! at 0x0140\n"},
    {"byte read of an odd address", false, 0, 1, 0170003, 0x03, 012, ""},
    {"unacknowledged byte read", false, 0170010, 1, 0170003, 0x03, 012, "WARNING 12!!! at 0x0140\n"},
    {"word write", false, 0, 2, 0170002, 0xBEEF, 011, ""},
    {"unacknowledged word write", false, 0170010, 2, 0170002, 0xBEEF, 011, "WARNING 10b!!! at 0x0140\n"},
    {"read-modify-write word", false, 0170010, 3, 0170002, 0xBEEF, 010, "WARNING 09!!! at 0x0140\n"},
    {"read-modify-write byte", false, 0170010, 4, 0170003, 0xEF02, 010, "WARNING 13!!! at 0x0140\n"},
    {"byte write has no second-access warning", false, 0170010, 5, 0170002, 0x03EF, 011, ""},
    {"word read in HALT mode", true, 0, 0, 0177776, 0xFFFE, 012, "*** WARNING HALT HI PAGE! ***\n"},
    {"HALT mode and unacknowledged", true, 0170010, 0, 0170002, 0x0302, 012,
     "*** WARNING HALT HI PAGE! ***\nWARNING 03!!! at 0x0140\n"},
};

TEST(MemoryMap, HiPageReachesLowRamAndRaisesTheEvent) {
    for (const HiPageCase& c : hiPageCases) {
        SCOPED_TRACE(c.name);
        TestMachine t;
        // The HI page covers 010000 bytes, so this fills all the RAM it can reach. Each byte holds
        // the low part of its address: the word at 2 is made of 02 and 03 and reads 0x0302.
        for (uint32_t i = 0; i < 010000; ++i)
            t->memory->ram[i] = static_cast<uint8_t>(i);
        t.setRamWord(07776, 0xFFFE);
        // The latch is set directly, since a bus access made to set it could change PPIB or the
        // event flags.
        t->registers.haltMmu[0] = c.latchBefore;
        t.setMode(c.halt);
        t.cpu().prefetchAddress = 1;
        uint16_t result = 0;
        switch (c.access) {
        case 0:
            result = t.readWord(c.address);
            break;
        case 1:
            result = t.readByte(c.address);
            break;
        case 2:
            t.writeWord(c.address, 0xBEEF);
            // The low twelve bits of a HI page address are the physical address; the mask drops
            // bit 0 as well, to get the whole word.
            result = t.ramWord(c.address & 07776);
            break;
        case 3:
            t.rmwWord(c.address, 0xBEEF);
            result = t.ramWord(c.address & 07776);
            break;
        case 4:
            t.rmwByte(c.address, 0xEF);
            result = t.ramWord(c.address & 07776);
            break;
        case 5:
            t.writeByte(c.address, 0xEF);
            result = t.ramWord(c.address & 07776);
            break;
        }
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(t->ppi.PPIB, c.ppibAfter);
        // Equality, and not a test of one bit, shows that no other event was raised.
        EXPECT_EQ(t->interrupts.eventFlags, eventHiPage);
        // The latch takes the even address: an access at 0170003 leaves 0170002.
        EXPECT_EQ(t->registers.haltMmu[0], c.address & 0177776);
        EXPECT_EQ(t.takeOutput(), c.output);
    }
}

TEST(MemoryMap, ReadingHaltMmu0RearmsTheHiPageBitsButKeepsTheLatch) {
    TestMachine t;
    t.setMode(false);
    t.cpu().prefetchAddress = 1;
    t.readWord(0170002);
    // The read before cleared bit 0 of PPIB and this write clears bit 1, which gives 010. The
    // latch moves on to the address of the later access.
    t.writeWord(0170004, 1);
    EXPECT_EQ(t->ppi.PPIB, 010);
    t.setMode(true);
    // Reading the register returns the latch and, as a side effect, sets both PPIB bits again. The
    // latch itself stays until 0 is written, so a further HI page access before that would still
    // count as unacknowledged.
    EXPECT_EQ(t.readWord(0161200), 0170004);
    EXPECT_EQ(t->ppi.PPIB, 013);
    EXPECT_EQ(t->registers.haltMmu[0], 0170004);
    t.writeWord(0161200, 0); // the firmware's acknowledgement
    EXPECT_EQ(t->registers.haltMmu[0], 0);
}

TEST(MemoryMap, PrefetchHitsAndInvalidation) {
    TestMachine t;
    t.setMode(false);
    t.cpu().pc() = 01000;
    t.setRamWord(01000, 012700);
    t.setRamWord(01002, 5);
    // The prefetch loads the word at pc and records its address; a later read hits when its
    // address equals the recorded one.
    t.cpu().slots.prefetch(t.cpu());
    EXPECT_EQ(t.cpu().prefetchWord, 012700);
    EXPECT_EQ(t.cpu().prefetchAddress, 01000);

    // A hit returns the prefetched word even though memory changed, costs
    // 1024 units and reads ahead at pc.
    t.setRamWord(01000, 0);
    // The program counter moves on first, because the read-ahead that follows a hit loads from pc.
    t.cpu().pc() = 01002;
    t.cpu().budget = 0;
    EXPECT_EQ(t.readWord(01000), 012700);
    EXPECT_EQ(t.cpu().budget, -1024);
    EXPECT_EQ(t.cpu().prefetchAddress, 01002);
    EXPECT_EQ(t.cpu().prefetchWord, 5);

    // A byte store leaves the prefetch valid, a word store invalidates it.
    t.rmwByte(01002, 7);
    EXPECT_EQ(t.cpu().prefetchAddress, 01002);
    // The stored 7 is in memory now, but the prefetch still holds the old 5.
    EXPECT_EQ(t.cpu().prefetchWord, 5);
    t.writeByte(01002, 7);
    EXPECT_EQ(t.cpu().prefetchAddress, 01002);
    t.writeWord(01002, 6);
    // Invalidating lowers the recorded address by one. The result, 01001, is odd and so cannot
    // equal the even address of a word.
    EXPECT_EQ(t.cpu().prefetchAddress, 01001);
    // The address is made valid again by hand, so that the read-modify-write store is seen to
    // invalidate by itself.
    t.cpu().prefetchAddress = 01002;
    t.rmwWord(01002, 6);
    EXPECT_EQ(t.cpu().prefetchAddress, 01001);

    // A read-modify-write never takes the prefetched value.
    t.cpu().prefetchAddress = 01002;
    // A value that differs from the 6 in memory is planted, so dataIn shows which of the two was
    // used.
    t.cpu().prefetchWord = 0111;
    t.cpu().address = 01002;
    t.cpu().slots.rmwWord(t.cpu());
    EXPECT_EQ(t.cpu().dataIn, 6);
    EXPECT_EQ(t.takeOutput(), "");
}

// An invalid prefetch (odd prefetchAddress) never hits, and a word store
// through the odd address of the prefetched word still invalidates it.
TEST(MemoryMap, OddAddressesAndTheInvalidatedPrefetch) {
    TestMachine t;
    t.setMode(false);
    t.cpu().pc() = 01000;
    t.setRamWord(0776, 0444);
    t.setRamWord(01000, 012700);
    t.cpu().slots.prefetch(t.cpu());
    t.writeWord(01000, 0555);
    // The invalid mark is itself a possible bus address, 0777, and the reads below use exactly
    // that address.
    ASSERT_EQ(t.cpu().prefetchAddress, 0777);

    // A hit would take 1024 from the budget, so starting at 0 makes a wrong hit visible.
    t.cpu().budget = 0;
    EXPECT_EQ(t.readWord(0777), 0444) << "a word read at 0777 is the word at 0776";
    EXPECT_EQ(t.cpu().budget, 0) << "no prefetch-hit charge";
    EXPECT_EQ(t.readByte(0777) & 0377, 01) << "the high byte of the word at 0776";

    // The prefetch is loaded again because the store above left it invalid, and the next check
    // needs a valid one.
    t.cpu().slots.prefetch(t.cpu());
    ASSERT_EQ(t.cpu().prefetchAddress, 01000);
    t.writeWord(01001, 0666);
    EXPECT_EQ(t.cpu().prefetchAddress, 0777);
    // The store through 01001 has just invalidated the prefetch, so it is restored before the
    // other kind of store is tried.
    t.cpu().prefetchAddress = 01000;
    t.rmwWord(01001, 0777);
    EXPECT_EQ(t.cpu().prefetchAddress, 0777);
    EXPECT_EQ(t.takeOutput(), "");
}

// One call of a bus slot with the program counter at a given place, and the warning this should
// print.
struct PcWarningCase {
    const char* name;
    uint16_t pc;
    int slot; // 0 fetch, 1 prefetch, 2 readWord hit, 3 readByte hit, 4 readWordUser hit
    const char* output;
};

// The address printed is the program counter, not the operand. The fetch at 0157776 moves pc on by
// 2 to 0160000, which is 0xE000, and so warns although the instruction itself lay in memory. A hit
// in readWordUser warns even with pc in memory, with 05 in place of 04.
const PcWarningCase pcWarningCases[] = {
    {"fetch leaves memory", 0157776, 0, "WARNING 00!!! at 0xE000\n"},
    {"prefetch at the I/O page", 0160000, 1, "WARNING 01!!! at 0xE000\n"},
    {"word read hit with pc in the I/O page", 0160000, 2, "WARNING 02!!! at 0xE000\n"},
    {"byte read hit with pc in the HI page", 0170000, 3, "WARNING 11!!! at 0xF000\n"},
    {"urd hit with pc in memory", 01000, 4, "WARNING 05!!! at 0x0200\n"},
    {"urd hit with pc in the I/O page", 0160000, 4, "WARNING 04!!! at 0xE000\n"},
    {"fetch inside memory", 01000, 0, ""},
};

TEST(MemoryMap, InstructionStreamOutsideMemoryWarns) {
    for (const PcWarningCase& c : pcWarningCases) {
        SCOPED_TRACE(c.name);
        TestMachine t;
        t.cpu().pc() = c.pc;
        t.cpu().prefetchWord = 0123;
        // The operand address set next equals this one, so the three read slots hit and go on to
        // read ahead at pc, which is the step that warns.
        t.cpu().prefetchAddress = 0100;
        t.cpu().address = 0100;
        switch (c.slot) {
        case 0:
            t.cpu().slots.fetch(t.cpu());
            break;
        case 1:
            t.cpu().slots.prefetch(t.cpu());
            break;
        case 2:
            t.cpu().slots.readWord(t.cpu());
            break;
        case 3:
            t.cpu().slots.readByte(t.cpu());
            break;
        case 4:
            t.cpu().slots.readWordUser(t.cpu());
            break;
        }
        EXPECT_EQ(t.takeOutput(), c.output);
    }
}

TEST(MemoryMap, FetchAdvancesAndReadsAhead) {
    TestMachine t;
    // After Reset the prefetch holds ROM word 0500.
    t.setRomWord(0500, 012700);
    t.setRomWord(0502, 000005);
    // The reset must come after the ROM words are set, because it is what loads the prefetch from
    // 0500.
    resetMachine(*t);
    EXPECT_EQ(t.cpu().prefetchWord, 012700);
    // The prefetched word moves into ir, pc goes from 0500 to 0502, and the word there is read
    // ahead to refill the prefetch.
    t.cpu().slots.fetch(t.cpu());
    EXPECT_EQ(t.cpu().ir, 012700);
    EXPECT_EQ(t.cpu().pc(), 0502);
    EXPECT_EQ(t.cpu().prefetchAddress, 0502);
    EXPECT_EQ(t.cpu().prefetchWord, 5);
}

TEST(MemoryMap, UserSlotsUseTheUserMapInHaltMode) {
    TestMachine t;
    t.setMode(true);
    // The value 0100 times 0400 is 040000. In the HALT map page 0 is ROM, so reaching RAM through
    // it proves that the user map was used.
    t.writeWord(0161220, 0100); // user page 0 at physical 040000
    t.cpu().prefetchAddress = 1;
    t.setRamWord(040010, 0xCAFE);
    t.cpu().address = 010;
    t.cpu().slots.readWordUser(t.cpu());
    EXPECT_EQ(t.cpu().dataIn, 0xCAFE);
    t.cpu().address = 012;
    t.cpu().dataOut = 0xF00D;
    t.cpu().slots.writeWordUser(t.cpu());
    EXPECT_EQ(t.ramWord(040012), 0xF00D);
    EXPECT_EQ(t.takeOutput(), "");

    // Above memory they reach nothing.
    t.cpu().dataIn = 0x1111;
    t.cpu().address = 0161220;
    t.cpu().slots.readWordUser(t.cpu());
    EXPECT_EQ(t.cpu().dataIn, 0x1111);
    t.cpu().address = 0170000;
    // These are addresses of a page register and of the HI page. The checks below show that the
    // register keeps its value and that no HI page event is raised.
    t.cpu().dataOut = 0;
    t.cpu().slots.writeWordUser(t.cpu());
    EXPECT_EQ(t->registers.userMmu[0], 0100);
    EXPECT_EQ(t->interrupts.eventFlags, 0);
    // The read prints number 06 and the write 08, in the order of the two calls.
    EXPECT_EQ(t.takeOutput(), "WARNING 06!!! at 0x0140\nWARNING 08!!! at 0x0140\n");
}

TEST(MemoryMap, UrdPrefetchHitGivesBackTime) {
    TestMachine t;
    t.cpu().pc() = 02000;
    t.cpu().prefetchAddress = 01776;
    t.cpu().prefetchWord = 0x4242;
    // The operand address equals the prefetched one, which makes this read a hit.
    t.cpu().address = 01776;
    t.cpu().budget = 0;
    t.cpu().slots.readWordUser(t.cpu());
    EXPECT_EQ(t.cpu().dataIn, 0x4242);
    // This hit adds 512 to the budget, whereas a hit in readWord takes 1024 from it.
    EXPECT_EQ(t.cpu().budget, 512);
    // As after any other hit, the prefetch has been loaded again from pc.
    EXPECT_EQ(t.cpu().prefetchAddress, 02000);
}

} // namespace

} // namespace korvalith
