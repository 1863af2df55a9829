// The console monitor's commands, its dump and its input.
//
// The check runs at instruction boundaries (the first one of a frame, then
// after every instruction while the budget lasts). Running commands ('r',
// 'e', 'f') let it return until their condition holds; every other command
// stops at once, through the prompt, which sets the next command.
//
// The trace keeps a file of its own, so a listing written while tracing does
// not end it. A file that cannot be created is reported on the console and
// the session goes on at the prompt: nothing is lost but the file.
#include "machine/monitor.h"

#include "machine/interrupts.h"
#include "machine/machine.h"

namespace korvalith {

namespace {

constexpr char mmuDumpText[] = "HALT MMU: %03X, %03X, %03X, %03X, %03X, %03X, %03X, %03X\n"
                               "USER MMU: %03X, %03X, %03X, %03X, %03X, %03X, %03X, %03X\n";
constexpr char soundCounterText[] = "SNDC2R = %d\n";
constexpr char ppicText[] = "PPIC = %s\n";
constexpr char ppibText[] = "PPIB = %s\n";
constexpr char picIrqmText[] = "PIC_IRQM = %s\n";
constexpr char picmrText[] = "PICMR    = %s\n";
// Each of the five register lines is 33 columns wide, so the disassembly printed after it starts
// in the same column. The last one reaches that width with nine flag characters and the 13
// characters of mainCpuLabel, so a label of another length shifts the last instruction.
constexpr char registerLine1[] = " R0=%.4X  R4=%.4X  PSW =%.4X     ";
constexpr char registerLine2[] = " R1=%.4X  R5=%.4X  PSW'=%.4X     ";
constexpr char registerLine3[] = " R2=%.4X  SP=%.4X  PC' =%.4X     ";
constexpr char registerLine4[] = " R3=%.4X  PC=%.4X  Ctr=%.6d    ";
constexpr char registerLine5[] = " Flags = %s  %s";
constexpr char cantCreateMemoryText[] = "Can't create PK11Memory.bin file!\n";
constexpr char cantCreateListingText[] = "Can't create PK11DisDump.txt file!\n";
constexpr char cantCreateTraceText[] = "Can't create VORIDebugDump.txt file!\n";

// The next instruction is an RTS: 000200-000207.
constexpr uint16_t rtsMask = 0177770;
constexpr uint16_t rtsOpcode = 0000200;

// EOF is not blank, so a loop that skips blanks also ends at the end of the input.
bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Gives -1 for everything that is not a digit, EOF included, which is what ends the digit loop in
// readHexNumber.
int hexDigitValue(int c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A page entry is added to the full bus address, not to the offset within the page, so the entry
// must already have the page's own start taken off. Address 020004 uses entry 1 (020004 >> 13) and
// lands at entry + 020004 in the memory block.
uint8_t readMappedByte(const void* context, uint16_t busAddress) {
    const Machine& m = *static_cast<const Machine*>(context);
    const PagePointer* pages = (m.cpu.psw & pswHalt) ? m.map.haltPages : m.map.userPages;
    const int64_t offset = int64_t(pages[busAddress >> 13]) + busAddress;
    // The sum is signed and 64 bits wide, so an entry that points before or behind the block is
    // caught here and reads as 0.
    if (offset < 0 || offset >= int64_t(sizeof(MemoryBlock)))
        return 0;
    return reinterpret_cast<const uint8_t*>(m.memory.get())[offset];
}

std::string monitorFilePath(const Machine& m, const char* name) {
    const std::string& directory = m.monitor.fileDirectory;
    if (directory.empty())
        return name;
    return directory + "/" + name;
}

// Mode "wb" empties an existing file of that name and keeps line feeds as single bytes. The handle
// is null when the file cannot be opened, and every caller tests it.
FileHandle createMonitorFile(const Machine& m, const char* name) {
    return FileHandle(std::fopen(monitorFilePath(m, name).c_str(), "wb"));
}

// The buffer holds eight letters and the closing zero, so `letters` must not be longer than eight.
void printBitLetters(FILE* console, const char* format, const char* letters, unsigned value) {
    char text[9];
    formatBitLetters(text, letters, value);
    std::fprintf(console, format, text);
}

// Drops the low four bits. A 16-bit register leaves at most 0xFFF, which fits the three digits of
// %03X: 0x3F60 prints as 3F6.
unsigned frameNumber(uint16_t pageRegister) { return pageRegister >> 4; }

} // namespace

void installMonitor(Machine& m) {
    m.monitor.check = monitorCheck;
    m.monitor.trace = traceInstruction;
}

// --- Reading the commands ---------------------------------------------------

int readInputCharacter(MonitorInput& input) {
    if (input.stream)
        return std::fgetc(input.stream);
    if (input.position >= input.text.size())
        return EOF;
    // Going through unsigned char keeps a byte of 0xFF at 255; as a negative char it could be
    // taken for EOF.
    return static_cast<unsigned char>(input.text[input.position++]);
}

// Only one character may be given back between two reads, since ungetc promises room for no more.
void unreadInputCharacter(MonitorInput& input, int character) {
    if (character == EOF)
        return;
    if (input.stream)
        std::ungetc(character, input.stream);
    else if (input.position > 0)
        --input.position;
}

NumberRead readHexNumber(MonitorInput& input, uint32_t& value) {
    int c;
    do
        c = readInputCharacter(input);
    while (isBlank(c));
    if (c == EOF)
        return NumberRead::endOfInput;

    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = readInputCharacter(input);
    }
    bool matched = false;
    // A leading 0 already counts as a number, so "0" and "0x" both convert to 0 even if no digit
    // follows.
    if (c == '0') {
        matched = true;
        c = readInputCharacter(input);
        if (c == 'x' || c == 'X')
            c = readInputCharacter(input);
    }
    uint64_t number = 0;
    bool overflow = false;
    for (int digit; (digit = hexDigitValue(c)) >= 0; c = readInputCharacter(input)) {
        matched = true;
        // Above this limit another shift by four would push bits out of the top. The number then
        // stays as it is, so the flag is set again for each further digit, while the digits are
        // still consumed.
        if (number > (UINT64_MAX >> 4))
            overflow = true;
        else
            number = number << 4 | uint64_t(digit);
    }
    // The character that ended the number goes back first, so that a failed read leaves it for the
    // next command.
    unreadInputCharacter(input, c);
    if (!matched)
        return NumberRead::notHexadecimal;

