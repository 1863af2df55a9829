// The debugger's commands. Each command's line is split into words; a
// command that cannot make sense of its words says what it takes and
// changes nothing.
//
// Looking (x, the watchpoint reports) reads the memory block directly and
// never an I/O register, so it changes nothing in the machine. Storing (s)
// into memory is a plain store through the current map (no plane merge, no
// HI-page event); into the I/O page it is the register's own write, with
// whatever the register does on a write. A store over the word the
// processor has read ahead at PC reads it again, so what was stored is what
// runs.
#include "debug/debugger.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "debug/debugger_words.h"
#include "debug/monitor.h"
#include "machine/machine.h"

namespace korvalith {

namespace {

using Words = std::vector<std::string_view>;

constexpr char noStateFilesText[] = "This session keeps no state files: k and o do nothing here\n";

constexpr char helpText[] = "Monitor commands (each reads a number, hexadecimal, even where it is not used):\n"
                            "  r ADDR       run until PC = ADDR\n"
                            "  l ADDR       as r, tracing every instruction into VORIDebugDump.txt; the trace\n"
                            "               ends at the next stop, or when the file reaches 256 MiB\n"
                            "  e 0          run until the next RTS is about to run\n"
                            "  f 0          run to the end of the frame, stop at the start of the next\n"
                            "  j ADDR       set PC to ADDR, after one more instruction\n"
                            "  v 0          one more instruction, then the dump again\n"
                            "  m 0          write the 4 MB RAM to PK11Memory.bin\n"
                            "  d START END  write a disassembly listing to PK11DisDump.txt\n"
                            "  Enter        run one instruction\n"
                            "Debugger commands (one line each, its letter first and alone):\n"
                            "  g                       run until a breakpoint, a watchpoint or a break-in\n"
                            "  t [N]                   run N instructions (1)\n"
                            "  n                       step over a jsr, emt, trap, iot or bpt\n"
                            "  b [ADDR]                set a breakpoint on PC = ADDR; alone: list them\n"
                            "  w [-p] ADDR [r|w|rw]    stop after a write (w, the default), a read (r) or\n"
                            "                          either (rw) of the word at ADDR; -p: a physical\n"
                            "                          RAM address; alone: list them\n"
                            "  u [-p] ADDR             clear the breakpoint and the watchpoint at ADDR\n"
                            "  x [-p] ADDR [N]         show N words (8) from ADDR through the current map\n"
                            "                          (-p: physical RAM)\n"
                            "  x r                     show the registers, PSW, PC' and PSW'\n"
                            "  s [-b] [-p] ADDR VALUE  store a word (-b: a byte) at ADDR\n"
                            "  s REG VALUE             set r0-r5, sp, pc, psw, pc' or psw'\n"
                            "  z                       reset the machine, stop before its first instruction\n"
                            "  k FILE                  save the machine's state into FILE\n"
                            "  o FILE                  load the state in FILE\n"
                            "  q                       end the session\n"
                            "  ?                       this help\n"
                            "Numbers are hexadecimal (1000, 0x1000) or octal after 0o (0o10000); values are\n"
                            "shown in hexadecimal with the octal in parentheses. A breakpoint, a watchpoint\n"
                            "or a break-in also stops r, l, e and f. Ctrl-C (in the window also Ctrl +\n"
                            "Pause or Left Windows + D) stops a running machine at the prompt.\n";

// What 'n' steps over: the calls that come back to the next instruction.
bool isCall(uint16_t word) {
    return (word & 0177000) == 0004000    // jsr
           || (word & 0177000) == 0104000 // emt, trap
           || word == 0000003             // bpt
           || word == 0000004;            // iot
}

void storeBlockByte(Machine& m, int64_t offset, uint8_t value) {
    if (offset >= 0 && offset < int64_t(sizeof(MemoryBlock)))
        reinterpret_cast<uint8_t*>(m.memory.get())[offset] = value;
}

// The flags a command takes: -p (a physical address), -b (a byte).
struct Flags {
    bool physical = false;
    bool byte = false;
};

// Takes the leading flags that `allowed` lists ("pb"); false on any other.
bool takeFlags(Words& words, const char* allowed, Flags& flags, std::string& error) {
    while (!words.empty() && words.front().size() == 2 && words.front()[0] == '-' &&
           !std::isdigit(static_cast<unsigned char>(words.front()[1]))) {
        const char flag = words.front()[1];
        if (!std::strchr(allowed, flag)) {
            error = "unknown flag '" + std::string(words.front()) + "'";
            return false;
        }
        (flag == 'p' ? flags.physical : flags.byte) = true;
        words.erase(words.begin());
    }
    return true;
}

std::optional<uint32_t> number(std::string_view word, std::string& error) {
    std::optional<uint32_t> value = parseNumber(word);
    if (!value)
        error = "'" + std::string(word) + "' is not a number (hexadecimal, or octal after 0o)";
    return value;
}

// An address of the space the flags name: 16 bits on the bus, the RAM's 22
// bits when physical.
std::optional<uint32_t> address(std::string_view word, bool physical, std::string& error) {
    std::optional<uint32_t> a = number(word, error);
    if (!a)
        return a;
    if (physical && *a >= ramBytes) {
        error = "physical address " + std::string(word) + " is beyond the 4 MB of RAM (up to 3FFFFF)";
        return std::nullopt;
    }
    if (!physical && *a > 0177777) {
        error = "bus address " + std::string(word) + " is beyond 16 bits (up to FFFF)";
        return std::nullopt;
    }
    return a;
}

std::string where(uint32_t address, bool physical) {
    return physical ? "physical " + showPhysical(address) : showWord(static_cast<uint16_t>(address));
}

const char* accessesName(uint8_t accesses) {
    switch (accesses) {
    case watchReads:
        return "reads";
    case watchWrites:
        return "writes";
    default:
        return "reads and writes";
    }
}

struct Context {
    Machine& m;
    Console& console;
    Words words; // after the letter
    std::string error;
    std::string_view rest; // the line after the letter, blanks at both ends left out
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

using Command = DebuggerAction (*)(Context&);

DebuggerAction usage(Context& c, const char* text) {
    if (!c.error.empty())
        c.console.print("%s; ", c.error.c_str());
    c.console.print("usage: %s\n", text);
    return DebuggerAction::stay;
}

// --- Breakpoints and watchpoints --------------------------------------------

DebuggerAction breakpointCommand(Context& c) {
    Breakpoints& b = monitorOf(c.m).breakpoints;
    if (c.words.empty()) {
        if (b.addresses.empty()) {
            c.console.write("No breakpoints\n");
            return DebuggerAction::stay;
        }
        c.console.print("Breakpoints (%zu):\n", b.addresses.size());
        for (uint16_t pc : b.addresses)
            c.console.print("  %s\n", showWord(pc).c_str());
        return DebuggerAction::stay;
    }
    if (c.words.size() != 1)
        return usage(c, "b [ADDR]");
    const std::optional<uint32_t> pc = address(c.words[0], false, c.error);
    if (!pc)
        return usage(c, "b [ADDR]");
    const bool set = setBreakpoint(b, static_cast<uint16_t>(*pc));
    c.console.print(set ? "Breakpoint set at %s\n" : "Breakpoint at %s is already set\n",
                    showWord(static_cast<uint16_t>(*pc)).c_str());
    return DebuggerAction::stay;
}

void listWatchpoints(Context& c) {
    const std::vector<Watchpoint>& points = monitorOf(c.m).watchpoints.points;
    if (points.empty()) {
        c.console.write("No watchpoints\n");
        return;
    }
    c.console.print("Watchpoints (%zu):\n", points.size());
    for (const Watchpoint& p : points)
        c.console.print("  %s of %s\n", accessesName(p.accesses), where(p.address, p.physical).c_str());
}

DebuggerAction watchpointCommand(Context& c) {
    static constexpr char text[] = "w [-p] ADDR [r|w|rw]";
    if (c.words.empty()) {
        listWatchpoints(c);
        return DebuggerAction::stay;
    }
    Flags flags;
    if (!takeFlags(c.words, "p", flags, c.error) || c.words.empty() || c.words.size() > 2)
        return usage(c, text);
    Watchpoint point;
    point.physical = flags.physical;
    const std::optional<uint32_t> a = address(c.words[0], flags.physical, c.error);
    if (!a)
        return usage(c, text);
    point.address = *a;
    if (c.words.size() == 2) {
        const std::string_view kind = c.words[1];
        if (kind == "r")
            point.accesses = watchReads;
        else if (kind == "w")
            point.accesses = watchWrites;
        else if (kind == "rw" || kind == "wr")
            point.accesses = watchReads | watchWrites;
        else {
            c.error = "'" + std::string(kind) + "' is not r, w or rw";
            return usage(c, text);
        }
    }
    const bool changed = setWatchpoint(c.m, point);
    c.console.print(changed ? "Watchpoint set on %s of %s\n" : "Watchpoint on %s of %s is already set\n",
                    accessesName(point.accesses), where(point.address, point.physical).c_str());
    return DebuggerAction::stay;
}

DebuggerAction clearCommand(Context& c) {
    static constexpr char text[] = "u [-p] ADDR";
    Flags flags;
    if (!takeFlags(c.words, "p", flags, c.error) || c.words.size() != 1)
        return usage(c, text);
    const std::optional<uint32_t> a = address(c.words[0], flags.physical, c.error);
    if (!a)
        return usage(c, text);
    const std::string shown = where(*a, flags.physical);
    bool cleared = false;
    if (!flags.physical && clearBreakpoint(monitorOf(c.m).breakpoints, static_cast<uint16_t>(*a))) {
        c.console.print("Breakpoint at %s cleared\n", shown.c_str());
        cleared = true;
    }
    if (clearWatchpoint(c.m, *a, flags.physical)) {
        c.console.print("Watchpoint on %s cleared\n", shown.c_str());
        cleared = true;
    }
    if (!cleared)
        c.console.print("No breakpoint or watchpoint at %s\n", shown.c_str());
    return DebuggerAction::stay;
}

// --- Examine and deposit -----------------------------------------------------

constexpr uint32_t wordsPerLine = 4;
constexpr uint32_t maximumExamineWords = 32768;

struct ExamineRow {
    std::string address;
    std::optional<uint16_t> words[wordsPerLine];
    uint32_t count = 0;
};

void printExamineRow(Console& console, const ExamineRow& row) {
    std::string hex, octal, characters;
    char text[16];
    for (uint32_t i = 0; i < wordsPerLine; ++i) {
        const std::optional<uint16_t>& w = row.words[i];
        if (i >= row.count) {
            hex += "     ";
            octal += "       ";
            continue;
        }
        if (!w) {
            hex += " ----";
            octal += " ------";
            characters += "  ";
            continue;
        }
        std::snprintf(text, sizeof text, " %04X", unsigned(*w));
        hex += text;
        std::snprintf(text, sizeof text, " %06o", unsigned(*w));
        octal += text;
        for (unsigned byte : {unsigned(*w & 0377), unsigned(*w >> 8)})
            characters += byte >= 040 && byte < 0177 ? char(byte) : '.';
    }
    console.print("%s %s  %s  |%s|\n", row.address.c_str(), hex.c_str(), octal.c_str(), characters.c_str());
}

void examineRegisters(Context& c) {
    const Cpu& cpu = c.m.cpu;
    char flags[10];
    formatFlags(flags, cpu.psw);
    const char* names[8] = {"R0", "R1", "R2", "R3", "R4", "R5", "SP", "PC"};
    for (int i = 0; i < 8; ++i)
        c.console.print("%s=%s%s", names[i], showWord(cpu.r[i]).c_str(), i % 4 == 3 ? "\n" : "  ");
    c.console.print("PSW=%s %s  PC'=%s  PSW'=%s\n", showWord(cpu.psw).c_str(), flags, showWord(cpu.savedPc).c_str(),
                    showWord(cpu.savedPsw).c_str());
}

DebuggerAction examineCommand(Context& c) {
    static constexpr char text[] = "x [-p] ADDR [N], or x r";
    if (c.words.size() == 1 && (c.words[0] == "r" || c.words[0] == "R")) {
        examineRegisters(c);
        return DebuggerAction::stay;
    }
    Flags flags;
    if (!takeFlags(c.words, "p", flags, c.error) || c.words.empty() || c.words.size() > 2)
        return usage(c, text);
    std::optional<uint32_t> start = address(c.words[0], flags.physical, c.error);
    if (!start)
        return usage(c, text);
    uint32_t count = 8;
    if (c.words.size() == 2) {
        const std::optional<uint32_t> n = number(c.words[1], c.error);
        if (!n)
            return usage(c, text);
        if (*n == 0 || *n > maximumExamineWords) {
            c.error = "N is at most 8000 (32768 words)";
            return usage(c, text);
        }
        count = *n;
    }
    uint32_t a = *start & ~1u;
    if (flags.physical)
        count = std::min(count, (ramBytes - a) / 2);
    ExamineRow row;
    for (uint32_t i = 0; i < count; ++i) {
        if (row.count == 0)
            row.address = flags.physical ? showPhysical(a) : showWord(static_cast<uint16_t>(a));
        row.words[row.count++] = flags.physical ? std::optional<uint16_t>(peekBlockWord(c.m, a))
                                                : peekWord(c.m, uint16_t(a), c.m.cpu.inHaltMode());
        a = flags.physical ? a + 2 : (a + 2) & 0177776;
        if (row.count == wordsPerLine || i + 1 == count) {
            printExamineRow(c.console, row);
            row = ExamineRow{};
        }
    }
    return DebuggerAction::stay;
}

// The word the processor has read ahead lies at `offset`: read it again.
void refreshPrefetch(Machine& m, int64_t offset) {
    Cpu& cpu = m.cpu;
    const int64_t prefetched = accessOffset(static_cast<uint16_t>(cpu.prefetchAddress & 0177776), currentPageTable(m));
    if (prefetched >= 0 && (offset & ~int64_t(1)) == prefetched && cpu.prefetchAddress == cpu.pc())
        cpu.slots.prefetch(cpu);
}

struct RegisterName {
    const char* name;
    const char* shown;
};
constexpr RegisterName registerNames[] = {
    {"r0", "R0"}, {"r1", "R1"}, {"r2", "R2"}, {"r3", "R3"},   {"r4", "R4"},   {"r5", "R5"},     {"r6", "SP"},
    {"sp", "SP"}, {"r7", "PC"}, {"pc", "PC"}, {"psw", "PSW"}, {"pc'", "PC'"}, {"psw'", "PSW'"},
};

uint16_t* registerCell(Cpu& cpu, std::string_view shown) {
    static constexpr const char* cells[] = {"R0", "R1", "R2", "R3", "R4", "R5", "SP", "PC"};
    for (int i = 0; i < 8; ++i)
        if (shown == cells[i])
            return &cpu.r[i];
    if (shown == "PSW")
        return &cpu.psw;
    if (shown == "PC'")
        return &cpu.savedPc;
    return &cpu.savedPsw;
}

const RegisterName* findRegister(std::string_view word) {
    std::string lower(word);
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const RegisterName& r : registerNames)
        if (lower == r.name)
            return &r;
    return nullptr;
}

DebuggerAction depositRegister(Context& c, const RegisterName& r, uint16_t value) {
    Cpu& cpu = c.m.cpu;
    uint16_t* cell = registerCell(cpu, r.shown);
    const uint16_t before = *cell;
    *cell = value;
    // A new PC, or a new mode, reads the next instruction afresh.
    if (cell == &cpu.pc() || cell == &cpu.psw)
        cpu.slots.prefetch(cpu);
    if (cell == &cpu.psw) {
        char was[10], now[10];
        formatFlags(was, before);
        formatFlags(now, value);
        c.console.print("PSW = %s %s, was %s %s\n", showWord(value).c_str(), now, showWord(before).c_str(), was);
    } else {
        c.console.print("%s = %s, was %s\n", r.shown, showWord(value).c_str(), showWord(before).c_str());
    }
    return DebuggerAction::stay;
}

DebuggerAction depositMemory(Context& c, const Flags& flags, uint32_t a, uint32_t value) {
    Machine& m = c.m;
    const std::string shown = where(a, flags.physical);
    const auto showValue = [&](uint16_t v) { return flags.byte ? showByte(uint8_t(v)) : showWord(v); };
    const uint16_t bus = static_cast<uint16_t>(a);
    int64_t offset = -1;
    if (flags.physical)
        offset = flags.byte ? a : a & ~1u;
    else
        offset = accessOffset(flags.byte ? bus : uint16_t(bus & 0177776), currentPageTable(m));
    if (offset < 0) {
        (flags.byte ? m.io->writeByte : m.io->writeWord)[ioPageIndex(bus)](m, bus, static_cast<uint16_t>(value));
        c.console.print("%s = %s, written to its I/O register\n", shown.c_str(), showValue(uint16_t(value)).c_str());
        return DebuggerAction::stay;
    }
    const uint16_t before = flags.byte ? peekBlockByte(m, offset) : peekBlockWord(m, offset);
    storeBlockByte(m, offset, static_cast<uint8_t>(value));
    if (!flags.byte)
        storeBlockByte(m, offset + 1, static_cast<uint8_t>(value >> 8));
    refreshPrefetch(m, offset);
    c.console.print("%s = %s, was %s\n", shown.c_str(), showValue(uint16_t(value)).c_str(), showValue(before).c_str());
    return DebuggerAction::stay;
}

DebuggerAction depositCommand(Context& c) {
    static constexpr char text[] = "s [-b] [-p] ADDR VALUE, or s REG VALUE";
    Flags flags;
    if (!takeFlags(c.words, "bp", flags, c.error) || c.words.size() != 2)
        return usage(c, text);
    const std::optional<uint32_t> value = number(c.words[1], c.error);
    if (!value)
        return usage(c, text);
    const uint32_t limit = flags.byte ? 0377 : 0177777;
    if (*value > limit) {
        c.error = "the value " + std::string(c.words[1]) + (flags.byte ? " is beyond a byte" : " is beyond 16 bits");
        return usage(c, text);
    }
    const RegisterName* r = findRegister(c.words[0]);
    if (r && !flags.byte && !flags.physical)
        return depositRegister(c, *r, static_cast<uint16_t>(*value));
    const std::optional<uint32_t> a = address(c.words[0], flags.physical, c.error);
    if (!a)
        return usage(c, text);
    return depositMemory(c, flags, *a, *value);
}

// --- Running -------------------------------------------------------------------

DebuggerAction goCommand(Context& c) {
    if (!c.words.empty())
        return usage(c, "g");
    MonitorState& s = monitorOf(c.m);
    if (s.breakpoints.addresses.empty() && s.watchpoints.points.empty())
        c.console.write("No breakpoint or watchpoint is set: only a break-in stops the machine\n");
    s.run = DebuggerRun::go;
    return DebuggerAction::resume;
}

DebuggerAction stepCommand(Context& c) {
    static constexpr char text[] = "t [N]";
    if (c.words.size() > 1)
        return usage(c, text);
    uint32_t steps = 1;
    if (c.words.size() == 1) {
        const std::optional<uint32_t> n = number(c.words[0], c.error);
        if (!n || *n == 0) {
            if (n)
                c.error = "N is at least 1";
            return usage(c, text);
        }
        steps = *n;
    }
    monitorOf(c.m).stepsLeft = steps;
    monitorOf(c.m).run = DebuggerRun::steps;
    return DebuggerAction::resume;
}

DebuggerAction stepOverCommand(Context& c) {
    if (!c.words.empty())
        return usage(c, "n");
    Machine& m = c.m;
    MonitorState& s = monitorOf(m);
    const uint16_t pc = m.cpu.pc();
    const std::optional<uint16_t> word = peekWord(m, pc, m.cpu.inHaltMode());
    if (!word || !isCall(*word)) {
        s.stepsLeft = 1; // not a call: one instruction
        s.run = DebuggerRun::steps;
        return DebuggerAction::resume;
    }
    char line[disassemblyLineSize];
    const int length = formatDisassemblyLine(line, monitorBusReader(m), pc, false);
    s.stepOver = StepOver{static_cast<uint16_t>(pc + length), m.cpu.sp(), m.cpu.inHaltMode()};
    s.run = DebuggerRun::stepOver;
    return DebuggerAction::resume;
}

DebuggerAction resetCommand(Context& c) {
    if (!c.words.empty())
        return usage(c, "z");
    systemReset(c.m);
    requestMonitorStop(c.m, nullptr);
    return DebuggerAction::resume;
}

DebuggerAction quitCommand(Context& c) {
    if (!c.words.empty())
        return usage(c, "q");
    return DebuggerAction::quit;
}

// k FILE and o FILE: the file is the rest of the line, blanks inside kept.
// A state holds the host's part too, so the host's state files carry them
// out; after a load the prompt shows the machine it loaded.
DebuggerAction stateCommand(Context& c, char letter, const char* text) {
    if (c.rest.empty())
        return usage(c, text);
    StateFiles* files = monitorOf(c.m).stateFiles;
    if (!files) {
        c.console.write(noStateFilesText);
        return DebuggerAction::stay;
    }
    const std::string path(c.rest);
    if (letter == saveStateCommand)
        files->save(path);
    else if (files->load(path))
        printMonitorDump(c.m);
    return DebuggerAction::stay;
}

DebuggerAction keepCommand(Context& c) { return stateCommand(c, saveStateCommand, "k FILE"); }
DebuggerAction openCommand(Context& c) { return stateCommand(c, loadStateCommand, "o FILE"); }

DebuggerAction helpCommand(Context& c) {
    c.console.write(helpText);
    return DebuggerAction::stay;
}

struct DebuggerCommand {
    char letter;
    Command run;
};

constexpr DebuggerCommand commands[] = {
    {'g', goCommand},
    {'t', stepCommand},
    {'n', stepOverCommand},
    {'b', breakpointCommand},
    {'w', watchpointCommand},
    {'u', clearCommand},
    {'x', examineCommand},
    {'s', depositCommand},
    {'z', resetCommand},
    {'q', quitCommand},
    {'?', helpCommand},
    {saveStateCommand, keepCommand},
    {loadStateCommand, openCommand},
};

const DebuggerCommand* findCommand(int letter) {
    for (const DebuggerCommand& command : commands)
        if (command.letter == letter)
            return &command;
    return nullptr;
}

// --- The stop -------------------------------------------------------------------

void reportWatchHit(Machine& m, const WatchHit& hit) {
    Console& console = m.console;
    std::string text = std::string("Watchpoint: ") + (hit.byte ? "byte " : "word ") + (hit.write ? "write" : "read") +
                       " at " + showWord(hit.busAddress);
    if (hit.point.physical)
        text += ", physical " + showPhysical(static_cast<uint32_t>(hit.blockOffset)) + ",";
    text += " by the instruction at " + showWord(hit.instructionPc) + ": ";
    const auto shown = [&](uint16_t v) { return hit.byte ? showByte(uint8_t(v)) : showWord(v); };
    if (!hit.write)
        text += "read " + shown(hit.value);
    else if (hit.blockOffset < 0)
        text += "wrote " + shown(hit.value);
    else
        text += shown(hit.before) + " -> " +
                shown(hit.byte ? peekBlockByte(m, hit.blockOffset) : peekBlockWord(m, hit.blockOffset & ~int64_t(1)));
    console.print("%s\n", text.c_str());
}

} // namespace

bool isDebuggerCommandLetter(int c) { return findCommand(c) != nullptr; }

DebuggerAction runDebuggerCommand(Machine& m, std::string_view line) {
    // The letter is a word of its own: "bogus" is no "b ogus".
    const bool word = line.size() < 2 || std::isspace(static_cast<unsigned char>(line[1]));
    const DebuggerCommand* command = line.empty() || !word ? nullptr : findCommand(static_cast<unsigned char>(line[0]));
    if (!command) {
        m.console.print("Not a debugger command: %.*s (? lists the commands)\n", int(line.size()), line.data());
        return DebuggerAction::stay;
    }
    Context c{m, m.console, splitWords(line.substr(1)), {}, trimmed(line.substr(1))};
    return command->run(c);
}

bool debuggerStopDue(Machine& m) {
    MonitorState& s = monitorOf(m);
    bool stop = false;
    if (s.stopRequested) {
        if (s.stopReason)
            m.console.print("Stopped by %s\n", s.stopReason);
        s.stopRequested = false;
        s.stopReason = nullptr;
        stop = true;
    }
    Watchpoints& w = s.watchpoints;
    if (!w.hits.empty()) {
        for (const WatchHit& hit : w.hits)
            reportWatchHit(m, hit);
        if (w.hitsDropped)
            m.console.print("(and %u more watchpoint hits)\n", w.hitsDropped);
        w.hits.clear();
        w.hitsDropped = 0;
        stop = true;
    }
    if (breakpointAt(s.breakpoints, m.cpu.pc())) {
        m.console.print("Breakpoint at %s\n", showWord(m.cpu.pc()).c_str());
        stop = true;
    }
    return stop;
}

bool debuggerRunEnds(Machine& m) {
    MonitorState& s = monitorOf(m);
    switch (s.run) {
    case DebuggerRun::steps:
        return --s.stepsLeft == 0;
    case DebuggerRun::stepOver:
        return m.cpu.pc() == s.stepOver.returnPc && m.cpu.sp() >= s.stepOver.sp &&
               m.cpu.inHaltMode() == s.stepOver.haltMode;
    case DebuggerRun::go:
    case DebuggerRun::none:
        break;
    }
    return false;
}

} // namespace korvalith
