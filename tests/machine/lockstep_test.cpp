// The fast engines against the step machine, in lockstep: machines run the
// same random ROM, one on the step machine alone and one on each engine (the
// fused path with its translated code, and the fused path decoding every
// instruction itself), and must agree on the whole processor state at every
// instruction boundary and on memory, devices and console output at every
// frame's end.
//
// The random ROMs mix every instruction form with registers and operand
// words that point into RAM, the I/O page (the interrupt controller, the
// PPI, the page registers, the console port, a register that answers with
// the bus-error trap) and the HI page; traps, HALT-mode entries, VIRQ and
// USER mode with frame interrupts unmasked happen in most of them. The
// first frames are stepped boundary by boundary (the monitor stops after
// every instruction) with a short budget, the last run free under the
// monitor's ordinary 'r', each with a budget cut at random so that a frame
// ends (and the next frame's interrupt comes) anywhere inside a block.
//
// Half of the ROMs run loops in RAM instead of straight random code, so that
// translated blocks run many times: stores into the loop being run, into
// the loop after it and into either through another page (every page maps
// the same RAM at start-up), from USER mode and from the HALT-mode entry's
// code through HALT mode's map; page-register writes and traps inside the
// loops.
//
// A loop of USER code storing through plane modes has its frames cut at
// every boundary of its block in turn, so that the frame interrupt comes at
// each of them.
//
// KORVALITH_LOCKSTEP_ROMS=N runs N ROMs in all (at least the suite's own),
// KORVALITH_LOCKSTEP_FIRST_SEED=S starts the seeds at S; a failure names its
// seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "cpu/cpu_fields.h"
#include "cpu/disassembler.h"
#include "storage/disk_drives.h"
#include "storage/state_fields.h"
#include "tests/machine/machine_fixture.h"
#include "debug/monitor.h"
#include "host/code_memory.h"
#include "machine/native_code.h"
#include "tools/assembler.h"

namespace korvalith {

namespace {

constexpr unsigned suiteBlocks = 8;
constexpr uint64_t suiteRomsPerBlock = 40;
constexpr int lockstepFrames = 3;
constexpr int32_t lockstepBudget = 2000000; // some 800 instructions a frame

uint64_t environmentNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : fallback;
}

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15u + 1) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    uint16_t word() { return static_cast<uint16_t>(next()); }

private:
    uint64_t state_;
};

// I/O registers worth touching: the interrupt controller, the sound
// counter, the PPI, the floppy controller's buffer and registers, the
// keyboard matrix, the console port, page registers (those that map a page
// and those that map none), the clock (odd bytes too), registers that read
// as zero, an odd byte with the default handlers, the register that raises
// the bus-error trap. Many of them the fused path reads and writes itself.
const uint16_t ioRegisters[] = {PICCR,
                                PICMR,
                                SNDC0R,
                                SNDC2R,
                                SNDCR,
                                0161020,
                                PPIA,
                                PPIB,
                                PPIC,
                                PPICR,
                                FDDBR,
                                FDDBR,
                                FDDBR + 1,
                                0161044,
                                FDDBCR,
                                FDDMSR,
                                FDDCR,
                                KBDR,
                                KBDCR,
                                CONDR,
                                CONSR,
                                haltMmuBase,
                                haltMmuBase + 2,
                                haltMmuBase + 4,
                                haltMmuBase + 016,
                                userMmuBase,
                                userMmuBase + 2,
                                userMmuBase + 6,
                                userMmuBase + 016,
                                RTCSEC,
                                RTCDAY,
                                RTCB,
                                nonExistentRegister};

// Addresses beside the edges of plain memory, even and odd: the end of RAM
// under the I/O page and the end of the HALT-mode ROM pages. A register
// holding one, stepped by an autoincrement or autodecrement of either
// width, lands on both sides.
const uint16_t edgeAddresses[] = {0157775, 0157776, 0157777, 0160000, 0160001, 0160002,
                                  037776,  037777,  040000,  040001,  040002};

// An address or value as the generator likes them: mostly RAM, often an I/O
// register or the HI page, sometimes an edge of plain memory, small or
// anything.
uint16_t biasedWord(Random& random) {
    const unsigned pick = random.below(100);
    if (pick >= 84 && pick < 88)
        return edgeAddresses[random.below(sizeof edgeAddresses / sizeof edgeAddresses[0])];
    if (pick < 52)
        return static_cast<uint16_t>(random.below(0160000) & ~1u);
    if (pick < 61)
        return ioRegisters[random.below(sizeof ioRegisters / sizeof ioRegisters[0])];
    if (pick < 68)
        return static_cast<uint16_t>(0170000 + random.below(010000));
    if (pick < 88)
        return static_cast<uint16_t>(random.below(0100));
    return random.word();
}

// A program as words, with the operand words of its pc and index modes.
class Emitter {
public:
    explicit Emitter(Random& random) : random_(random) {}