    // Overflow wins over the sign. "-1" becomes 0xFFFFFFFF in the low 32 bits, an address no
    // 16-bit PC can equal.
    const uint64_t result = overflow ? UINT64_MAX : negative ? 0 - number : number;
    value = static_cast<uint32_t>(result);
    readInputCharacter(input); // the one character after the number, often the line feed
    return NumberRead::converted;
}

bool readMonitorCommand(MonitorInput& input, char& command, uint32_t& address) {
    const int c = readInputCharacter(input);
    if (c == EOF)
        return false;
    command = static_cast<char>(c);
    // The result is not needed: without a valid number the address keeps its earlier value. Blanks
    // include the line feed, so the number may also stand on a later line.
    if (c != '\n')
        readHexNumber(input, address);
    return true;
}

// --- The dump at the prompt -------------------------------------------------

BusByteReader monitorBusReader(const Machine& m) {
    // The reader keeps a pointer to the machine and must not outlive it. The mode is looked up at
    // each byte, so a reader follows a change of the PSW.
    BusByteReader reader;
    reader.read = readMappedByte;
    reader.context = &m;
    return reader;
}

void formatFlags(char* out, uint16_t psw) {
    out[0] = (psw & pswHalt) ? 'H' : 'U';
    formatBitLetters(out + 1, "P65TNZVC", psw & 0377u);
}

void printRegisterDump(Machine& m, const char* label) {
    const Cpu& cpu = m.cpu;
    FILE* console = m.console;
    const BusByteReader memory = monitorBusReader(m);
    // A cost of zero or less is replaced by 256, which keeps the division below defined. With a
    // cost of 256, a budget of 160000 shows as 000625.
    const uint32_t costUnit = cpu.costTick > 0 ? uint32_t(cpu.costTick) : 256u;
    const int counter = static_cast<int>(static_cast<uint32_t>(cpu.budget) / costUnit);
    char flags[10];
    formatFlags(flags, cpu.psw);

    // Each disassembly call returns the address of the following instruction, which the next call
    // needs, so the five calls must stay in this order.
    uint32_t address = cpu.r[7];
    std::fprintf(console, registerLine1, unsigned(cpu.r[0]), unsigned(cpu.r[4]), unsigned(cpu.psw));
    address = printDisassemblyLine(console, memory, address);
    std::fprintf(console, registerLine2, unsigned(cpu.r[1]), unsigned(cpu.r[5]), unsigned(cpu.savedPsw));
    address = printDisassemblyLine(console, memory, address);
    std::fprintf(console, registerLine3, unsigned(cpu.r[2]), unsigned(cpu.r[6]), unsigned(cpu.savedPc));
    address = printDisassemblyLine(console, memory, address);
    std::fprintf(console, registerLine4, unsigned(cpu.r[3]), unsigned(cpu.r[7]), counter);
    address = printDisassemblyLine(console, memory, address);
    std::fprintf(console, registerLine5, flags, label);
    printDisassemblyLine(console, memory, address);
    std::fputs("\n\n", console);
}

void printMonitorDump(Machine& m) {
    FILE* console = m.console;
    const uint16_t* halt = m.registers.haltMmu;
    const uint16_t* user = m.registers.userMmu;
    std::fprintf(console, mmuDumpText, frameNumber(halt[0]), frameNumber(halt[1]), frameNumber(halt[2]),
                 frameNumber(halt[3]), frameNumber(halt[4]), frameNumber(halt[5]), frameNumber(halt[6]),
                 frameNumber(halt[7]), frameNumber(user[0]), frameNumber(user[1]), frameNumber(user[2]),
                 frameNumber(user[3]), frameNumber(user[4]), frameNumber(user[5]), frameNumber(user[6]),
                 frameNumber(user[7]));
    std::fprintf(console, soundCounterText, static_cast<int>(soundCounterCount(m)));
    const InterruptState& s = m.interrupts;
    printBitLetters(console, ppicText, "IH10", s.ppicLatch & 017u);
    printBitLetters(console, ppibText, "HI10", s.PPIB & 017u);
    printBitLetters(console, picIrqmText, "76543210", s.PIC_IRQM);
    printBitLetters(console, picmrText, "76543210", s.PICMR & 0377u);
    std::fputs("\n", console);
    printRegisterDump(m, mainCpuLabel);
}

// --- Commands -----------------------------------------------------------------

void monitorCheck(Machine& m) {
    MonitorState& s = m.monitor;
    Cpu& cpu = m.cpu;
    // Returning lets the processor run on; leaving the switch by break leads to the prompt.
    switch (s.monitorCommand) {
    case 'r':
        if (cpu.pc() != s.monitorAddress)
            return;
        break;
    case 'e':
        // The prefetched word is the instruction about to run. 000207 masks to 000200 and stops;
        // 000210 stays 000210 and runs on.
        if ((cpu.prefetchWord & rtsMask) != rtsOpcode)
            return;
        break;
    case 'f':
        return; // the frame loop ends the frame and clears the command
    case 'j':
        cpu.pc() = static_cast<uint16_t>(s.monitorAddress);
        // The word prefetched at the old PC would otherwise be executed at the new one.
        cpu.slots.prefetch(cpu);
        break;
    case 'm':
        writeMemoryDump(m);
        // Cleared before the prompt, because an ended input stores no new command and the next
        // check would write the file again.
        s.monitorCommand = 0;
        break;
    case 'd': {
        // A fresh input on the same stream goes on where the prompt's reading stopped, since
        // `position` matters only for a text. If no number follows, the previous end address
        // stays.
        MonitorInput input{m.monitorInput, {}, 0};
        readHexNumber(input, s.monitorEndAddress);
        writeDisassemblyDump(m);
        break;
    }
    default:
        break; // 'v', Enter and every other character stop at once
    }
    showMonitorPrompt(m);
}

void showMonitorPrompt(Machine& m) {
    MonitorState& s = m.monitor;
    // The picture is presented before the read below, which can block until a reply is typed.
    if (m.host.presentFrame)
        m.host.presentFrame();
    printMonitorDump(m);

    MonitorInput input{m.monitorInput, {}, 0};
    if (!readMonitorCommand(input, s.monitorCommand, s.monitorAddress)) {
        s.inputEnded = true;
        return;
    }
    // As 'r' the trace runs to the address just read with 'l'. If the file could not be created,
    // command 0 brings the prompt back at the next check.
    if (s.monitorCommand == 'l')
        s.monitorCommand = startTrace(m) ? 'r' : 0;
}

void traceInstruction(Machine& m) {
    FILE* file = m.monitor.traceFile.get();
    if (!file)
        return;
    // The line feed comes before the line, so the trace begins with an empty line and its last
    // line stays open until the next instruction.
    std::fputc('\n', file);
    writeDisassemblyLine(file, monitorBusReader(m), m.cpu.pc());
}

bool writeMemoryDump(Machine& m) {
    FileHandle file = createMonitorFile(m, memoryDumpFileName);
    if (!file) {
        std::fputs(cantCreateMemoryText, m.console);
        return false;
    }
    // Written in physical order from address 0, whatever the page tables map; the rest of the
    // memory block is left out.
    std::fwrite(m.memory->ram, 1, ramBytes, file.get());
    return true;
}

bool writeDisassemblyDump(Machine& m) {
    MonitorState& s = m.monitor;
    FileHandle file = createMonitorFile(m, disassemblyDumpFileName);
    if (!file) {
        std::fputs(cantCreateListingText, m.console);
        return false;
    }
    const BusByteReader memory = monitorBusReader(m);
    const uint16_t last = static_cast<uint16_t>(s.monitorEndAddress);
    uint32_t address = s.monitorAddress;
    // The end is tested after writing. With one-word instructions, 0500 to 0502 lists two lines
    // and stops at 0504, while a listing that passes 0177776 comes back to 0 and stops because 0
    // is below the address before it.
    for (;;) {
        const uint16_t before = static_cast<uint16_t>(address);
        address = writeDisassemblyLine(file.get(), memory, address);
        std::fputc('\n', file.get());
        const uint16_t after = static_cast<uint16_t>(address);
        if (after < before || after > last) // wrapped past 0177777, or past the end
            break;
    }
    s.monitorAddress = address;
    return true;
}

bool startTrace(Machine& m) {
    MonitorState& s = m.monitor;
    FileHandle file = createMonitorFile(m, traceFileName);
    if (!file) {
        std::fputs(cantCreateTraceText, m.console);
        return false;
    }
    s.traceFile = std::move(file);
    s.traceEnabled = true;
    return true;
}

} // namespace korvalith
