// The disassembler: turns one instruction of the PK-11/16's processor, as it
// lies in memory, into a mnemonic and an operand text, and knows its length.
//
// Numbers are written as "$" and upper-case hexadecimal digits; addresses the
// processor computes from the PC (branch targets, PC-relative operands) are
// shown as their targets. The processor's HALT-mode instructions (START,
// STEP, RDPC, WRPS ...) and four alias mnemonics (PUSH, POP, AND, OR) are
// part of the table.
//
// Everything here works from fixed tables and writes into the caller's
// buffers: it is called at every instruction while the monitor traces, so it
// never allocates. It depends on nothing else in the project; memory is read
// through a `BusByteReader` that the machine provides.
#pragma once

#include <cstdint>

namespace korvalith {

// One instruction to disassemble: three consecutive words w0, w1, w2, each
// stored high byte first (w0 high, w0 low, w1 high, w1 low, w2 high, w2 low),
// and the address of w0, from which targets are computed.
struct DisassemblyRequest {
    uint8_t bytes[6] = {};
    uint32_t address = 0;
    char mnemonic[8] = {};  // at most five letters and the terminating zero
    char operands[40] = {}; // at most 23 characters and the terminating zero
};

// Gives the byte at a 16-bit bus address through the current memory map,
// without side effects: no I/O register is read and no bus event is raised.
// The machine supplies the function and its context (its memory record).
struct BusByteReader {
    uint8_t (*read)(const void* context, uint16_t busAddress) = nullptr;
    const void* context = nullptr;
};

// Fills `request.mnemonic` and `request.operands`; returns the length of the
// instruction in bytes (2, 4 or 6).
int disassemble(DisassemblyRequest& request);

// The three number formats. Each writes its text at `out`, terminates it,
// and returns the position of the terminating zero so texts can be chained.
//   byte:   "$" and exactly 2 digits of the low 8 bits        "$9C"
//   word:   "$" and exactly 4 digits of the low 16 bits       "$029C"
//   signed: "-" when bit 15 is set (then the negated value), "$" and the
//           digits without leading zeros                      "$29C" "-$2"
char* formatByteNumber(char* out, uint16_t value);
char* formatWordNumber(char* out, uint16_t value, bool isSigned);

// Writes one operand of a 6-bit mode/register field at `out` (mode = the
// field's bits 5-3, reg = bits 2-0). `extension` is the field's extension
// word, used when the mode needs one; `byteInstruction` selects the 2-digit
// form for an immediate; `extensionAddress` is where that word lies, from
// which a PC-relative target is computed. Returns the terminating zero.
char* formatOperand(char* out, unsigned mode, unsigned reg, uint16_t extension, bool byteInstruction,
                    uint32_t extensionAddress);

// True when the field's operand is followed by an extension word: modes 6
// and 7, and the immediate and absolute forms on the PC.
bool operandHasExtension(unsigned field);

// The listing line of the instruction at `address`:
//   "%.4X  " the address's low 16 bits, each instruction word as "%.4X ",
//   blanks to make the word column 16 characters wide, the mnemonic padded
//   to 6 characters, the operand text.
// Byte k of the instruction is read at bus address
// ((address + k) AND 0177777) XOR 1, so a listing at 0177776 takes its later
// words from addresses 0 and 2.
// The line is written into a caller's buffer (at least
// `disassemblyLineSize` bytes), without a line feed. The console shows it as
// it is; `padOperands` pads the operand text to 32 characters, the form of
// the monitor's dump files. Returns the instruction's length in bytes.
constexpr int disassemblyLineSize = 80;
int formatDisassemblyLine(char* line, const BusByteReader& memory, uint32_t address, bool padOperands);

} // namespace korvalith