    // An operand's mode and register, and whether it takes an operand word.
    uint16_t operand(bool& takesWord) {
        const unsigned mode = random_.below(8);
        unsigned reg = random_.below(100) < 80 ? random_.below(6) : 6 + random_.below(2);
        if (reg == 7 && (mode == 0 || mode == 1 || mode == 4 || mode == 5) && random_.chance(80))
            reg = random_.below(6); // pc registers mostly as immediates and addresses
        takesWord = mode >= 6 || (reg == 7 && (mode == 2 || mode == 3));
        return static_cast<uint16_t>(mode << 3 | reg);
    }

    void instruction(std::vector<uint16_t>& out) {
        bool sourceWord = false;
        bool destinationWord = false;
        const unsigned kind = random_.below(100);
        uint16_t code = 0;
        if (kind < 34) {
            static const uint16_t ops[] = {010000,  020000,  030000,  040000,  050000,  060000,
                                           0110000, 0120000, 0130000, 0140000, 0150000, 0160000};
            code = static_cast<uint16_t>(ops[random_.below(12)] | operand(sourceWord) << 6 | operand(destinationWord));
        } else if (kind < 58) {
            static const uint16_t ops[] = {005000, 005100, 005200, 005300, 005400, 005500, 005600,  005700,
                                           006000, 006100, 006200, 006300, 000300, 006700, 0106700, 0106400};
            const uint16_t op = ops[random_.below(16)];
            const bool byteForm = op >= 005000 && op <= 006300 && random_.chance(40);
            code = static_cast<uint16_t>((byteForm ? op | 0100000 : op) | operand(destinationWord));
        } else if (kind < 72) {
            static const uint16_t ops[] = {000400,  001000,  001400,  002000,  002400,  003000,  003400, 0100000,
                                           0100400, 0101000, 0101400, 0102000, 0102400, 0103000, 0103400};
            const int offset = static_cast<int>(random_.below(17)) - 8;
            code = static_cast<uint16_t>(ops[random_.below(15)] | (static_cast<unsigned>(offset) & 0377));
        } else if (kind < 76) {
            code = static_cast<uint16_t>(077000 | random_.below(6) << 6 | (1 + random_.below(8)));
        } else if (kind < 79) {
            code = static_cast<uint16_t>(004000 | random_.below(8) << 6 | operand(destinationWord));
        } else if (kind < 81) {
            code = static_cast<uint16_t>(000200 | random_.below(8));
        } else if (kind < 83) {
            code = static_cast<uint16_t>(000100 | operand(destinationWord));
        } else if (kind < 90) {
            static const uint16_t ops[] = {070000, 071000, 072000, 073000, 074000};
            code = static_cast<uint16_t>(ops[random_.below(5)] | random_.below(8) << 6 | operand(destinationWord));
        } else if (kind < 94) {
            code = static_cast<uint16_t>(000240 | random_.below(040)); // the flag codes
        } else {
            static const uint16_t rare[] = {000000,  000001,  000002, 000003, 000004, 000005, 000006, 000007,
                                            000010,  000021,  000022, 000024, 000031, 000032, 000034, 006400,
                                            0104000, 0104400, 075000, 000210, 007000, 0170000};
            code = rare[random_.below(sizeof rare / sizeof rare[0])];
            if (random_.chance(20))
                code = random_.word();
        }
        out.push_back(code);
        if (sourceWord)
            out.push_back(biasedWord(random_));
        if (destinationWord)
            out.push_back(biasedWord(random_));
    }

private:
    Random& random_;
};

struct RandomProgram {
    std::vector<uint8_t> rom = std::vector<uint8_t>(romBytes);
    std::vector<uint8_t> ram = std::vector<uint8_t>(020000); // physical 0-017777
};

