// The monitor on a machine in memory: the flags string, the whole dump with
// every field distinct, the side-effect-free bus reader, the listing's
// bounds, the files and their failures, the trace's file and its limit, and
// the checks that need no program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "machine/machine.h"
#include "debug/monitor.h"

namespace korvalith {

namespace fs = std::filesystem;

namespace {

// A reset machine with the monitor on, its console in memory, its
// input a text, and its files in a directory of the test's own.
class MonitorMachine {
public:
    // Builds a machine a test can use at once. The monitor is attached before monitorOf is asked
    // for its settings, and fileDirectory points at the test's own folder before a file can be
    // written.
    explicit MonitorMachine(const std::string& input = "") {
        machine = createMachine(nullptr);
        resetMachine(*machine);
        attachMonitor(*machine);
        setInput(input);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id make the folder's name, so two test processes running
        // side by side do not share one. Rows of one test do get the same folder, one after the
        // other.
        directory = fs::temp_directory_path() /
                    (std::string("korvalith_monitor_unit_") + info->name() + "_" + std::to_string(getpid()));
        // Clears what an earlier run that died under the same name may have left, since the tests
        // count entries and read files back.
        fs::remove_all(directory);
        fs::create_directories(directory);
        monitorOf(*machine).fileDirectory = directory.string();
    }
    ~MonitorMachine() {
        machine.reset(); // removes a trace's file before its directory goes
        fs::remove_all(directory);
    }

    // Replaces the whole input, its read position included; text not yet read is dropped.
    void setInput(const std::string& text) { monitorInput = MonitorInput{text}; }

    // Takes the text out of the console, so a second call returns what was printed since the
    // first. A test that needs the text twice must keep it in a variable.
    std::string output() { return machine->console.take(); }

    // The check as the host serves it: at a stop, the prompt reads a reply.
    // False when the check stopped and the input had ended.
    bool check() {
        // A check that does not stop reads nothing from the input, so the reply is still there for
        // the next stop.
        if (!monitorCheck(*machine))
            return true;
        return serveMonitorPrompt(*machine, monitorInput) != PromptEnd::endOfInput;
    }

