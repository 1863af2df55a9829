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
#include "debug/step_back.h"
#include "machine/machine.h"

namespace korvalith {

namespace {

using Words = std::vector<std::string_view>;

// Printed by stateCommand when the monitor has no StateFiles object.
constexpr char noStateFilesText[] = "This session keeps no state files: k and o do nothing here\n";

// The letters and defaults quoted here are plain text: a change to `commands`, `commandWords`, the
// 8 words of x or defaultListedInstructions has to be made here by hand too.
constexpr char helpText[] =
    "Numbers: a bare one is hexadecimal (1F), as the dump shows values; 0x1F and $1F are\n"
    "hexadecimal too, 0o17 is octal and 31. decimal. Counts (t N, x ADDR N, x i ADDR N) are\n"
    "decimal. Values are shown in hexadecimal with the octal beside: 0200 (001000).\n"
    "Addresses: u:ADDR through USER mode's map, h:ADDR through HALT mode's, p:ADDR (or -p ADDR)\n"
    "physical RAM; a bare one is the current mode's map for x and s, and either mode for b and w.\n"
    "With a symbol file (--symbols FILE, or y FILE) a label stands for its address (LOOP,\n"
    "START+4; a USER address unless loaded with y -h), and stops and listings show it.\n"
    "\n"
    "Monitor commands, one letter and its number on one line; each runs one instruction\n"
    "before it acts:\n"
    "  r ADDR       run until PC = ADDR\n"
    "  l ADDR       as r, tracing every instruction into VORIDebugDump.txt; the trace\n"
    "               ends at the next stop, or when the file reaches 256 MiB\n"
    "  e [0]        run until the next RTS is about to run\n"
    "  f [0]        run to the end of the frame, stop at the start of the next\n"
    "  j ADDR       set PC to ADDR (after the instruction at the old PC)\n"
    "  v [0]        the dump again (after one instruction)\n"
    "  m [0]        write the 4 MB RAM to PK11Memory.bin\n"
    "  d START END  write a disassembly listing to PK11DisDump.txt\n"
    "  Enter        run one instruction\n"
    "Debugger commands, one line each, the letter (or the word in brackets) first:\n"
    "  g                       run until a breakpoint, a watchpoint or a break-in [go, cont,\n"
    "                          continue, run]\n"
    "  t [N]                   run N instructions (1) [step]\n"
    "  n                       step over a jsr, emt, trap, iot or bpt [next]\n"
    "  b [ADDR]                stop before the instruction at ADDR (h: or u: only in that mode,\n"
    "                          p: wherever it is fetched from); alone: list them [break]\n"
    "  w [-p] ADDR [r|w|rw]    stop after a write (w, the default), a read (r) or either (rw)\n"
    "                          of the word at ADDR; alone: list them\n"
    "  u [-p] ADDR             clear the breakpoints and watchpoints at ADDR [delete]\n"
    "  x [-p] ADDR [N]         show N words (8) from ADDR [examine]\n"
    "  x i [ADDR] [N]          list N instructions (10) from ADDR (the PC), the PC marked =>\n"
    "                          [list]\n"
    "  x r                     show the registers, PSW, PC' and PSW'\n"
    "  s [-b] [-p] ADDR VALUE  store a word (-b: a byte) at ADDR [deposit]\n"
    "  s REG VALUE             set r0-r5, sp, pc, psw, pc' or psw'\n"
    "  y [-h] [FILE]           take labels from a symbol file (pdp11asm writes prog.sym); -h:\n"
    "                          they are HALT mode's; alone: what is loaded [symbols]\n"
    "  z                       reset the machine, stop before its first instruction [reset]\n"
    "  k FILE                  save the machine's state into FILE\n"
    "  o FILE                  load the state in FILE\n"
    "  p [N]                   step back N instructions (1)\n"
    "  a                       run back to the last breakpoint or watchpoint stop\n"
    "  h                       back to the start of the frame (at it: of the one before)\n"
    "  q                       end the session [quit, exit]\n"
    "  ?                       this help [help]\n"
    "A breakpoint, a watchpoint or a break-in also stops r, l, e and f. Ctrl-C (in the\n"
    "window also Ctrl + Pause or Left Windows + D) stops a running machine at the prompt.\n"
    "\n"
    "The dump at each stop:\n"
    "  HALT MMU, USER MMU  for each 8 KB page of the mode, the 4 KB frame it starts at\n"
    "                      (hexadecimal: frame 020 is physical 020000 (hex))\n"
    "  SNDC2R              the sound counter's count, decimal\n"
    "  PPIC = IH10         PPIC's bits 3-0: I the user interrupt's line (clear: requested),\n"
    "                      H the halt request's, then bits 1 and 0\n"
    "  PPIB = HI10         PPIB's bits 3-0: H halt request seen, I interrupt latched, 1 and 0\n"
    "                      clear after a HI-page write and read\n"
    "  PIC_IRQM, PICMR     the interrupt requests (1 floppy, 4 keyboard, 5 frame) and the\n"
    "                      mask (a set bit masks its line)\n"
    "  R0-R5, SP, PC, PSW  the registers in hexadecimal; PC' and PSW' saved on entry to HALT\n"
    "  Ctr                 the ticks left of the frame's 160000, decimal\n"
    "  Flags               H HALT mode (U USER), P PSW bit 7 (masks the vectored interrupt),\n"
    "                      6 and 5 bits 6 and 5, then T N Z V C; '-' a clear bit\n"
    "  and the next five instructions from PC, through the current mode's map.\n";

// What 'n' steps over: the calls that come back to the next instruction.
bool isCall(uint16_t word) {
    // The mask drops the low nine bits. For jsr these are the register and the destination, so
    // 0004537 gives 0004000; for emt and trap they include bit 8, which tells the two apart, so
    // 0104000 and 0104400 both give 0104000. bpt and iot have no operand and are compared whole.
    return (word & 0177000) == 0004000    // jsr
           || (word & 0177000) == 0104000 // emt, trap
           || word == 0000003             // bpt
           || word == 0000004;            // iot
}

// `offset` counts bytes from the start of the memory block; one outside the block makes this a
// no-op.
void storeBlockByte(Machine& m, int64_t offset, uint8_t value) {
    if (offset >= 0 && offset < int64_t(sizeof(MemoryBlock)))
        reinterpret_cast<uint8_t*>(m.memory.get())[offset] = value;
}

// The flags a command takes: -p (a physical address), -b (a byte), -h
// (HALT mode's labels).
struct Flags {
    bool physical = false;
    bool byte = false;
    // takeFlags sets this one for an allowed letter that is neither p nor b, so a further flag
    // needs a test of its own there.
    bool halt = false;
};

// Takes the leading flags that `allowed` lists ("pb"); false on any other.
bool takeFlags(Words& words, const char* allowed, Flags& flags, std::string& error) {
    // Only a word of exactly two characters that starts with a minus is a flag, and a digit after
    // the minus ends the flags, so -5 stays an operand. The first other word ends them too: a flag
    // typed after the operands is not taken.
    while (!words.empty() && words.front().size() == 2 && words.front()[0] == '-' &&
           !std::isdigit(static_cast<unsigned char>(words.front()[1]))) {
        const char flag = char(std::tolower(static_cast<unsigned char>(words.front()[1])));
        // An unlisted letter fails before it is recorded, so `flags` holds nothing the command
        // does not allow.
        if (!std::strchr(allowed, flag)) {
            error = "unknown flag '" + std::string(words.front()) + "'";
            return false;
        }
        (flag == 'p' ? flags.physical : flag == 'b' ? flags.byte : flags.halt) = true;
        words.erase(words.begin());
    }
    return true;
}

// What one command line gives its handler, built by runDebuggerCommand. The helpers leave a reason
// in `error` and return nothing; the handler then returns through usage, which prints that reason
// before the syntax. `rest` is a view into the caller's line, so a Context must not outlive that
// line.
struct Context {
    Machine& m;
    Console& console;
    Words words; // after the letter
    std::string error;
    std::string_view rest; // the line after the letter, blanks at both ends left out
    // A reference to the monitor's own labels, so after a y command it shows the new ones.
    const DebugSymbols& symbols;
};

// An address, with -p taken as p:.
std::optional<SpacedAddress> address(Context& c, std::string_view word, const Flags& flags) {
    // A colon in second place marks a word that names its own space. Setting bit 040 folds the
    // letter to lower case, so -p with P:100 passes, while -p with u:100 is refused as a
    // contradiction.
    const bool named = word.size() >= 2 && word[1] == ':';
    if (flags.physical && named && (word[0] | 040) != 'p') {
        c.error = "-p and " + std::string(word.substr(0, 2)) + " name two spaces";
        return std::nullopt;
    }
    // With -p a plain word is rebuilt, 1000 as p:1000, so that readAddress sees one spelling for
    // both forms.
    const Result<SpacedAddress> a =
        readAddress(flags.physical && !named ? "p:" + std::string(word) : std::string(word), c.symbols);
    if (!a) {
        c.error = a.error();
        return std::nullopt;
    }
    return *a;
}

std::optional<uint64_t> count(Context& c, std::string_view word, uint64_t most, const char* what) {
    const Result<uint64_t> n = readCount(word);
    if (!n) {
        c.error = n.error();
        return std::nullopt;
    }
    // The range is inclusive: with `most` at 32768, both 1 and 32768 pass, while 0 and 32769 give
    // the message. stepCommand relies on the refusal of 0.
    if (*n == 0 || *n > most) {
        c.error = std::string(what) + " is from 1 to " + std::to_string(most);
        return std::nullopt;
    }
    return *n;
}

// A bare address to look at means the current mode's map.
SpacedAddress lookedAt(const Machine& m, SpacedAddress a) {
    // Breakpoints and watchpoints keep a bare address as it is, because there it means either
    // mode; the commands that show or store a place resolve it here.
    if (a.space == AddressSpace::bare)
        a.space = modeSpace(m.cpu.inHaltMode());
    return a;
}

// The values are bits. With both set, neither single case matches and the default names the pair.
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

// Returns a view into the same characters, empty when the text is all blanks. The casts are needed
// because isspace is undefined for a negative char.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

using Command = DebuggerAction (*)(Context&);

// The common end of a command whose words make no sense: handlers return its result directly, so
// the prompt stays and nothing runs. With a reason in `error` the line reads as the reason, a
// semicolon and the usage.
DebuggerAction usage(Context& c, const char* text) {
    if (!c.error.empty())
        c.console.print("%s; ", c.error.c_str());
    c.console.print("usage: %s\n", text);
    return DebuggerAction::stay;
}

// --- Breakpoints and watchpoints --------------------------------------------

DebuggerAction breakpointCommand(Context& c) {
    static constexpr char text[] = "b [ADDR]";
    Breakpoints& b = monitorOf(c.m).breakpoints;
    if (c.words.empty()) {
        if (b.points.empty()) {
            c.console.write("No breakpoints\n");
            return DebuggerAction::stay;
        }
        c.console.print("Breakpoints (%zu):\n", b.points.size());
        for (const SpacedAddress& p : b.points)
            c.console.print("  %s\n", showPlace(p, c.symbols).c_str());
        return DebuggerAction::stay;
    }
    Flags flags;
    // Exactly one word must be left after the flags, so `b -p` alone, which leaves none, gives the
    // usage and not the list.
    if (!takeFlags(c.words, "p", flags, c.error) || c.words.size() != 1)
        return usage(c, text);
    const std::optional<SpacedAddress> pc = address(c, c.words[0], flags);
    if (!pc)
        return usage(c, text);
    // The space is stored as typed, without lookedAt, so a bare address stops in either mode. For
    // a duplicate setBreakpoint changes nothing and its false picks the other message.
    const bool set = setBreakpoint(b, *pc);
    c.console.print(set ? "Breakpoint set at %s\n" : "Breakpoint at %s is already set\n",
                    showPlace(*pc, c.symbols).c_str());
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
        c.console.print("  %s of %s\n", accessesName(p.accesses), showPlace(p.where, c.symbols).c_str());
}

DebuggerAction watchpointCommand(Context& c) {
    static constexpr char text[] = "w [-p] ADDR [r|w|rw]";
    if (c.words.empty()) {
        listWatchpoints(c);
        return DebuggerAction::stay;
    }
    Flags flags;
    // The words are tested for emptiness again because takeFlags may have removed the only one, as
    // in `w -p`.
    if (!takeFlags(c.words, "p", flags, c.error) || c.words.empty() || c.words.size() > 2)
        return usage(c, text);
    Watchpoint point;
    const std::optional<SpacedAddress> a = address(c, c.words[0], flags);
    if (!a)
        return usage(c, text);
    point.where = *a;
    // Without a second word `accesses` stays as Watchpoint initialises it.
    if (c.words.size() == 2) {
        std::string kind(c.words[1]);
        std::transform(kind.begin(), kind.end(), kind.begin(), [](char ch) { return char(std::tolower(ch)); });
        if (kind == "r")
            point.accesses = watchReads;
        else if (kind == "w")
            point.accesses = watchWrites;
        else if (kind == "rw" || kind == "wr")
            point.accesses = watchReads | watchWrites;
        else {
            c.error = "'" + std::string(c.words[1]) + "' is not r, w or rw";
            return usage(c, text);
        }
    }
    const bool changed = setWatchpoint(c.m, point);
    c.console.print(changed ? "Watchpoint set on %s of %s\n" : "Watchpoint on %s of %s is already set\n",
                    accessesName(point.accesses), showPlace(point.where, c.symbols).c_str());
    return DebuggerAction::stay;
}

DebuggerAction clearCommand(Context& c) {
    static constexpr char text[] = "u [-p] ADDR";
    Flags flags;
    if (!takeFlags(c.words, "p", flags, c.error) || c.words.size() != 1)
        return usage(c, text);
    const std::optional<SpacedAddress> a = address(c, c.words[0], flags);
    if (!a)
        return usage(c, text);
    // An address may carry a breakpoint and a watchpoint, and a bare one can match several
    // breakpoints, so both sets are cleared and each entry removed is reported. The last message
    // appears only when both came back empty.
    bool cleared = false;
    for (const SpacedAddress& p : clearBreakpoint(monitorOf(c.m).breakpoints, *a)) {
        c.console.print("Breakpoint at %s cleared\n", showPlace(p, c.symbols).c_str());
        cleared = true;
    }
    for (const SpacedAddress& p : clearWatchpoint(c.m, *a)) {
        c.console.print("Watchpoint on %s cleared\n", showPlace(p, c.symbols).c_str());
        cleared = true;
    }
    if (!cleared)
        c.console.print("No breakpoint or watchpoint at %s\n", showPlace(*a, c.symbols).c_str());
    return DebuggerAction::stay;
}

// --- Examine, list and deposit --------------------------------------------------

constexpr uint32_t wordsPerLine = 4;
// This many words are 64 KB, the whole bus address space once.
constexpr uint64_t maximumExamineWords = 32768;
constexpr uint64_t defaultListedInstructions = 10;
constexpr uint64_t maximumListedInstructions = 10000;

// What a word of a space holds, as the processor would read it there,
// without side effects; none for an I/O register.
std::optional<uint16_t> peekSpaceWord(const Machine& m, SpacedAddress a) {
    // Bit 0 is cleared for physical RAM, so an odd address gives the word it lies in. On the bus
    // side any space but halt counts as USER, a bare one included, so callers pass an address
    // through lookedAt first.
    if (a.space == AddressSpace::physical)
        return peekBlockWord(m, a.value & ~1u);
    return peekWord(m, uint16_t(a.value), a.space == AddressSpace::halt);
}

// One output line in the making: examineCommand fills in the address and label with the first
// word, then adds words until the row is full or the request ends.
struct ExamineRow {
    std::string address;
    std::string place;
    std::optional<uint16_t> words[wordsPerLine];
    uint32_t count = 0;
};

void printExamineRow(Console& console, const ExamineRow& row) {
    std::string hex, octal, characters;
    char text[16];
    for (uint32_t i = 0; i < wordsPerLine; ++i) {
        const std::optional<uint16_t>& w = row.words[i];
        // Past the last word each column gets as many blanks as a value takes, five in hexadecimal
        // and seven in octal, so a short last row lines up with the rows above it.
        if (i >= row.count) {
            hex += "     ";
            octal += "       ";
            continue;
        }
        if (!w) {
            // Dashes of the same widths stand for a word that cannot be peeked at, and two blanks
            // for its two characters.
            hex += " ----";
            octal += " ------";
            characters += "  ";
            continue;
        }
        std::snprintf(text, sizeof text, " %04X", unsigned(*w));
        hex += text;
        std::snprintf(text, sizeof text, " %06o", unsigned(*w));
        octal += text;
        // Low byte first, as the bytes lie in memory: the word 4241 (hex) shows as AB. Bytes
        // outside 040 to 0176 become a dot, so no control character is printed.
        for (unsigned byte : {unsigned(*w & 0377), unsigned(*w >> 8)})
            characters += byte >= 040 && byte < 0177 ? char(byte) : '.';
    }
    console.print("%s %s  %s  |%s|%s\n", row.address.c_str(), hex.c_str(), octal.c_str(), characters.c_str(),
                  row.place.c_str());
}

void examineRegisters(Context& c) {
    const Cpu& cpu = c.m.cpu;
    // Nine flag characters and the terminating zero.
    char flags[10];
    formatFlags(flags, cpu.psw);
    const char* names[8] = {"R0", "R1", "R2", "R3", "R4", "R5", "SP", "PC"};
    for (int i = 0; i < 8; ++i)
        c.console.print("%s=%s%s", names[i], showWord(cpu.r[i]).c_str(), i % 4 == 3 ? "\n" : "  ");
    c.console.print("PSW=%s %s  PC'=%s  PSW'=%s\n", showWord(cpu.psw).c_str(), flags, showWord(cpu.savedPc).c_str(),
                    showWord(cpu.savedPsw).c_str());
}

// The bytes of a space for the disassembler: a mode's map as the listing
// reads it (the top 8 KB through page 7's entry), or physical RAM from the
// 64 KB the listing's start lies in.
struct SpaceBytes {
    const Machine* m;
    const PagePointer* pages; // none: physical
    // Added to the 16-bit address in readSpaceByte. It is a multiple of 64 KB: for p:12345 (hex)
    // it is 10000, and the listing starts at 2345 within it.
    uint32_t physicalBase;
};

// The callback behind BusByteReader. `context` is the SpaceBytes that listCommand put into the
// reader, so that object has to live as long as the reader is used.
uint8_t readSpaceByte(const void* context, uint16_t busAddress) {
    const SpaceBytes& s = *static_cast<const SpaceBytes*>(context);
    if (!s.pages)
        return peekBlockByte(*s.m, int64_t(s.physicalBase) + busAddress);
    return peekBlockByte(*s.m, pageTableOffset(s.pages, busAddress));
}

// x i [ADDR] [N]: the console listing's lines, the address shown as the
// prompt reads it and the label after the instruction.
DebuggerAction listCommand(Context& c) {
    static constexpr char text[] = "x i [ADDR] [N], or list [ADDR] [N]";
    Machine& m = c.m;
    Cpu& cpu = m.cpu;
    Flags flags;
    if (!takeFlags(c.words, "p", flags, c.error) || c.words.size() > 2)
        return usage(c, text);
    // The start for a line without an address: the PC, in the current mode's space.
    SpacedAddress start{modeSpace(cpu.inHaltMode()), cpu.pc()};
    if (!c.words.empty()) {
        const std::optional<SpacedAddress> a = address(c, c.words[0], flags);
        if (!a)
            return usage(c, text);
        start = lookedAt(m, *a);
    }
    uint64_t n = defaultListedInstructions;
    if (c.words.size() == 2) {
        const std::optional<uint64_t> given = count(c, c.words[1], maximumListedInstructions, "N");
        if (!given)
            return usage(c, text);
        n = *given;
    }
    const bool physical = start.space == AddressSpace::physical;
    const SpaceBytes bytes{&m, physical ? nullptr : modePageTable(m.map, start.space == AddressSpace::halt),
                           physical ? start.value & ~0177777u : 0};
    const BusByteReader reader{readSpaceByte, &bytes};
    // Where the processor's next instruction lies in the listing's space.
    int64_t here = -1;
    // The PC is marked only where it means the same place: in a bus listing of the current mode,
    // or in a physical one at the offset the current map gives it. Otherwise `here` stays -1,
    // which no address equals, and no line gets the arrow.
    if (!physical && start.space == modeSpace(cpu.inHaltMode()))
        here = cpu.pc();
    else if (physical)
        here = accessOffset(cpu.pc(), currentPageTable(m));
    uint32_t at = start.value;
    for (uint64_t i = 0; i < n; ++i) {
        char line[disassemblyLineSize];
        const uint32_t address = physical ? bytes.physicalBase + (at & 0177777) : at & 0177777;
        const int length = formatDisassemblyLine(line, reader, at & 0177777, true);
        // The first six characters of the formatted line are skipped, as showAddress prints the
        // address in the prompt's own form. A line with nothing but blanks after them becomes
        // empty.
        std::string shown = trimmed(line + 6).empty() ? "" : line + 6;
        while (!shown.empty() && shown.back() == ' ')
            shown.pop_back();
        const SpacedAddress place{start.space, address};
        const std::string label = placeOf(place, c.symbols);
        // Pads the instruction to 46 characters so that labels line up, and keeps at least two
        // blanks before the label: a text of 20 characters grows to 46, one of 50 to 52.
        if (!label.empty())
            shown.resize(std::max<size_t>(shown.size() + 2, 16 + 6 + 24), ' ');
        c.console.print("%s %s  %s%s\n", int64_t(address) == here ? "=>" : "  ", showAddress(place).c_str(),
                        shown.c_str(), label.c_str());
        // The length is in bytes and leads to the next instruction, so the lines fall on real
        // instructions only if the start address does.
        at += uint32_t(length);
        // `at` is kept unmasked so that running past the top shows: after a one-word instruction
        // at 0177776 it is 0200000, and the listing ends before N lines.
        if (!physical && at > 0177777)
            break; // the top of the bus address space
        if (physical && bytes.physicalBase + (at & 0177777) >= ramBytes)
            break;
    }
    return DebuggerAction::stay;
}

DebuggerAction examineCommand(Context& c) {
    static constexpr char text[] = "x [-p] ADDR [N], x i [ADDR] [N], or x r";
    // r means the registers only when it stands alone; with a second word it is read as an
    // address. i selects the listing in either case.
    if (c.words.size() == 1 && (c.words[0] == "r" || c.words[0] == "R")) {
        examineRegisters(c);
        return DebuggerAction::stay;
    }
    if (!c.words.empty() && (c.words[0] == "i" || c.words[0] == "I")) {
        // listCommand reads its operands from the front, so the i has to go first.
        c.words.erase(c.words.begin());
        return listCommand(c);
    }
    Flags flags;
    if (!takeFlags(c.words, "p", flags, c.error) || c.words.empty() || c.words.size() > 2)
        return usage(c, text);
    const std::optional<SpacedAddress> start = address(c, c.words[0], flags);
    if (!start)
        return usage(c, text);
    uint64_t n = 8;
    if (c.words.size() == 2) {
        const std::optional<uint64_t> given = count(c, c.words[1], maximumExamineWords, "N");
        if (!given)
            return usage(c, text);
        n = *given;
    }
    SpacedAddress a = lookedAt(c.m, *start);
    // An odd start shows the word that holds the byte: 1001 begins at 1000.
    a.value &= ~1u;
    const bool physical = a.space == AddressSpace::physical;
    // Physical RAM has an end, so the count is cut to the words left: a start 4 bytes before it
    // gives two words. A bus address needs no such cut, as it wraps.
    if (physical)
        n = std::min<uint64_t>(n, (ramBytes - a.value) / 2);
    ExamineRow row;
    for (uint64_t i = 0; i < n; ++i) {
        if (row.count == 0) {
            row.address = showAddress(a);
            row.place = placeOf(a, c.symbols);
            if (!row.place.empty())
                row.place = " " + row.place;
        }
        row.words[row.count++] = peekSpaceWord(c.m, a);
        // The mask wraps a bus address: 0177776 + 2 is 0200000, which becomes 0, and the dump goes
        // on from the bottom of the space.
        a.value = physical ? a.value + 2 : (a.value + 2) & 0177776;
        // A row goes out when it is full or when the request ends within it: 6 words give a row of
        // four and a row of two. The fresh row puts `count` back to 0, which makes the next word
        // supply its own address and label.
        if (row.count == wordsPerLine || i + 1 == n) {
            printExamineRow(c.console, row);
            row = ExamineRow{};
        }
    }
    return DebuggerAction::stay;
}

// The word the processor has read ahead lies at `offset`: read it again.
void refreshPrefetch(Machine& m, int64_t offset) {
    Cpu& cpu = m.cpu;
    // Memory offsets are compared, not bus addresses, so a store through the other mode's map or
    // straight into physical RAM is recognised when it lands on the word read ahead.
    const int64_t prefetched = accessOffset(static_cast<uint16_t>(cpu.prefetchAddress & 0177776), currentPageTable(m));
    // A negative `prefetched` means the address does not lead to memory. With bit 0 of the offset
    // cleared, a byte store to either half of the word matches. When prefetchAddress no longer
    // equals the PC, the word read ahead is not the next instruction and is left alone.
    if (prefetched >= 0 && (offset & ~int64_t(1)) == prefetched && cpu.prefetchAddress == cpu.pc())
        cpu.slots.prefetch(cpu);
}

// One accepted spelling and the name it is shown by. Spellings may share a shown name, as r6 and
// sp do, and registerCell goes by that name.
struct RegisterName {
    const char* name;
    const char* shown;
};
// The spellings are in lower case because findRegister lowers the typed word before it compares.
constexpr RegisterName registerNames[] = {
    {"r0", "R0"}, {"r1", "R1"}, {"r2", "R2"}, {"r3", "R3"},   {"r4", "R4"},   {"r5", "R5"},     {"r6", "SP"},
    {"sp", "SP"}, {"r7", "PC"}, {"pc", "PC"}, {"psw", "PSW"}, {"pc'", "PC'"}, {"psw'", "PSW'"},
};

// PSW' is what remains after the other tests, so a register added to registerNames without a test
// here would write into PSW'.
uint16_t* registerCell(Cpu& cpu, std::string_view shown) {
    // In the order of cpu.r, so the index found is the register's number.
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

// Null tells depositCommand that the word is no register and has to be read as an address.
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
    // Kept for the report, as the cell is overwritten next.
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

DebuggerAction depositMemory(Context& c, const Flags& flags, SpacedAddress a, uint32_t value) {
    Machine& m = c.m;
    // Resolved before the place is turned into text, so the report names the mode whose map is
    // really used.
    a = lookedAt(m, a);
    const std::string shown = showPlace(a, c.symbols);
    const auto showValue = [&](uint16_t v) { return flags.byte ? showByte(uint8_t(v)) : showWord(v); };
    const uint16_t bus = static_cast<uint16_t>(a.value);
    int64_t offset = -1;
    // A word store drops bit 0, a byte store keeps it. A physical address is itself the offset; a
    // bus address goes through the map of the mode its space names, which need not be the current
    // one, and a negative result means the I/O page.
    if (a.space == AddressSpace::physical)
        offset = flags.byte ? a.value : a.value & ~1u;
    else
        offset = accessOffset(flags.byte ? bus : uint16_t(bus & 0177776),
                              modePageTable(m.map, a.space == AddressSpace::halt));
    // The write goes to the handler that ioPageIndex picks for the address, in the table for bytes
    // or for words. No old value is read or shown, since reading a register can itself change the
    // machine.
    if (offset < 0) {
        (flags.byte ? m.io->writeByte : m.io->writeWord)[ioPageIndex(bus)](m, bus, static_cast<uint16_t>(value));
        c.console.print("%s = %s, written to its I/O register\n", shown.c_str(), showValue(uint16_t(value)).c_str());
        return DebuggerAction::stay;
    }
    // The old value has to be taken before the bytes are replaced.
    const uint16_t before = flags.byte ? peekBlockByte(m, offset) : peekBlockWord(m, offset);
    // The low byte goes to the lower address: 1234 (hex) stored at offset 100 puts 34 at 100 and
    // 12 at 101. A byte store ends after this line.
    storeBlockByte(m, offset, static_cast<uint8_t>(value));
    if (!flags.byte)
        storeBlockByte(m, offset + 1, static_cast<uint8_t>(value >> 8));
    // Only after both bytes are in place, so that the word read ahead again is the whole new one.
    refreshPrefetch(m, offset);
    c.console.print("%s = %s, was %s\n", shown.c_str(), showValue(uint16_t(value)).c_str(), showValue(before).c_str());
    return DebuggerAction::stay;
}

DebuggerAction depositCommand(Context& c) {
    static constexpr char text[] = "s [-b] [-p] ADDR VALUE, or s REG VALUE";
    Flags flags;
    if (!takeFlags(c.words, "bp", flags, c.error) || c.words.size() != 2)
        return usage(c, text);
    const Result<uint32_t> value = readValue(c.words[1], c.symbols);
    if (!value) {
        c.error = value.error();
        return usage(c, text);
    }
    // 1FF (hex) passes as a word and is refused with -b. The test keeps the later casts from
    // dropping high bits unnoticed.
    const uint32_t limit = flags.byte ? 0377 : 0177777;
    if (*value > limit) {
        c.error = "the value " + std::string(c.words[1]) + (flags.byte ? " is beyond a byte" : " is beyond 16 bits");
        return usage(c, text);
    }
    // A register name wins over a label spelled the same. With -b or -p the word is taken as an
    // address even if it names a register, as in `s -b r0 5`.
    const RegisterName* r = findRegister(c.words[0]);
    if (r && !flags.byte && !flags.physical)
        return depositRegister(c, *r, static_cast<uint16_t>(*value));
    const std::optional<SpacedAddress> a = address(c, c.words[0], flags);
    if (!a)
        return usage(c, text);
    return depositMemory(c, flags, *a, *value);
}

// --- Symbols ---------------------------------------------------------------------

DebuggerAction symbolsCommand(Context& c) {
    static constexpr char text[] = "y [-h] [FILE]";
    Flags flags;
    if (!takeFlags(c.words, "h", flags, c.error))
        return usage(c, text);
    // y alone reports what is loaded. y -h alone is refused, as the flag only says which mode the
    // labels of a new file belong to.
    if (c.words.empty()) {
        if (flags.halt)
            return usage(c, text);
        if (c.symbols.file.empty())
            c.console.write("No symbol file is loaded (y FILE, or --symbols FILE)\n");
        else
            c.console.print("%zu labels of %s mode from %s\n", c.symbols.symbols.addresses.size(),
                            c.symbols.space == AddressSpace::halt ? "HALT" : "USER", c.symbols.file.c_str());
        return DebuggerAction::stay;
    }
    // The file is the rest of the line after the flag, blanks inside kept.
    std::string_view path = c.rest;
    // `rest` still begins with the flag: from `-h my prog.sym` the part after the first blank is
    // kept and trimmed, which gives `my prog.sym`.
    if (flags.halt)
        path = trimmed(path.substr(path.find_first_of(" \t") + 1));
    // loadDebuggerSymbols announces a success itself. On failure it returns before it touches the
    // loaded labels, which the message here relies on.
    if (const Status loaded = loadDebuggerSymbols(c.m, std::string(path), flags.halt); !loaded)
        c.console.print("%s\nNo labels were taken: the labels loaded before stay\n", loaded.error().c_str());
    return DebuggerAction::stay;
}

// --- Running -------------------------------------------------------------------

DebuggerAction goCommand(Context& c) {
    if (!c.words.empty())
        return usage(c, "g");
    MonitorState& s = monitorOf(c.m);
    // Only a notice; the machine is resumed all the same.
    if (s.breakpoints.points.empty() && s.watchpoints.points.empty())
        c.console.write("No breakpoint or watchpoint is set: only a break-in stops the machine\n");
    // debuggerRunEnds returns false for this kind of run, so it has no end of its own.
    s.run = DebuggerRun::go;
    return DebuggerAction::resume;
}

DebuggerAction stepCommand(Context& c) {
    static constexpr char text[] = "t [N]";
    if (c.words.size() > 1)
        return usage(c, text);
    uint64_t steps = 1;
    if (c.words.size() == 1) {
        // debuggerRunEnds subtracts before it tests, so a count of 0 would wrap to a huge one;
        // count refuses it. The upper limit keeps the cast to 32 bits below from cutting the
        // number.
        const std::optional<uint64_t> n = count(c, c.words[0], UINT32_MAX, "N");
        if (!n)
            return usage(c, text);
        steps = *n;
    }
    monitorOf(c.m).stepsLeft = uint32_t(steps);
    monitorOf(c.m).run = DebuggerRun::steps;
    return DebuggerAction::resume;
}

DebuggerAction stepOverCommand(Context& c) {
    if (!c.words.empty())
        return usage(c, "n");
    Machine& m = c.m;
    MonitorState& s = monitorOf(m);
    const uint16_t pc = m.cpu.pc();
    // The word is peeked at without side effects to choose the kind of run. If it cannot be read
    // or is no call, n does the same as t with one instruction.
    const std::optional<uint16_t> word = peekWord(m, pc, m.cpu.inHaltMode());
    if (!word || !isCall(*word)) {
        s.stepsLeft = 1; // not a call: one instruction
        s.run = DebuggerRun::steps;
        return DebuggerAction::resume;
    }
    char line[disassemblyLineSize];
    // Only the length is wanted here, and the text is dropped. A jsr with an operand word is 4
    // bytes long, so one at 01000 returns to 01004.
    const int length = formatDisassemblyLine(line, monitorBusReader(m), pc, false);
    // The return is known by three things taken before the call runs: the PC after it, the stack
    // pointer and the mode. debuggerRunEnds compares all three.
    s.stepOver = StepOver{static_cast<uint16_t>(pc + length), m.cpu.sp(), m.cpu.inHaltMode()};
    s.run = DebuggerRun::stepOver;
    return DebuggerAction::resume;
}

DebuggerAction resetCommand(Context& c) {
    if (!c.words.empty())
        return usage(c, "z");
    systemReset(c.m);
    // The null reason makes debuggerStopDue stop without a line naming a cause. The stop is
    // carried out there and not here, which is why the command resumes.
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
    // Tested before the state files are looked up, so k or o alone explains its syntax even in a
    // session that keeps none.
    if (c.rest.empty())
        return usage(c, text);
    StateFiles* files = monitorOf(c.m).stateFiles;
    if (!files) {
        c.console.write(noStateFilesText);
        return DebuggerAction::stay;
    }
    const std::string path(c.rest);
    // One body serves both letters. The dump follows a load only if it returned true.
    if (letter == saveStateCommand)
        files->save(path);
    else if (files->load(path))
        printMonitorDump(c.m);
    return DebuggerAction::stay;
}

DebuggerAction keepCommand(Context& c) { return stateCommand(c, saveStateCommand, "k FILE"); }
DebuggerAction openCommand(Context& c) { return stateCommand(c, loadStateCommand, "o FILE"); }

// The commands that go back in time (debug/step_back.h).
DebuggerAction previousCommand(Context& c) { return stepBackCommand(c.m, c.words); }
DebuggerAction againCommand(Context& c) { return runBackCommand(c.m, c.words); }
DebuggerAction homeCommand(Context& c) { return frameStartCommand(c.m, c.words); }

DebuggerAction helpCommand(Context& c) {
    c.console.write(helpText);
    return DebuggerAction::stay;
}

struct DebuggerCommand {
    char letter;
    Command run;
};

// findCommand takes the first row with the letter, so each letter may stand here once. Saving and
// loading use named constants because stateCommand compares with them as well.
constexpr DebuggerCommand commands[] = {
    {'g', goCommand},
    {'t', stepCommand},
    {'n', stepOverCommand},
    {'b', breakpointCommand},
    {'w', watchpointCommand},
    {'u', clearCommand},
    {'x', examineCommand},
    {'s', depositCommand},
    {'y', symbolsCommand},
    {'z', resetCommand},
    {'q', quitCommand},
    {'?', helpCommand},
    {saveStateCommand, keepCommand},
    {loadStateCommand, openCommand},
    {'p', previousCommand},
    {'a', againCommand},
    {'h', homeCommand},
};

// Case counts, so G finds nothing. The row returned lies in a constant table and stays valid.
const DebuggerCommand* findCommand(int letter) {
    for (const DebuggerCommand& command : commands)
        if (command.letter == letter)
            return &command;
    return nullptr;
}

// The words users of other debuggers (SIMH, MAME, gdb) type, and the
// commands they stand for here.
struct CommandWord {
    const char* word;
    // May be more than a letter: `list` stands for `x i`, so that its operands follow the i.
    const char* command;
};

constexpr CommandWord commandWords[] = {
    {"help", "?"},    {"quit", "q"},     {"exit", "q"},   {"step", "t"},    {"next", "n"},   {"go", "g"},
    {"cont", "g"},    {"continue", "g"}, {"run", "g"},    {"break", "b"},   {"delete", "u"}, {"examine", "x"},
    {"deposit", "s"}, {"reset", "z"},    {"list", "x i"}, {"symbols", "y"},
};

// --- The stop -------------------------------------------------------------------

void reportWatchHit(Machine& m, const WatchHit& hit) {
    Console& console = m.console;
    console.startLine();
    const DebugSymbols& symbols = monitorOf(m).symbols;
    // The access and the instruction each carry a mode, because they can differ: urd and uwr use
    // slots of their own for USER's memory, whatever mode they run in.
    std::string text = std::string("Watchpoint: ") + (hit.byte ? "byte " : "word ") + (hit.write ? "write" : "read") +
                       " at " + showPlace({modeSpace(hit.haltAccess), hit.busAddress}, symbols);
    // For a watchpoint on physical RAM the bus address alone does not tell which RAM was reached,
    // so the offset is added.
    if (hit.point.physical())
        text += ", physical " + showPhysical(static_cast<uint32_t>(hit.blockOffset)) + ",";
    text += " by the instruction at " + showPlace({modeSpace(hit.instructionHalt), hit.instructionPc}, symbols) + ": ";
    const auto shown = [&](uint16_t v) { return hit.byte ? showByte(uint8_t(v)) : showWord(v); };
    // A read shows the value read. A write with a negative offset went to an I/O register and
    // shows the value written. A write to memory shows the old value and then what memory holds at
    // the time of the report, with bit 0 of a word's offset cleared first.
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

// The whole word has to match exactly, capitals included; null means it stands for no command.
const char* debuggerCommandOfWord(std::string_view word) {
    for (const CommandWord& w : commandWords)
        if (word == w.word)
            return w.command;
    return nullptr;
}

Status loadDebuggerSymbols(Machine& m, const std::string& path, bool halt) {
    const SymbolFileRead read = readSymbolFile(path);
    // Any error returns before the first assignment, so the old labels stay whole. The errors are
    // joined into one reason with a line break between them and none in front.
    if (!read.ok()) {
        std::string reason;
        for (const std::string& error : read.errors)
            reason += (reason.empty() ? "" : "\n") + error;
        return failure(reason);
    }
    // The new file replaces the old one: labels are not merged, and a single space covers them
    // all, so loading HALT mode's labels drops USER mode's.
    DebugSymbols& symbols = monitorOf(m).symbols;
    symbols.symbols = read.symbols;
    symbols.space = halt ? AddressSpace::halt : AddressSpace::user;
    symbols.file = path;
    m.console.startLine();
    m.console.print("Symbols: %zu labels of %s mode from %s\n", symbols.symbols.addresses.size(),
                    halt ? "HALT" : "USER", path.c_str());
    return {};
}

DebuggerAction runDebuggerCommand(Machine& m, std::string_view line) {
    // The letter is a word of its own: "bogus" is no "b ogus".
    const bool word = line.size() < 2 || std::isspace(static_cast<unsigned char>(line[1]));
    // An empty line passes the test for a lone letter, so it is caught here before line[0] is
    // read. The cast keeps a character above 127 from turning negative.
    const DebuggerCommand* command = line.empty() || !word ? nullptr : findCommand(static_cast<unsigned char>(line[0]));
    if (!command) {
        // The view need not end in a zero, so its length is passed along with the pointer.
        m.console.print("Not a debugger command: %.*s (? lists the commands)\n", int(line.size()), line.data());
        return DebuggerAction::stay;
    }
    // substr(1) is valid for a line of one letter too and gives no words and an empty rest.
    Context c{m, m.console, splitWords(line.substr(1)), {}, trimmed(line.substr(1)), monitorOf(m).symbols};
    return command->run(c);
}

// Checks three causes in turn and goes on after the first, so a watchpoint hit and a breakpoint
// due at the same boundary are both reported. Requests and hits are used up by the report; a
// breakpoint is not, and is found again on the next call if the PC is still there.
bool debuggerStopDue(Machine& m) {
    MonitorState& s = monitorOf(m);
    bool stop = false;
    if (s.stopRequested) {
        if (s.stopReason) {
            m.console.startLine();
            m.console.print("Stopped by %s\n", s.stopReason);
        }
        s.stopRequested = false;
        s.stopReason = nullptr;
        stop = true;
    }
    Watchpoints& w = s.watchpoints;
    if (!w.hits.empty()) {
        for (const WatchHit& hit : w.hits)
            reportWatchHit(m, hit);
        // Hits that were counted but not kept are still told of. The list and the counter are
        // cleared together, so the next stop starts from nothing.
        if (w.hitsDropped)
            m.console.print("(and %u more watchpoint hits)\n", w.hitsDropped);
        w.hits.clear();
        w.hitsDropped = 0;
        stop = true;
    }
    Cpu& cpu = m.cpu;
    // The PC is translated only if a physical breakpoint exists, which spares the work at other
    // boundaries. -1 can match none, as breakpointAt asks for an offset of at least 0.
    const int64_t physical = s.breakpoints.physical ? accessOffset(cpu.pc(), currentPageTable(m)) : -1;
    if (const SpacedAddress* b = breakpointAt(s.breakpoints, cpu.pc(), cpu.inHaltMode(), physical)) {
        // Built from the PC and the current mode, not from the breakpoint, so a bare breakpoint
        // also shows the mode it was met in.
        const std::string at = showPlace({modeSpace(cpu.inHaltMode()), cpu.pc()}, s.symbols);
        m.console.startLine();
        if (b->space == AddressSpace::physical)
            m.console.print("Breakpoint on physical %s at %s\n", showPhysical(b->value).c_str(), at.c_str());
        else
            m.console.print("Breakpoint at %s\n", at.c_str());
        stop = true;
    }
    return stop;
}

bool debuggerRunEnds(Machine& m) {
    MonitorState& s = monitorOf(m);
    switch (s.run) {
    case DebuggerRun::steps:
        // Each call counts as one instruction: from 3 the count goes to 2, 1 and 0, and the third
        // call ends the run.
        return --s.stepsLeft == 0;
    case DebuggerRun::stepOver:
        // The stack test passes over inner returns: if a routine called with SP at 01000 calls
        // itself through the same jsr, that call comes back to returnPc with SP at 0776, and the
        // run goes on. A higher SP ends it too, which covers a return that also drops arguments.
        // The mode is compared because the same PC in the other mode can be other code.
        return m.cpu.pc() == s.stepOver.returnPc && m.cpu.sp() >= s.stepOver.sp &&
               m.cpu.inHaltMode() == s.stepOver.haltMode;
    case DebuggerRun::go:
    case DebuggerRun::none:
        break;
    }
    return false;
}

} // namespace korvalith