void put(std::vector<uint8_t>& bytes, uint32_t at, const std::vector<uint16_t>& words) {
    for (size_t i = 0; i < words.size() && at + 2 * i + 1 < bytes.size(); ++i) {
        bytes[at + 2 * i] = static_cast<uint8_t>(words[i]);
        bytes[at + 2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
}

// Random code from `from` up to `to` (byte offsets).
void fillCode(std::vector<uint8_t>& bytes, uint32_t from, uint32_t to, Emitter& emit) {
    std::vector<uint16_t> words;
    while (from + 2 * words.size() < to)
        emit.instruction(words);
    words.resize((to - from) / 2);
    put(bytes, from, words);
}

// A store of a random instruction into one of the code words `targets`
// (USER bus addresses), often through another page that maps the same RAM.
void storeIntoCode(std::vector<uint16_t>& out, Random& random, const std::vector<uint16_t>& targets, Emitter& emit,
                   uint16_t pageBias) {
    std::vector<uint16_t> word;
    emit.instruction(word);
    uint16_t target = targets[random.below(static_cast<unsigned>(targets.size()))];
    if (random.chance(40))
        target = static_cast<uint16_t>(target + 020000 * random.below(7));
    target = static_cast<uint16_t>(target + pageBias);
    switch (random.below(3)) {
    case 0:
        out.insert(out.end(), {012737, word[0], target}); // mov #instruction, @#target
        break;
    case 1:
        out.insert(out.end(), {005237, target}); // inc @#target
        break;
    default:
        out.insert(out.end(), {static_cast<uint16_t>(010037 | random.below(6) << 6), target}); // mov rN, @#target
        break;
    }
}

// Loops from `from` up to `to` in RAM (byte offsets, run at the same USER
// bus addresses): each sets r4 to a small count and runs a body of random
// instructions back to its start with sob, some of them storing into this
// loop's or the next loop's code or writing a page register.
void fillLoops(std::vector<uint8_t>& bytes, uint32_t from, uint32_t to, Random& random, Emitter& emit) {
    std::vector<uint16_t> words;
    std::vector<uint16_t> lastBody;
    while (from + 2 * words.size() + 64 < to) {
        words.insert(words.end(), {012704, static_cast<uint16_t>(2 + random.below(30))}); // mov #n, r4
        const size_t bodyStart = words.size();
        const uint16_t bodyAddress = static_cast<uint16_t>(from + 2 * bodyStart);
        const unsigned length = 1 + random.below(8);
        std::vector<uint16_t> body;
        for (unsigned i = 0; i < length; ++i) {
            const unsigned pick = random.below(100);
            if (pick < 20) {
                // Into the loop being run, or the one before (the next one of
                // the loop before runs after it).
                std::vector<uint16_t> targets;
                for (unsigned w = 0; w < 8; ++w)
                    targets.push_back(static_cast<uint16_t>(bodyAddress + 2 * w));
                if (!lastBody.empty() && random.chance(50))
                    targets = lastBody;
                storeIntoCode(body, random, targets, emit, 0);
            } else if (pick < 24) {
                // A USER page register: the same RAM, or another frame.
                const uint16_t page = static_cast<uint16_t>(1 + random.below(6));
                body.insert(body.end(), {012737, static_cast<uint16_t>(random.chance(70) ? 0 : random.word() & 0377),
                                         static_cast<uint16_t>(userMmuBase + 2 * page)});
            } else if (pick < 27) {
                body.push_back(static_cast<uint16_t>(0104000 | random.below(01000))); // emt, trap
            } else {
                emit.instruction(body);
            }
        }
        words.insert(words.end(), body.begin(), body.end());
        const size_t sobAt = words.size();
        const unsigned back = static_cast<unsigned>(sobAt + 1 - bodyStart);
        words.push_back(static_cast<uint16_t>(077400 | (back & 077))); // sob r4, body
        lastBody.clear();
        for (size_t w = bodyStart; w <= sobAt; ++w)
            lastBody.push_back(static_cast<uint16_t>(from + 2 * w));
    }
    words.resize((to - from) / 2, 0);
    put(bytes, from, words);
}

// ROM (HALT mode, bus 0-037777):
//   004-036   trap vectors to 01000 (rti), HALT-mode psw
//   0170      HALT entry to 01100: end of interrupt, random code, start
//   0274      VIRQ to 01200: VIRQ withdrawn through PPIC, start
//   0500      registers, sp, PICMR, then random HALT code or USER mode
//   02000-    random code
// RAM (physical 0-017777, every page of both maps at start-up):
//   004-036   USER trap vectors to 0400 (rti)
//   0200-0376 random code, where USER mode sometimes starts
//   0402-     random code
RandomProgram generateProgram(uint64_t seed) {
    Random random(seed);
    Emitter emit(random);
    RandomProgram p;
    for (uint16_t vector = 004; vector <= 034; vector += 4) {
        put(p.rom, vector, {01000, static_cast<uint16_t>(0400 | (random.word() & 0357))});
        put(p.ram, vector, {0400, static_cast<uint16_t>(random.word() & 0357)});
    }
    put(p.rom, 0170, {01100, 0740});
    put(p.rom, 0274, {01200, 0740});
    put(p.rom, 01000, {000002});
    put(p.ram, 0400, {000002});
    const bool loops = seed % 2 == 0;
    std::vector<uint16_t> halt = {012737, 000040, PICCR};
    for (int i = 0; i < 3; ++i)
        emit.instruction(halt);
    if (loops && random.chance(50)) {
        // Into USER code through HALT mode's map (page 2 maps the same RAM).
        std::vector<uint16_t> targets;
        for (unsigned w = 0; w < 64; ++w)
            targets.push_back(static_cast<uint16_t>(0402 + 2 * random.below(01000)));
        storeIntoCode(halt, random, targets, emit, 040000);
    }
    halt.push_back(000010);
    put(p.rom, 01100, halt);
    put(p.rom, 01200, {012737, static_cast<uint16_t>(010 | (random.word() & 04)), PPIC, 000010});

    std::vector<uint16_t> init;
    for (uint16_t reg = 0; reg < 6; ++reg)
        init.insert(init.end(), {static_cast<uint16_t>(012700 | reg), biasedWord(random)});
    init.insert(init.end(), {012706, static_cast<uint16_t>(040000 + (random.below(0110000) & ~1u))});
    // Mostly the frame interrupt unmasked, with the quiet bits set.
    const uint16_t mask = random.chance(80) ? 0337 : static_cast<uint16_t>(random.word() & 0377);
    init.insert(init.end(), {012737, mask, PICMR});
    size_t userPcAt = 0;
    if (random.chance(70)) {
        const uint16_t userPsw = static_cast<uint16_t>(random.word() & 0357);
        const uint16_t userPc = static_cast<uint16_t>(0402 + (random.below(017000) & ~1u));
        userPcAt = init.size() + 4;
        init.insert(init.end(), {012700, userPsw, 000034, 012700, userPc, 000032, 000010});
    } else {
        init.insert(init.end(), {000137, 02000});
    }
    fillCode(p.rom, 02000, romBytes, emit);
    if (loops)
        fillLoops(p.ram, 0402, 020000, random, emit);
    else
        fillCode(p.ram, 0402, 020000, emit);
    // Code at the edges of the fused path's pc window: running through 0210
    // (the cleared word) and into the I/O page from the end of USER page 6,
    // which shows the last bytes of this RAM.
    fillCode(p.ram, 0200, 0400, emit);
    if (userPcAt != 0 && random.chance(40))
        init[userPcAt] = random.chance(50) ? static_cast<uint16_t>(0200 + 2 * random.below(010))
                                           : static_cast<uint16_t>(0157740 + 2 * random.below(020));
    put(p.rom, 0500, init);
    return p;
}

std::string octal(uint32_t value) {
    std::ostringstream text;
    text << std::oct << value;
    return text.str();
}

// The first field in which the two machines differ, or empty.
class Differences {
public:
    template <class T>
    void field(const char* name, const T& fused, const T& stepped) {
        if (text.empty() && fused != stepped)
            text = std::string(name) + ": fused " + octal(uint32_t(fused)) + ", stepped " + octal(uint32_t(stepped));
    }
    std::string text;
};

std::string processorDifference(Machine& f, Machine& s) {
    Differences d;
    const Cpu& a = f.cpu;
    const Cpu& b = s.cpu;
    // The stepped machine's fields, in the same order as the fused one's.
    std::vector<uint32_t> stepped;
    visitCpuFields(b, [&](const char*, const auto& field) { stepped.push_back(uint32_t(field)); });
    size_t n = 0;
    visitCpuFields(a, [&](const char* name, const auto& field) { d.field(name, uint32_t(field), stepped[n++]); });
    d.field("at a boundary", a.atInstructionBoundary(), b.atInstructionBoundary());
    d.field("decode next", a.nextStep == &Cpu::decode, b.nextStep == &Cpu::decode);
    return d.text;
}

// Every field a device's record keeps, as a saved state writes it.
template <class Fields>
std::vector<uint8_t> recordBytes(Fields fields) {
    std::vector<uint8_t> bytes;
    StateWriter writer(bytes);
    fields(writer);
    return bytes;
}

std::string recordDifference(Machine& f, Machine& s) {
    const auto devices = [](Machine& m) {
        return recordBytes([&](StateWriter& w) {
            interruptControllerFields(w, m.interrupts);
            ppiFields(w, m.ppi);
            soundCounterFields(w, m.sound);
            floppyFields(w, *m.floppy);
            keyboardFields(w, m.keyboard);
            systemRegisterFields(w, m.registers);
        });
    };
    const std::vector<uint8_t> a = devices(f);
    const std::vector<uint8_t> b = devices(s);
    if (a == b)
        return {};
    size_t at = 0;
    while (a[at] == b[at])
        ++at;
    return "the devices' records, byte " + std::to_string(at) + " of their fields: fused " + octal(a[at]) +
           ", stepped " + octal(b[at]);
}

std::string machineDifference(Machine& f, Machine& s) {
    Differences d;
    d.field("eventFlags", f.interrupts.eventFlags, s.interrupts.eventFlags);
    d.field("PIC_IRQM", f.interrupts.PIC_IRQM, s.interrupts.PIC_IRQM);
    d.field("PICMR", f.interrupts.PICMR, s.interrupts.PICMR);
    d.field("picVector", f.interrupts.picVector, s.interrupts.picVector);
    d.field("PPIB", f.ppi.PPIB, s.ppi.PPIB);
    d.field("ppiaLatch", f.ppi.ppiaLatch, s.ppi.ppiaLatch);
    d.field("ppicLatch", f.ppi.ppicLatch, s.ppi.ppicLatch);
    d.field("VIRQ", f.ppi.VIRQ, s.ppi.VIRQ);
    d.field("sound timerLatch", f.sound.timerLatch, s.sound.timerLatch);
    d.field("sound timerStart", uint32_t(f.sound.timerStart), uint32_t(s.sound.timerStart));
    for (unsigned n = 0; n < 8; ++n) {
        d.field("haltMmu", f.registers.haltMmu[n], s.registers.haltMmu[n]);
        d.field("userMmu", f.registers.userMmu[n], s.registers.userMmu[n]);
    }
    if (!d.text.empty())
        return d.text;
    if (std::string records = recordDifference(f, s); !records.empty())
        return records;
    const std::span<const uint8_t> a = memoryBytes(f);
    const std::span<const uint8_t> b = memoryBytes(s);
    if (std::memcmp(a.data(), b.data(), a.size()) != 0) {
        size_t at = 0;
        while (a[at] == b[at])
            ++at;
        d.field(("memory byte at block offset " + octal(uint32_t(at))).c_str(), a[at], b[at]);
        return d.text;
    }
    const std::string fusedText = f.console.take();
    const std::string steppedText = s.console.take();
    if (fusedText != steppedText)
        return "console output: fused \"" + fusedText + "\", stepped \"" + steppedText + "\"";
    return {};
}

std::string listing(Machine& m, uint16_t pc) {
    char line[disassemblyLineSize];
    formatDisassemblyLine(line, monitorBusReader(m), pc, false);
    return line;
}

// The fast engines the step machine is compared with: native code (every
// block compiled the first time it runs), threaded translated code, and the
// fused path decoding every instruction.
enum class Engine { native, translated, fused };

const char* engineName(Engine engine) {
    switch (engine) {
    case Engine::native:
        return "native";
    case Engine::translated:
        return "translated";
    case Engine::fused:
        return "fused";
    }
    return "";
}

// Two machines on the same memory and ROM, one of them on the step machine
// alone; the monitor on, as the program has it.
struct Pair {
    TestMachine fused;
    TestMachine stepped;
    uint64_t boundaries = 0;

    template <class Load>
    Pair(Load load, Engine engine) {
        fused->translated.enabled = engine != Engine::fused;
        fused->translated.native = engine == Engine::native;
        if (engine == Engine::native) {
            fused->translated.memory = mapCodeMemory(nativeCodeBytes);
            fused->translated.nativeAfter = 0;
        }
        stepped->fused.enabled = false;
        for (Machine* m : {&*fused, &*stepped}) {
            load(*m);
            resetMachine(*m);
            attachMonitor(*m);
            m->console.take();
        }
    }

    // Frames stepped boundary by boundary with a short budget, then frames
    // run free under 'r', their budgets cut by `cuts` when given. Returns
    // the first difference, or empty.
    std::string run(int steppedFrames, int freeFrames, Random* cuts = nullptr) {
        const FrameInput input;
        for (int frame = 0; frame < steppedFrames + freeFrames; ++frame) {
            const bool lockstep = frame < steppedFrames;
            for (Machine* m : {&*fused, &*stepped}) {
                m->command.monitorCommand = lockstep || cuts ? 'v' : 'r';
                m->command.monitorAddress = 1;
            }
            FrameEnd end = FrameEnd::monitorStop;
            bool first = true;
            while (end == FrameEnd::monitorStop) {
                const uint16_t pc = fused->cpu.pc();
                end = runFrame(*fused, input).end;
                const FrameEnd steppedEnd = runFrame(*stepped, input).end;
                if ((lockstep || cuts) && first) {
                    // The stop before the frame's first instruction: the budget is cut short.
                    const int32_t budget =
                        lockstep ? lockstepBudget : static_cast<int32_t>(cuts->below(lockstepBudget / 2));
                    for (Machine* m : {&*fused, &*stepped}) {
                        m->cpu.budget = std::min(m->cpu.budget, budget);
                        if (!lockstep)
                            m->command.monitorCommand = 'r';
                    }
                    first = false;
                } else {
                    ++boundaries;
                }
                std::string difference = processorDifference(*fused, *stepped);
                if (difference.empty() && end != steppedEnd)
                    difference = "the frames ended differently";
                if (!difference.empty())
                    return "frame " + std::to_string(frame) + ", boundary " + std::to_string(boundaries) +
                           ", the instruction at " + octal(pc) + " (ir " + octal(fused->cpu.ir) +
                           "): " + listing(*fused, pc) + ": " + difference;
            }
            if (std::string difference = machineDifference(*fused, *stepped); !difference.empty())
                return "the end of frame " + std::to_string(frame) + ": " + difference;
            // history/ names places by the two tallies: every boundary once.
            const uint64_t counted = fused->fused.fusedInstructions + fused->fused.steppedInstructions;
            const uint64_t steppedCount = stepped->fused.fusedInstructions + stepped->fused.steppedInstructions;
            if (counted != steppedCount)
                return "the end of frame " + std::to_string(frame) + ": " + std::to_string(counted) +
                       " instructions counted, the step machine ran " + std::to_string(steppedCount);
        }
        return {};
    }
};

constexpr int cutFrames = 6;

struct Tally {
    FusedPath fused;
    uint64_t translations = 0;
    uint64_t storesIntoCode = 0;
    uint64_t nativeBlocks = 0;
    uint64_t nativeFailures = 0;
    uint64_t codeMemoriesKept = 0;
};

// `prepare` may change the fast machine before it starts.
std::string runRandomRom(uint64_t seed, Engine engine, Tally& tally,
                         const std::function<void(Machine&)>& prepare = {}) {
    const RandomProgram program = generateProgram(seed);
    Pair pair(
        [&](Machine& m) {
            std::memcpy(m.memory->rom, program.rom.data(), romBytes);
            std::memcpy(m.memory->ram, program.ram.data(), program.ram.size());
        },
        engine);
    if (prepare)
        prepare(*pair.fused);
    Random cuts(~seed);
    std::string difference = pair.run(lockstepFrames, 1);
    if (difference.empty())
        difference = pair.run(0, cutFrames, &cuts);
    tally.fused.fusedInstructions += pair.fused->fused.fusedInstructions;
    tally.fused.steppedInstructions += pair.fused->fused.steppedInstructions;
    tally.fused.registerAccesses += pair.fused->fused.registerAccesses;
    tally.fused.modeSwitches += pair.fused->fused.modeSwitches;
    tally.translations += pair.fused->translated.translations;
    tally.storesIntoCode += pair.fused->translated.storesIntoCode;
    tally.nativeBlocks += pair.fused->translated.nativeBlocks;
    tally.nativeFailures += pair.fused->translated.nativeFailures;
    tally.codeMemoriesKept += pair.fused->translated.memory != nullptr ? 1 : 0;
    return difference;
}

class LockstepRoms : public testing::TestWithParam<unsigned> {};

TEST_P(LockstepRoms, FastAndSteppedMachinesAgreeAtEveryBoundary) {
    const uint64_t total = environmentNumber("KORVALITH_LOCKSTEP_ROMS", suiteBlocks * suiteRomsPerBlock);
    const uint64_t perBlock = std::max<uint64_t>(suiteRomsPerBlock, (total + suiteBlocks - 1) / suiteBlocks);
    const uint64_t first = environmentNumber("KORVALITH_LOCKSTEP_FIRST_SEED", 1) + GetParam() * perBlock;
    for (const Engine engine : {Engine::native, Engine::translated, Engine::fused}) {
        const char* name = engineName(engine);
        Tally tally;
        for (uint64_t seed = first; seed < first + perBlock; ++seed) {
            const std::string difference = runRandomRom(seed, engine, tally);
            ASSERT_EQ(difference, "") << name << ", seed " << seed;
        }
        // The comparison means something only if most instructions ran fast.
        const FusedPath& f = tally.fused;
        const double share = double(f.fusedInstructions) / double(f.fusedInstructions + f.steppedInstructions);
        std::printf(
            "%s, seeds %llu-%llu: %llu instructions fused, %llu stepped (%.1f %% fused), %llu blocks made, "
            "%llu compiled, %llu fused stores into code, %llu register accesses and %llu starts fused\n",
            name, static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + perBlock - 1),
            static_cast<unsigned long long>(f.fusedInstructions),
            static_cast<unsigned long long>(f.steppedInstructions), 100 * share,
            static_cast<unsigned long long>(tally.translations), static_cast<unsigned long long>(tally.nativeBlocks),
            static_cast<unsigned long long>(tally.storesIntoCode), static_cast<unsigned long long>(f.registerAccesses),
            static_cast<unsigned long long>(f.modeSwitches));
        EXPECT_GT(share, 0.3) << name;
        EXPECT_GT(f.registerAccesses, perBlock) << name;
        EXPECT_GT(f.modeSwitches, perBlock) << name;
        if (engine == Engine::native && nativeCodeRuns()) {
            EXPECT_GT(tally.nativeBlocks, perBlock);
        }
        if (engine != Engine::fused) {
            EXPECT_GT(tally.translations, perBlock);
            EXPECT_GT(tally.storesIntoCode, 0u); // some ranges of seeds have few: 2 in 161-200
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, LockstepRoms, testing::Range(0u, suiteBlocks));

// The host's code memory, refusing one protection change: the ask-th
// makeWritable, or the ask-th makeExecutable.
class RefusingCodeMemory final : public CodeMemory {
public:
    RefusingCodeMemory(bool refuseExecutable, unsigned ask)
        : real_(mapCodeMemory(nativeCodeBytes)), refuseExecutable_(refuseExecutable), ask_(ask) {}
    std::span<uint8_t> bytes() override { return real_->bytes(); }
    bool makeWritable(size_t from, size_t to) override {
        return (refuseExecutable_ || ++writable_ != ask_) && real_->makeWritable(from, to);
    }
    bool makeExecutable(size_t from, size_t to) override {
        return (!refuseExecutable_ || ++executable_ != ask_) && real_->makeExecutable(from, to);
    }

private:
    std::unique_ptr<CodeMemory> real_;
    bool refuseExecutable_;
    unsigned ask_;
    unsigned writable_ = 0, executable_ = 0;
};

// A refused protection change, before any block was compiled or after some
// were: the machine gives its code memory up and runs on, on threaded code,
// exactly.
TEST(LockstepNative, ARefusedProtectionChangeLeavesThreadedCode) {
    if (!nativeCodeRuns())
        GTEST_SKIP() << "this build or host has no native code";
    struct Row {
        bool refuseExecutable;
        unsigned ask;
    };
    for (const Row row : {Row{false, 1}, Row{true, 1}, Row{false, 3}, Row{true, 3}}) {
        SCOPED_TRACE(std::string(row.refuseExecutable ? "makeExecutable" : "makeWritable") + " refused at ask " +
                     std::to_string(row.ask));
        unsigned refused = 0;
        for (uint64_t seed = 0; seed < 16; ++seed) {
            Tally tally;
            const std::string difference = runRandomRom(seed, Engine::native, tally, [&](Machine& m) {
                m.translated.memory = std::make_unique<RefusingCodeMemory>(row.refuseExecutable, row.ask);
            });
            EXPECT_EQ(difference, "") << "seed " << seed;
            // Some ROMs compile fewer blocks than the ask needs.
            if (tally.nativeFailures == 0) {
                EXPECT_EQ(tally.codeMemoriesKept, 1u) << "seed " << seed;
                EXPECT_LT(tally.nativeBlocks, row.ask) << "seed " << seed;
                continue;
            }
            ++refused;
            EXPECT_EQ(tally.nativeFailures, 1u) << "seed " << seed;
            EXPECT_EQ(tally.codeMemoriesKept, 0u) << "seed " << seed;
            EXPECT_EQ(tally.nativeBlocks, row.ask - 1) << "seed " << seed;
        }
        EXPECT_GE(refused, 4u);
    }
}

// The demo firmware with its disks, a few frames boundary by boundary and
// then frames run free.
TEST(LockstepDemo, FastAndSteppedMachinesAgreeOnTheDemoFirmware) {
    for (const Engine engine : {Engine::native, Engine::translated, Engine::fused}) {
        Pair pair(
            [](Machine& m) {
                ASSERT_EQ(startMachine(m, DEMO_FIRMWARE_DIR "/PK11.rom").error(), "");
                DiskDrives readOnly; // the images stay in memory: no file is held
                openDrives(
                    readOnly, m,
                    MachineFiles{.imageNames = {DEMO_FIRMWARE_DIR "/System.dsk", DEMO_FIRMWARE_DIR "/Work.dsk"}});
            },
            engine);
        EXPECT_EQ(pair.run(4, 30), "");
        Random cuts(1);
        EXPECT_EQ(pair.run(0, 10, &cuts), "");
        EXPECT_GT(pair.fused->fused.fusedInstructions, 10 * pair.fused->fused.steppedInstructions);
        std::printf("demo firmware: %llu instructions fused, %llu stepped\n",
                    static_cast<unsigned long long>(pair.fused->fused.fusedInstructions),
                    static_cast<unsigned long long>(pair.fused->fused.steppedInstructions));
    }
}

// A USER-mode loop in RAM storing through plane modes, entered from the
// ROM with the frame interrupt unmasked; the interrupt's HALT-mode entry
// acknowledges it and goes back.
constexpr char interruptedLoopRom[] = R"(
        .org 0170
        .word entry, 0740       ; the HALT-mode entry and its psw
        .org 0500
        mov #21,@#161224        ; USER page 2: frame 1, plane mode 1
        mov #42,@#161226        ; USER page 3: frame 2, plane mode 2
        mov #337,@#161002       ; the frame interrupt unmasked
        mov #0,r0
        wrps
        mov #1000,r0
        wrpc
        start
entry:  mov #40,@#161000
        start
)";
constexpr char interruptedLoop[] = R"(
        .org 1000
again:  mov #40000,r1
        mov #60000,r4
        mov #400,r0
i0:     mov r2,(r1)+            ; a word through plane mode 1
i1:     movb r2,(r4)+           ; a byte through plane mode 2
i2:     add #3,r2
i3:     mov r2,r3
i4:     ash #-2,r3
i5:     bic #17,r3
i6:     add r3,r5
i7:     inc r5
i8:     bit #4,r2
i9:     bne i11
i10:    com r5
i11:    sob r0,i0
        br again
)";

// Every budget from 0 up past a pass of the loop, in steps of the smallest
// cost, ends the frame before the cut (the loop's block translated and run
// many times by then) after each instruction of the loop in turn; the next
// frame's interrupt is taken there. Both machines must agree at the cut
// frame's end and over the frames after it.
TEST(LockstepInterrupts, AFrameInterruptAtEveryBoundaryOfABlock) {
    const AssemblyResult rom = assemble(interruptedLoopRom, 0);
    const AssemblyResult ram = assemble(interruptedLoop, 01000);
    ASSERT_TRUE(rom.ok()) << rom.errorText();
    ASSERT_TRUE(ram.ok()) << ram.errorText();
    std::vector<uint16_t> body;
    for (int i = 0; i <= 11; ++i)
        body.push_back(*ram.symbol("i" + std::to_string(i)));
    // Half the cheapest instruction's cost; three passes of the loop: the
    // instruction after the entry's `start` ends no frame, and i10 runs only
    // in some passes.
    constexpr int32_t step = 512;
    constexpr int32_t longestCut = 192 * 1024;
    for (const Engine engine : {Engine::native, Engine::translated, Engine::fused}) {
        std::vector<bool> endedAfter(body.size());
        for (int32_t cut = 0; cut <= longestCut; cut += step) {
            Pair pair(
                [&](Machine& m) {
                    std::copy(rom.image.begin(), rom.image.end(), m.memory->rom);
                    std::copy(ram.image.begin(), ram.image.end(), m.memory->ram + 01000);
                    // Old values for the plane modes to merge into.
                    for (uint32_t at = 04000; at < 0100000; ++at)
                        m.memory->ram[at] = static_cast<uint8_t>(at * 37 + 11);
                },
                engine);
            ASSERT_EQ(pair.run(0, 3), "");
            // The cut frame: its budget cut at the stop before its first
            // instruction, then run free.
            for (Machine* m : {&*pair.fused, &*pair.stepped}) {
                m->command.monitorCommand = 'v';
                m->command.monitorAddress = 1;
                ASSERT_EQ(runFrame(*m, {}).end, FrameEnd::monitorStop);
                m->cpu.budget = std::min(m->cpu.budget, cut);
                m->command.monitorCommand = 'r';
            }
            ASSERT_EQ(runFrame(*pair.fused, {}).end, runFrame(*pair.stepped, {}).end);
            ASSERT_EQ(processorDifference(*pair.fused, *pair.stepped), "") << "cut " << cut;
            ASSERT_EQ(machineDifference(*pair.fused, *pair.stepped), "") << "cut " << cut;
            for (size_t i = 0; i < body.size(); ++i)
                if (pair.fused->cpu.pc() == body[i] && !pair.fused->cpu.inHaltMode())
                    endedAfter[i] = true;
            ASSERT_EQ(pair.run(0, 2), "") << "cut " << cut;
            if (engine != Engine::fused) {
                ASSERT_GT(pair.fused->translated.translations, 0u) << "cut " << cut;
            }
            if (engine == Engine::native && nativeCodeRuns()) {
                ASSERT_GT(pair.fused->translated.nativeBlocks, 0u) << "cut " << cut;
            }
        }
        for (size_t i = 0; i < body.size(); ++i)
            EXPECT_TRUE(endedAfter[i]) << "no cut ended the frame before i" << i;
    }
}

// A USER-mode loop storing on every round: into its variables, which lie
// in the line of its code but outside the bytes of its block, or into the
// immediate word of its own `add`. A store beside the code leaves the block
// that made it kept; both machines agree either way.
constexpr char storingLoopRom[] = R"(
        .org 0500
        mov #0,r0
        wrps
        mov #1000,r0
        wrpc
        start
)";
constexpr char storingLoop[] = R"(
        .org 1000