    // Opened as binary so that bytes and sizes are compared as written. A file that is missing
    // reads as an empty string, so a test expecting an empty file has to ask fs::exists as well.
    std::string file(const char* name) {
        std::ifstream in(directory / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Words at a physical RAM address, low byte first.
    void putWords(uint32_t physical, std::initializer_list<uint16_t> words) {
        // The word 012700 (0x15C0) is stored as C0, then 15. There is no range check: the caller
        // keeps the addresses inside the RAM.
        for (uint16_t w : words) {
            machine->memory->ram[physical++] = static_cast<uint8_t>(w);
            machine->memory->ram[physical++] = static_cast<uint8_t>(w >> 8);
        }
    }

    Machine* operator->() { return machine.get(); }
    Machine& operator*() { return *machine; }

    std::unique_ptr<Machine> machine;
    fs::path directory;

private:
    // Kept between calls of check(), so each prompt goes on where the last one stopped reading.
    MonitorInput monitorInput;
};

TEST(MonitorDump, FlagsString) {
    struct Row {
        uint16_t psw;
        const char* flags;
    };
    // Bit 8 chooses H or U, bits 7-5 show as P65 and bits 4-0 as TNZVC. 0417 is bit 8 and bits
    // 3-0, so H----NZVC; the last row sets bits 15-9 alone, which show nowhere.
    const Row rows[] = {
        {0740, "HP65-----"}, {0004, "U-----Z--"}, {0340, "UP65-----"}, {0417, "H----NZVC"},
        {0020, "U---T----"}, {0000, "U--------"}, {0777, "HP65TNZVC"}, {0177000, "U--------"},
    };
    for (const Row& r : rows) {
        // Nine characters and the terminating zero.
        char flags[10];
        formatFlags(flags, r.psw);
        EXPECT_STREQ(flags, r.flags) << "PSW " << std::oct << r.psw;
    }
}

TEST(MonitorDump, EveryFieldInItsPlace) {
    MonitorMachine t;
    Machine& m = *t;
    // The dump shows each register without its low four bits, as three digits: 0x0010 gives 001,
    // 0x0008 gives 000 and 0x7FFF gives 7FF.
    const uint16_t halt[8] = {0x0010, 0x0120, 0xFFF0, 0x1234, 0x0008, 0x7FFF, 0x8000, 0x0AB0};
    const uint16_t user[8] = {0x0FF0, 0x0000, 0x1000, 0x2340, 0x3450, 0x4560, 0x5670, 0xFFFF};
    for (int i = 0; i < 8; ++i) {
        m.registers.haltMmu[i] = halt[i];
        m.registers.userMmu[i] = user[i];
    }
    // Both port values have higher bits set as well, so a dump that did not mask them off would
    // differ.
    m.ppi.ppicLatch = 0172; // bits 3-0: 1010
    m.ppi.PPIB = 0105;      // bits 3-0: 0101
    // 0201 has bits 7 and 0 set, hence 7------0. For PICMR the low byte 0362 has bits 7-4 and 1,
    // hence 7654--1-; its high byte is all ones and must not show.
    m.interrupts.PIC_IRQM = 0201;
    m.interrupts.PICMR = 0177762; // low byte 0362
    Cpu& cpu = m.cpu;
    // R0 to R5 get 1111 to 6666, so two registers printed in each other's place are noticed.
    for (int i = 0; i < 6; ++i)
        cpu.r[i] = static_cast<uint16_t>(0x1111 * (i + 1));
    cpu.sp() = 0xABCD;
    cpu.savedPsw = 0x0123;
    cpu.savedPc = 0xBEEF;
    // Bit 8 puts the CPU in HALT mode, so the listing beside the registers is read through the
    // HALT map, where the words below are placed.
    cpu.psw = 0417;
    // HALT page 2 shows physical 0 at 040000 (0x4000).
    t.putWords(0, {012700, 001234, 016767, 000100, 000200, 004767, 000020, 0170000, 0000207});
    // The listing starts at the PC. Relative operands show the address they reach: the word 0040
    // at 4006 counts from 4008 and gives $4048, the word 0080 at 4008 counts from 400A and gives
    // $408A.
    cpu.pc() = 0x4000;
    // Ctr is the budget divided by 256: 0x123456 gives 0x1234, which is 4660 in decimal, padded to
    // six digits.
    cpu.budget = 0x123456;
    // A count of 70,000 shows as its low 16 bits, 4,464.
    m.sound.timerStart = timerNow(m) - 70000u * 1024u;

    printMonitorDump(m);
    EXPECT_EQ(t.output(), "HALT MMU: 001, 012, FFF, 123, 000, 7FF, 800, 0AB\n"
                          "USER MMU: 0FF, 000, 100, 234, 345, 456, 567, FFF\n"
                          "SNDC2R = 4464\n"
                          "PPIC = I-1-\n"
                          "PPIB = -I-0\n"
                          "PIC_IRQM = 7------0\n"
                          "PICMR    = 7654--1-\n"
                          "\n"
                          " R0=1111  R4=5555  PSW =010F     4000  15C0 029C       MOV   #$029C,R0\n"
                          " R1=2222  R5=6666  PSW'=0123     4004  1DF7 0040 0080  MOV   ($4048),($408A)\n"
                          " R2=3333  SP=ABCD  PC' =BEEF     400A  09F7 0010       JSR   $401E\n"
                          " R3=4444  PC=4000  Ctr=004660    400E  F000            NOP   *\n"
                          " Flags = H----NZVC  CPU (Main)   4010  0087            RTS   \n"
                          "\n\n");
}

TEST(MonitorDump, CounterOfABudgetOverrun) {
    // The budget's 32 bits divided unsigned: an overrun of 8 ticks shows as
    // (2^32 - 2048) / 256.
    MonitorMachine t;
    t->cpu.budget = -2048;
    // The count now has eight digits, and the field grows past its six instead of cutting them.
    printRegisterDump(*t, "LABEL");
    const std::string text = t.output();
    EXPECT_NE(text.find("  Ctr=16777208    "), std::string::npos) << text;
    // The test sets no PSW, so HP65----- is what the reset leaves. The caller's label stands where
    // the whole dump has CPU (Main).
    EXPECT_NE(text.find(" Flags = HP65-----  LABEL"), std::string::npos) << text;
}

TEST(MonitorBusReader, ReadsTheCurrentModesMapWithoutSideEffects) {
    MonitorMachine t;
    Machine& m = *t;
    // USER page 1 at physical 0200000, page 7 at physical 0300000; HALT
    // page 7 keeps physical 0.
    m.map.userPages[1] = pagePointerForFrame(0200000 / 4096, 1);
    // Pages are 8 KB of bus addresses, so 0160006 is page 7 at offset 6 and 0170000 is page 7 at
    // offset 0x1000. The frame number counts units of 4096 bytes: 0300000 / 4096 is 24.
    m.map.userPages[7] = pagePointerForFrame(0300000 / 4096, 7);
    m.memory->ram[0200000 + 0x10] = 0x5A;
    m.memory->ram[0300000 + 0x0006] = 0x6B; // bus 0160006 in USER mode
    m.memory->ram[0300000 + 0x1000] = 0x7C; // bus 0170000 in USER mode
    // The same two bus addresses hold other values in HALT mode, so reading through the wrong
    // mode's map gives a wrong byte and not a lucky match.
    m.memory->ram[0x0006] = 0x11;           // bus 0160006 in HALT mode
    m.memory->ram[0x1000] = 0x22;           // bus 0170000 in HALT mode
    m.memory->rom[0x0123] = 0x33;           // HALT page 0 is the ROM
    // Noted before the reads and compared after them, to catch a read that changes a port, the
    // event flags or a mapping register.
    const uint16_t ppib = m.ppi.PPIB;
    const uint8_t events = m.interrupts.eventFlags;
    const uint16_t hiLatch = m.registers.haltMmu[0];

    struct Row {
        bool halt;
        uint16_t bus;
        uint8_t value;
    };
    const Row rows[] = {
        {false, 020020, 0x5A}, {false, 0160006, 0x6B}, {false, 0170000, 0x7C}, {true, 0160006, 0x11},
        {true, 0170000, 0x22}, {true, 0x0123, 0x33},   {true, 020020, 0x00}, // HALT page 1 is the ROM's second half,
                                                                             // zero here
    };
    // Made once, before the PSW is switched, so the rows pass only if the mode is looked up at
    // each read.
    const BusByteReader reader = monitorBusReader(m);
    for (const Row& r : rows) {
        m.cpu.psw = r.halt ? 0740 : 0000;
        EXPECT_EQ(reader.read(reader.context, r.bus), r.value) << (r.halt ? "HALT " : "USER ") << std::oct << r.bus;
    }
    EXPECT_EQ(m.ppi.PPIB, ppib);
    EXPECT_EQ(m.interrupts.eventFlags, events);
    EXPECT_EQ(m.registers.haltMmu[0], hiLatch);
    EXPECT_EQ(t.output(), "") << "no register handler ran";
}

TEST(MonitorListing, BoundsAndTheAddressAfter) {
    // Physical 0-017777 is zero but for a 6-byte and a 4-byte instruction
    // at 0x4000 (HALT page 2), so every other line is a 2-byte HALT.
    struct Row {
        const char* name;
        uint32_t start, end;
        unsigned lines;
        uint32_t after;
    };
    // The end is inclusive and an instruction is listed whole. From 0x4000 to 0x400A come the
    // 6-byte one, the 4-byte one at 0x4006 and the HALT at 0x400A: three lines, and 0x400C after.
    // At least one line is written, even with the end below the start. The address after keeps the
    // bits above 16: 0x14000 leads to 0x1400A.
    const Row rows[] = {
        {"to the instruction at the end", 0x4000, 0x400A, 3, 0x400C},
        {"an end inside the first instruction", 0x4000, 0x4002, 1, 0x4006},
        {"an end below the start", 0x4006, 0x3000, 1, 0x400A},
        {"end 0xFFFF ends at the wrap", 0xFFF8, 0xFFFF, 4, 0x10000},
        {"end 0xFFFE ends at the wrap", 0xFFFC, 0xFFFE, 2, 0x10000},
        {"an end beyond 16 bits compares its low 16 bits", 0xFFFC, 0x3FFFE, 2, 0x10000},
        {"a start beyond 16 bits", 0x14000, 0x4008, 2, 0x1400A},
        {"the last word alone", 0xFFFE, 0x0000, 1, 0x10000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new machine for each row, because the listing moves monitorAddress and leaves its file
        // behind.
        MonitorMachine t;
        t.putWords(0, {016767, 000100, 000200, 012700, 001234});
        t->command.monitorAddress = r.start;
        t->command.monitorEndAddress = r.end;
        ASSERT_TRUE(writeDisassemblyDump(*t));
        EXPECT_EQ(t->command.monitorAddress, r.after);
        const std::string listing = t.file(disassemblyDumpFileName);
        unsigned lines = 0;
        for (size_t at = 0; (at = listing.find('\n', at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, r.lines) << listing;
        char first[8];
        // The address column has four digits, so a start of 0x14000 is listed as 4000. Six
        // characters and the terminating zero fit the eight bytes.
        std::snprintf(first, sizeof first, "%04X  ", r.start & 0xFFFF);
        EXPECT_EQ(listing.substr(0, 6), first);
        EXPECT_EQ(listing.size(), 61u * r.lines) << "every line is 60 characters and a line feed";
    }
}

TEST(MonitorFiles, EachFileIsToldWithItsSize) {
    MonitorMachine t;
    t.putWords(0x4000 - 0x4000, {016767, 000100, 000200}); // HALT page 2 shows physical 0 at 0x4000
    // A mark in the last byte of the RAM shows that the dump reaches the end and not merely that
    // the file has the right length.
    t->memory->ram[ramBytes - 1] = 0x5A;
    t->command.monitorAddress = 0x4000;
    // Start and end are the same, so one instruction is listed: one line of 61 bytes.
    t->command.monitorEndAddress = 0x4000;
    ASSERT_TRUE(writeDisassemblyDump(*t));
    ASSERT_TRUE(writeMemoryDump(*t));
    const std::string path = t.directory.string() + "/";
    EXPECT_EQ(t.output(),
              path + "PK11DisDump.txt written (61 bytes)\n" + path + "PK11Memory.bin written (4194304 bytes)\n");
    const std::string ram = t.file(memoryDumpFileName);
    // An ASSERT, because the next line indexes the last byte and must not run on a shorter string.
    ASSERT_EQ(ram.size(), ramBytes);
    EXPECT_EQ(ram[ramBytes - 1], 0x5A);
    EXPECT_EQ(t.file(disassemblyDumpFileName).substr(0, 28), "4000  1DF7 0040 0080  MOV   ");
}

TEST(MonitorFiles, AFileThatCannotBeWrittenIsReportedWithItsReasonAndChangesNothing) {
    // A missing folder refuses all three; a folder in the way of a name
    // refuses that one alone.
    struct Row {
        const char* name;
        std::string folder;
        std::string blocked; // a folder of this name is made in the way
        std::string reason;
    };
    const Row rows[] = {
        {"a missing folder", "missing", "", "No such file or directory"},
        {"a folder in the way", "", "*", "the name is a folder"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MonitorMachine t;
        const fs::path folder = r.folder.empty() ? t.directory : t.directory / r.folder;
        monitorOf(*t).fileDirectory = folder.string();
        // Any text in blocked puts a folder under each of the three file names; the text itself is
        // not used as a name.
        if (!r.blocked.empty())
            for (const char* name : {memoryDumpFileName, disassemblyDumpFileName, traceFileName})
                fs::create_directory(folder / name);
        // A listing that succeeded would move this address on, so finding 0x4000 afterwards shows
        // the failure changed nothing.
        t->command.monitorAddress = 0x4000;
        EXPECT_FALSE(writeDisassemblyDump(*t));
        EXPECT_EQ(t->command.monitorAddress, 0x4000u);
        EXPECT_FALSE(writeMemoryDump(*t));
        EXPECT_FALSE(startTrace(*t));
        EXPECT_FALSE(monitorOf(*t).traceEnabled);
        const std::string path = folder.string() + "/";
        // The messages follow the order of the three calls above, two lines for each.
        EXPECT_EQ(t.output(), "Can't create PK11DisDump.txt file!\n" + path + "PK11DisDump.txt: " + r.reason +
                                  "\n"
                                  "Can't create PK11Memory.bin file!\n" +
                                  path + "PK11Memory.bin: " + r.reason +
                                  "\n"
                                  "Can't create VORIDebugDump.txt file!\n" +
                                  path + "VORIDebugDump.txt: " + r.reason + "\n");
        // Nothing is left behind: no file, no temporary one.
        size_t entries = 0;
        // Iterating over a missing folder would throw, so its entries count as 0.
        if (fs::exists(folder))
            for ([[maybe_unused]] const fs::directory_entry& e : fs::directory_iterator(folder))
                ++entries;
        // The three are the folders put in the way; a temporary file left behind would make a
        // fourth.
        EXPECT_EQ(entries, r.blocked.empty() ? 0u : 3u);
    }
}

// PC 0500 is 0x0140. The line is 28 characters and 32 blanks, 60 in all; with the line feed the
// trace writes before it, 61 bytes.
const std::string haltLine = "0140  0000            HALT  " + std::string(32, ' ');

TEST(MonitorTrace, TheFileAppearsWhenTheTraceEnds) {
    MonitorMachine t;
    ASSERT_TRUE(startTrace(*t));
    traceInstruction(*t); // PC 0500: the word there in the ROM is 0
    // Tracing writes the instruction at the PC without running it, so the PC stays and the second
    // line equals the first.
    traceInstruction(*t);
    EXPECT_FALSE(fs::exists(t.directory / traceFileName)) << "a trace under way is not yet in place";
    endTrace(*t);
    EXPECT_FALSE(monitorOf(*t).traceEnabled);
    EXPECT_EQ(t.file(traceFileName), "\n" + haltLine + "\n" + haltLine);
    EXPECT_EQ(t.output(), (t.directory / traceFileName).string() + " written (122 bytes)\n");
    endTrace(*t);
    EXPECT_EQ(t.output(), "") << "a trace ends once";
}

TEST(MonitorTrace, ATraceStartedAgainEndsTheOneRunning) {
    MonitorMachine t;
    ASSERT_TRUE(startTrace(*t));
    traceInstruction(*t);
    traceInstruction(*t);
    // The first trace is finished and reported with its two lines, 2 x 61 = 122 bytes, before the
    // new one begins.
    ASSERT_TRUE(startTrace(*t));
    EXPECT_EQ(t.output(), (t.directory / traceFileName).string() + " written (122 bytes)\n");
    traceInstruction(*t);
    endTrace(*t);
    // The second trace replaces the file under the same name and is not added to it, so one line
    // remains.
    EXPECT_EQ(t.file(traceFileName), "\n" + haltLine);
}

TEST(MonitorTrace, TheLimitEndsTheTraceWithAMessage) {
    // Each line is 61 bytes: a limit of 150 takes two of them.
    MonitorMachine t;
    // Two lines make 122 bytes and a third would make 183, so the third is left out whole and the
    // trace ends there. The two calls after it add nothing to the file or the console.
    monitorOf(*t).traceLimit = 150;
    ASSERT_TRUE(startTrace(*t));
    for (int i = 0; i < 5; ++i)
        traceInstruction(*t);
    EXPECT_FALSE(monitorOf(*t).traceEnabled);
    EXPECT_EQ(t.output(), "The trace has reached its limit of 150 bytes and ends here\n" +
                              (t.directory / traceFileName).string() + " written (122 bytes)\n");
    EXPECT_EQ(t.file(traceFileName), "\n" + haltLine + "\n" + haltLine);
}

TEST(MonitorTrace, AStopEndsTheTrace) {
    MonitorMachine t("v 0\n");
    ASSERT_TRUE(startTrace(*t));
    traceInstruction(*t);
    // With v the check stops at once; the input's line then answers the prompt, so check() returns
    // true.
    t->command.monitorCommand = 'v';
    EXPECT_TRUE(t.check());
    EXPECT_FALSE(monitorOf(*t).traceEnabled);
    // rfind with position 0 looks at the start of the text alone, which makes this a test of how
    // the output begins.
    EXPECT_EQ(t.output().rfind((t.directory / traceFileName).string() + " written (61 bytes)\nHALT MMU: ", 0), 0u)
        << "the trace is told before the dump";
    EXPECT_EQ(t.file(traceFileName), "\n" + haltLine);
}

TEST(MonitorCheck, CommandsThatNeedNoProgram) {
    // A check with PC 0500, word 0 there; input "v\n" answers the prompt.
    struct Row {
        const char* name;
        char command;
        uint32_t address;
        bool stops;
        uint16_t pcAfter;
    };
    // r compares its whole address with the 16-bit PC: 0200500 has 0500 in its low 16 bits and
    // still does not match. j drops the upper bits instead, so 0x14000 sets the PC to 0x4000.
    const Row rows[] = {
        {"r at another address runs on", 'r', 0501, false, 0500},
        {"r with the PC above 16 bits runs on", 'r', 0200500, false, 0500},
        {"r at the PC stops", 'r', 0500, true, 0500},
        {"e runs on before anything but an RTS", 'e', 0, false, 0500},
        {"f runs on to the end of the frame", 'f', 0, false, 0500},
        {"j takes the low 16 bits", 'j', 0x14000, true, 0x4000},
        {"v stops", 'v', 0, true, 0500},
        {"Enter stops", '\n', 0, true, 0500},
        {"a command 0 stops", 0, 0, true, 0500},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MonitorMachine t("v\n");
        // HALT page 2 shows physical 0 at 0x4000, so this is the word the j row lands on.
        t.putWords(0, {0012345});
        t->command.monitorCommand = r.command;
        t->command.monitorAddress = r.address;
        // True for the rows that run on as well as for those that stop and read the v, so the dump
        // at the start of the output is what tells them apart.
        EXPECT_TRUE(t.check());
        const std::string text = t.output();
        EXPECT_EQ(text.find("HALT MMU: ") == 0, r.stops) << text;
        EXPECT_EQ(t->cpu.pc(), r.pcAfter);
        if (r.command == 'j') {
            // The jump moves the prefetch with the PC; otherwise it would still hold the word from
            // the old address.
            EXPECT_EQ(t->cpu.prefetchAddress, 0x4000);
            EXPECT_EQ(t->cpu.prefetchWord, 0012345);
        }
        // A stop takes the prompt's v as the new command, while a check that runs on leaves the
        // old one in force.
        EXPECT_EQ(t->command.monitorCommand, r.stops ? 'v' : r.command);
    }
}

TEST(MonitorCheck, TheEndOfTheInputEndsTheFrameAtOnce) {
    MonitorMachine t("");
    t->command.monitorCommand = 'v';
    // runFrame does not read the prompt itself: it returns monitorStop, and serving the prompt is
    // left to the caller, here the check below.
    EXPECT_EQ(runFrame(*t, {}).end, FrameEnd::monitorStop);
    EXPECT_FALSE(t.check()) << "the prompt finds no reply";
    // An input that has ended gives no command, so the last one stays.
    EXPECT_EQ(t->command.monitorCommand, 'v');
    EXPECT_EQ(t->cpu.pc(), 0500) << "no instruction ran";
    // The budget is whole, 160000 counts of 256 each, so nothing was spent before the stop.
    EXPECT_EQ(t->cpu.budget, 160000 * 256);
    EXPECT_EQ(t.output().find("HALT MMU: "), 0u);
}

TEST(MonitorCheck, TraceCommandAtThePrompt) {
    MonitorMachine t("l 1234\n");
    t->command.monitorCommand = 'v';
    EXPECT_TRUE(t.check());
    // l starts the trace and then acts as r with the same hexadecimal address, so the machine runs
    // on to 0x1234 while tracing.
    EXPECT_EQ(t->command.monitorCommand, 'r');
    EXPECT_EQ(t->command.monitorAddress, 0x1234u);
    EXPECT_TRUE(monitorOf(*t).traceEnabled);
    endTrace(*t);
    // Asked before the content, because file() gives an empty string for a missing file too. A
    // trace without a line still leaves its file.
    EXPECT_TRUE(fs::exists(t.directory / traceFileName));
    EXPECT_EQ(t.file(traceFileName), "") << "nothing was traced yet";
}

} // namespace

} // namespace korvalith