again:  mov #400,r0
loop:   mov r0,var              ; beside the code
        add r0,var+2
patch:  add #0,r1
        mov r1,r3
        sob r0,loop
        br again
var:    .word 0, 0
)";
constexpr char patchingLoop[] = R"(
        .org 1000
again:  mov #400,r0
loop:   mov r0,var
patch:  add #0,r1
        mov r0,patch+2          ; into the block's own bytes
        sob r0,loop
        br again
var:    .word 0
)";

// Whether a block in the cache holds the instruction at `address`.
bool kept(const Machine& m, uint16_t address) {
    for (const TranslatedBlock& block : m.translated.blocks)
        for (unsigned i = 0; i < block.count; ++i)
            if (block.ops[i].pc == address + 2)
                return true;
    return false;
}

TEST(LockstepStores, AStoreBesideABlockKeepsItAndOneIntoItStaysExact) {
    const AssemblyResult rom = assemble(storingLoopRom, 0);
    ASSERT_TRUE(rom.ok()) << rom.errorText();
    struct Row {
        const char* name;
        const char* source;
        bool storeKept; // the storing instruction at `loop` lies in a kept block
    };
    for (const Row& row : {Row{"beside", storingLoop, true}, Row{"into", patchingLoop, false}}) {
        const AssemblyResult ram = assemble(row.source, 01000);
        ASSERT_TRUE(ram.ok()) << ram.errorText();
        for (const Engine engine : {Engine::native, Engine::translated}) {
            Pair pair(
                [&](Machine& m) {
                    std::copy(rom.image.begin(), rom.image.end(), m.memory->rom);
                    std::copy(ram.image.begin(), ram.image.end(), m.memory->ram + 01000);
                },
                engine);
            ASSERT_EQ(pair.run(2, 4), "") << row.name;
            EXPECT_GT(pair.fused->translated.storesIntoCode, 1000u) << row.name;
            if (row.storeKept) {
                EXPECT_TRUE(kept(*pair.fused, *ram.symbol("loop"))) << row.name;
            }
        }
    }
}

} // namespace

} // namespace korvalith
