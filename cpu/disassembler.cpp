// The disassembler: one ordered table of opcode ranges, each naming its
// mnemonic and the shape of its operand text.
#include "cpu/disassembler.h"

#include <cstring>

namespace korvalith {

namespace {

// How an opcode range writes its operands.
enum class Form : uint8_t {
    None,       // no operand text
    Star,       // "*": a code the processor does not decode
    Fixed,      // a fixed text (the HALT-mode register transfers)
    Jump,       // JMP: the jump operand of bits 5-0
    Return,     // RTS: the register of bits 2-0, none for the PC
    Conditions, // the condition-code group 000240-000277
    Single,     // one operand in bits 5-0
    Branch,     // target of the signed low byte
    Call,       // JSR: register of bits 8-6 and the jump operand
    Mark,       // MARK: bits 5-0 as a byte number
    Double,     // source in bits 11-6, destination in bits 5-0
    SourceReg,  // MUL, DIV: source in bits 5-0, register of bits 8-6
    ShiftReg,   // ASH, ASHC: as SourceReg, immediates in signed form
    RegDest,    // XOR: register of bits 8-6, destination in bits 5-0
    Sob,        // SOB: register and the backward target
    Code,       // EMT, TRAP: the low byte as a byte number
};

// Bits that vary inside a range carry operand fields, so one row serves a whole group:
// 0010000-0017777 is word MOV with each source and destination.
struct OpcodeRange {
    uint16_t first;
    // Inclusive, so a single code such as 0000005 has first and last equal.
    uint16_t last;
    // A stem, not always the final text: disassemble() may swap it for an alias and append "B",
    // and the empty one of the condition codes is replaced by a name built from the opcode bits.
    const char* mnemonic;
    Form form;
    // Kept apart from appendB because the two can differ: MFPS has byte operands, yet its name
    // takes no "B".
    bool byteOperand; // immediates in the 2-digit form
    bool appendB;     // the mnemonic takes "B"
    // Must be set in every Form::Fixed row, because disassemble() hands it to put(), which reads
    // through the pointer. Other forms leave it null.
    const char* fixedText = nullptr;
};

constexpr bool W = false;
constexpr bool B = true;

// Sorted by first opcode and covering 000000-177777 without a gap, so the
// range of an opcode is found by a binary search.
constexpr OpcodeRange opcodeRanges[] = {
    {0000000, 0000000, "HALT", Form::None, W, W},
    {0000001, 0000001, "WAIT", Form::None, W, W},
    {0000002, 0000002, "RTI", Form::None, W, W},
    {0000003, 0000003, "BPT", Form::None, W, W},
    {0000004, 0000004, "IOT", Form::None, W, W},
    {0000005, 0000005, "RESET", Form::None, W, W},
    {0000006, 0000006, "RTT", Form::None, W, W},
    {0000007, 0000007, "MFPT", Form::Star, W, W},
    {0000010, 0000013, "START", Form::None, W, W},
    {0000014, 0000017, "STEP", Form::None, W, W},
    {0000020, 0000020, "RD", Form::Fixed, W, W, "(SEL),R0"},
    {0000021, 0000021, "URD", Form::Fixed, W, W, "(R5)+,R0"},
    {0000022, 0000023, "RDPC", Form::Fixed, W, W, "PC',R0"},
    {0000024, 0000027, "RDPS", Form::Fixed, W, W, "PSW',R0"},
    {0000030, 0000030, "RD", Form::Fixed, W, W, "(SEL),R0"},
    {0000031, 0000031, "UWR", Form::Fixed, W, W, "R0,-(R5)"},
    {0000032, 0000033, "WRPC", Form::Fixed, W, W, "R0,PC'"},
    {0000034, 0000037, "WRPS", Form::Fixed, W, W, "R0,PSW'"},
    {0000040, 0000077, "NOP", Form::Star, W, W},
    {0000100, 0000177, "JMP", Form::Jump, W, W},
    {0000200, 0000207, "RTS", Form::Return, W, W},
    {0000210, 0000237, "NOP", Form::Star, W, W},
    {0000240, 0000277, "", Form::Conditions, W, W},
    {0000300, 0000377, "SWAB", Form::Single, W, W},
    {0000400, 0000777, "BR", Form::Branch, W, W},
    {0001000, 0001377, "BNE", Form::Branch, W, W},
    {0001400, 0001777, "BEQ", Form::Branch, W, W},
    {0002000, 0002377, "BGE", Form::Branch, W, W},
    {0002400, 0002777, "BLT", Form::Branch, W, W},
    {0003000, 0003377, "BGT", Form::Branch, W, W},
    {0003400, 0003777, "BLE", Form::Branch, W, W},
    {0004000, 0004777, "JSR", Form::Call, W, W},
    {0005000, 0005077, "CLR", Form::Single, W, W},
    {0005100, 0005177, "COM", Form::Single, W, W},
    {0005200, 0005277, "INC", Form::Single, W, W},
    {0005300, 0005377, "DEC", Form::Single, W, W},
    {0005400, 0005477, "NEG", Form::Single, W, W},
    {0005500, 0005577, "ADC", Form::Single, W, W},
    {0005600, 0005677, "SBC", Form::Single, W, W},
    {0005700, 0005777, "TST", Form::Single, W, W},
    {0006000, 0006077, "ROR", Form::Single, W, W},
    {0006100, 0006177, "ROL", Form::Single, W, W},
    {0006200, 0006277, "ASR", Form::Single, W, W},
    {0006300, 0006377, "ASL", Form::Single, W, W},
    {0006400, 0006477, "MARK", Form::Mark, W, W},
    {0006500, 0006677, "NOP", Form::Star, W, W},
    {0006700, 0006777, "SXT", Form::Single, W, W},
    {0007000, 0007777, "NOP", Form::Star, W, W},
    {0010000, 0017777, "MOV", Form::Double, W, W},
    {0020000, 0027777, "CMP", Form::Double, W, W},
    {0030000, 0037777, "BIT", Form::Double, W, W},
    {0040000, 0047777, "BIC", Form::Double, W, W},
    {0050000, 0057777, "OR", Form::Double, W, W},
    {0060000, 0067777, "ADD", Form::Double, W, W},
    {0070000, 0070777, "MUL", Form::SourceReg, W, W},
    {0071000, 0071777, "DIV", Form::SourceReg, W, W},
    {0072000, 0072777, "ASH", Form::ShiftReg, W, W},
    {0073000, 0073777, "ASHC", Form::ShiftReg, W, W},
    {0074000, 0074777, "XOR", Form::RegDest, W, W},
    {0075000, 0075777, "FLOAT", Form::None, W, W},
    {0076000, 0076777, "NOP", Form::Star, W, W},
    {0077000, 0077777, "SOB", Form::Sob, W, W},
    {0100000, 0100377, "BPL", Form::Branch, W, W},
    {0100400, 0100777, "BMI", Form::Branch, W, W},
    {0101000, 0101377, "BHI", Form::Branch, W, W},
    {0101400, 0101777, "BLOS", Form::Branch, W, W},
    {0102000, 0102377, "BVC", Form::Branch, W, W},
    {0102400, 0102777, "BVS", Form::Branch, W, W},
    {0103000, 0103377, "BCC", Form::Branch, W, W},
    {0103400, 0103777, "BCS", Form::Branch, W, W},
    {0104000, 0104377, "EMT", Form::Code, W, W},
    {0104400, 0104777, "TRAP", Form::Code, W, W},
    {0105000, 0105077, "CLR", Form::Single, B, B},
    {0105100, 0105177, "COM", Form::Single, B, B},
    {0105200, 0105277, "INC", Form::Single, B, B},
    {0105300, 0105377, "DEC", Form::Single, B, B},
    {0105400, 0105477, "NEG", Form::Single, B, B},
    {0105500, 0105577, "ADC", Form::Single, B, B},
    {0105600, 0105677, "SBC", Form::Single, B, B},
    {0105700, 0105777, "TST", Form::Single, B, B},
    {0106000, 0106077, "ROR", Form::Single, B, B},
    {0106100, 0106177, "ROL", Form::Single, B, B},
    {0106200, 0106277, "ASR", Form::Single, B, B},
    {0106300, 0106377, "ASL", Form::Single, B, B},
    {0106400, 0106477, "MTPS", Form::Single, W, W}, // the PSW byte comes from a word immediate
    {0106500, 0106677, "NOP", Form::Star, W, W},
    {0106700, 0106777, "MFPS", Form::Single, B, W},
    {0107000, 0107777, "NOP", Form::Star, W, W},
    {0110000, 0117777, "MOV", Form::Double, B, B},
    {0120000, 0127777, "CMP", Form::Double, B, B},
    {0130000, 0137777, "BIT", Form::Double, B, B},
    {0140000, 0147777, "BIC", Form::Double, B, B},
    {0150000, 0157777, "OR", Form::Double, B, B},
    {0160000, 0167777, "SUB", Form::Double, W, W},
    {0170000, 0177777, "NOP", Form::Star, W, W},
};

// Evaluated at compile time by the assertion below, so a table edit that leaves a gap, an overlap
// or a wrong order stops the build.
constexpr bool rangesCoverEveryOpcode() {
    // The first opcode not yet covered. It is 32 bits wide because after the last row it becomes
    // 0200000, which does not fit in 16 bits.
    uint32_t next = 0;
    for (const OpcodeRange& range : opcodeRanges) {
        if (range.first != next || range.last < range.first)
            return false;
        next = uint32_t(range.last) + 1;
    }
    return next == 0200000;
}
static_assert(rangesCoverEveryOpcode(), "the opcode ranges must tile 000000-177777 in order");

// Finds the last row whose first opcode is not above the given one. Because the rows tile the
// whole opcode space, that row must contain the opcode, so its last field needs no test and there
// is no "not found" result.
const OpcodeRange& rangeOf(uint16_t opcode) {
    size_t low = 0;
    size_t high = sizeof(opcodeRanges) / sizeof(opcodeRanges[0]) - 1;
    while (low < high) {
        // Rounded up on purpose: with low = 5 and high = 6, rounding down would give 5 again, and
        // low = middle would loop forever.
        size_t middle = (low + high + 1) / 2;
        if (opcodeRanges[middle].first <= opcode)
            low = middle;
        else
            high = middle - 1;
    }
    return opcodeRanges[low];
}

constexpr const char* registerNames[8] = {"R0", "R1", "R2", "R3", "R4", "R5", "SP", "PC"};
constexpr char hexDigits[] = "0123456789ABCDEF";

// Octal field values read as mode digit, then register digit: 027 is mode 2 on register 7 (the
// PC), and 046 is mode 4 on register 6 (SP).
constexpr unsigned fieldImmediate = 027;
constexpr unsigned fieldRelative = 067;
constexpr unsigned fieldPush = 046; // -(SP)
constexpr unsigned fieldPop = 026;  // (SP)+

// Like the other writers here, it terminates the text but returns the position of that zero, so
// the next call overwrites it and the pieces join. The caller's buffer must have room for the text
// and the zero.
char* put(char* out, const char* text) {
    while (*text)
        *out++ = *text++;
    *out = 0;
    return out;
}

char* putChar(char* out, char c) {
    *out++ = c;
    *out = 0;
    return out;
}

// Writes exactly the given number of digits, highest first. Smaller values get leading zeros and
// higher digits are dropped: 0x29C in 4 digits gives "029C", in 2 digits "9C".
char* putHex(char* out, unsigned value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        *out++ = hexDigits[(value >> shift) & 017];
    *out = 0;
    return out;
}

// Reads the instruction's words w0, w1, w2 from the high-byte-first bytes.
uint16_t wordAt(const DisassemblyRequest& request, int index) {
    // The index must be 0 to 2, as the request holds six bytes. Bytes 0x01 and 0xC0 make 0x01C0.
    return uint16_t(request.bytes[2 * index] << 8 | request.bytes[2 * index + 1]);
}

// The extension words in order of use: each operand that needs one takes
// the next; the instruction's length follows from how many were taken.
struct ExtensionCursor {
    // A reference, so the request must outlive the cursor.
    const DisassemblyRequest& request;
    int taken = 0;

    // Word 0 is the opcode, hence the 1. At most two words are taken, one per operand, which keeps
    // the reads within w0 to w2.
    uint16_t word() const { return wordAt(request, 1 + taken); }
    // Where the next extension word lies in memory: for an opcode at 0x0200 it is 0x0202 first and
    // 0x0204 once one word has been taken.
    uint32_t address() const { return request.address + 2 + 2 * uint32_t(taken); }
};

// Passes the next word even when the mode has no use for it; formatOperand() then ignores it. The
// cursor moves only after formatting, so the word and its address belong together. The test in
// operandHasExtension() must agree with the modes that print the word, or the second operand and
// the returned length go wrong.
char* putOperand(char* out, ExtensionCursor& cursor, unsigned field, bool byteOperand) {
    out = formatOperand(out, field >> 3, field & 7, cursor.word(), byteOperand, cursor.address());
    if (operandHasExtension(field))
        ++cursor.taken;
    return out;
}

// JMP and JSR: a relative target is shown bare, an immediate in signed form.
char* putJumpOperand(char* out, ExtensionCursor& cursor, unsigned field) {
    if (field == fieldRelative) {
        // The PC has already passed the extension word when the target is formed, hence the 2.
        // With the word at 0x0202 holding 0x0010, the target is 0x0214, shown as "$0214" where
        // formatOperand() would write "($0214)".
        out = formatWordNumber(out, uint16_t(cursor.address() + 2 + cursor.word()), false);
        ++cursor.taken;
        return out;
    }
    if (field == fieldImmediate) {
        out = putChar(out, '#');
        out = formatWordNumber(out, cursor.word(), true);
        // This path bypasses putOperand(), so it has to count the word itself; otherwise the
        // instruction would be reported two bytes short.
        ++cursor.taken;
        return out;
    }
    return putOperand(out, cursor, field, false);
}

// ASH and ASHC take their count as a signed immediate.
char* putShiftSource(char* out, ExtensionCursor& cursor, unsigned field) {
    // A count of 0xFFFE is shown as "#-$2", where putOperand() would give "#$FFFE".
    if (field == fieldImmediate) {
        out = putChar(out, '#');
        out = formatWordNumber(out, cursor.word(), true);
        ++cursor.taken;
        return out;
    }
    return putOperand(out, cursor, field, false);
}

// 000240-000277: bit 4 sets, its absence clears, bits 3-0 are N, Z, V, C;
// the letters are written in the order C, V, Z, N.
void nameConditionCodes(uint16_t opcode, char* mnemonic) {
    unsigned flags = opcode & 017;
    bool set = opcode & 020;
    // With no flag bit there is nothing to clear or set, so both 000240 and 000260 are "NOP".
    if (flags == 0) {
        put(mnemonic, "NOP");
        return;
    }
    // Naming all four flags here also limits the loop below to three letters, so a name has at
    // most five.
    if (flags == 017) {
        put(mnemonic, set ? "SCC" : "CCC");
        return;
    }
    char* out = put(mnemonic, set ? "SE" : "CL");
    constexpr struct {
        unsigned bit;
        char letter;
    } letters[] = {{01, 'C'}, {02, 'V'}, {04, 'Z'}, {010, 'N'}};
    for (const auto& letter : letters)
        if (flags & letter.bit)
            out = putChar(out, letter.letter);
}

} // namespace

// Mode 6 or 7 needs a word on any register, modes 2 and 3 only on the PC: 027 and 037 are true,
// while 026, the pop from SP, is false.
bool operandHasExtension(unsigned field) {
    unsigned mode = (field >> 3) & 7;
    unsigned reg = field & 7;
    return mode >= 6 || (reg == 7 && (mode == 2 || mode == 3));
}

char* formatByteNumber(char* out, uint16_t value) {
    out = putChar(out, '$');
    return putHex(out, value & 0377, 2);
}

char* formatWordNumber(char* out, uint16_t value, bool isSigned) {
    if (!isSigned) {
        out = putChar(out, '$');
        return putHex(out, value, 4);
    }
    // Negation is done modulo 0x10000: 0xFFFE becomes "-$2", and 0x8000, which has no positive
    // counterpart, stays itself and reads "-$8000".
    if (value & 0100000) {
        out = putChar(out, '-');
        value = uint16_t(-value);
    }
    out = putChar(out, '$');
    // Starts at one digit so that zero still prints as "$0". For 0x029C the loop stops at 3,
    // giving "$29C".
    int digits = 1;
    while (digits < 4 && (value >> (4 * digits)) != 0)
        ++digits;
    return putHex(out, value, digits);
}

char* formatOperand(char* out, unsigned mode, unsigned reg, uint16_t extension, bool byteInstruction,
                    uint32_t extensionAddress) {
    mode &= 7;
    reg &= 7;
    const char* name = registerNames[reg];
    // On the PC, modes 2, 3, 6 and 7 get their own notation, since the extension word is then an
    // immediate, an absolute address or a displacement. The other modes leave this switch and are
    // written like those of any register.
    if (reg == 7) {
        switch (mode) {
        case 2:
            out = putChar(out, '#');
            return byteInstruction ? formatByteNumber(out, extension) : formatWordNumber(out, extension, false);
        case 3:
            out = put(out, "(#");
            out = formatWordNumber(out, extension, false);
            return putChar(out, ')');
        case 6:
        case 7:
            if (mode == 7)
                out = putChar(out, '@');
            out = putChar(out, '(');
            // The sum is cut to 16 bits, so a displacement works both ways and wraps: word 0xFFFC
            // at address 0x0202 gives 0x0200.
            out = formatWordNumber(out, uint16_t(extensionAddress + 2 + extension), false);
            return putChar(out, ')');
        default:
            break;
        }
    }
    switch (mode) {
    case 0:
        return put(out, name);
    case 1:
        out = putChar(out, '(');
        out = put(out, name);
        return putChar(out, ')');
    case 2:
    case 3:
        if (mode == 3)
            out = putChar(out, '@');
        out = putChar(out, '(');
        out = put(out, name);
        return put(out, ")+");
    case 4:
    case 5:
        if (mode == 5)
            out = putChar(out, '@');
        out = put(out, "-(");
        out = put(out, name);
        return putChar(out, ')');
    default: // 6 and 7
        if (mode == 7)
            out = putChar(out, '@');
        // The index is written as a signed displacement, so 0xFFFE on R5 reads "-$2(R5)".
        out = formatWordNumber(out, extension, true);
        out = putChar(out, '(');
        out = put(out, name);
        return putChar(out, ')');
    }
}

// The form of the opcode's range picks how the operand text is built, while the cursor counts
// extension words. The name is written last because some forms replace it on the way. Operand text
// is written from the start of the buffer, so a request can be reused.
int disassemble(DisassemblyRequest& request) {
    const uint16_t opcode = wordAt(request, 0);
    const OpcodeRange& range = rangeOf(opcode);
    // Named for the two-operand layout; for MUL, DIV, ASH and ASHC these same bits hold the
    // source.
    const unsigned destination = opcode & 077;
    const unsigned source = (opcode >> 6) & 077;
    const char* reg = registerNames[(opcode >> 6) & 7];
    ExtensionCursor cursor{request};
    char* mnemonic = request.mnemonic;
    char* out = request.operands;
    *out = 0;
    const char* name = range.mnemonic;

    switch (range.form) {
    case Form::None:
        break;
    case Form::Star:
        put(out, "*");
        break;
    case Form::Fixed:
        put(out, range.fixedText);
        break;
    case Form::Jump:
        putJumpOperand(out, cursor, destination);
        break;
    case Form::Return:
        // Returning through the PC leaves the operand text empty, as the buffer was terminated
        // above.
        if ((opcode & 7) != 7)
            put(out, registerNames[opcode & 7]);
        break;
    case Form::Conditions:
        nameConditionCodes(opcode, mnemonic);
        // The name is already in the buffer; null keeps the code at the end from overwriting it
        // with the row's empty text.
        name = nullptr;
        break;
    case Form::Single:
        putOperand(out, cursor, destination, range.byteOperand);
        break;
    case Form::Branch:
        // The offset counts words from the following instruction. For 000777 at 0x0200 the low
        // byte is -1, so the target is 0x0202 - 2 = 0x0200, the branch itself.
        formatWordNumber(out, uint16_t(request.address + 2 + 2 * int8_t(opcode & 0377)), false);
        break;
    case Form::Call:
        // A call that links through the PC shows only its target; other link registers are written
        // first.
        if (((opcode >> 6) & 7) != 7) {
            out = put(out, reg);
            out = putChar(out, ',');
        }
        putJumpOperand(out, cursor, destination);
        break;
    case Form::Mark:
        formatByteNumber(out, opcode & 077);
        break;
    case Form::Double:
        // The row's stem is "MOV" for both the word and byte ranges, so one comparison covers both
        // and the "B" added later gives "PUSHB". This test comes before the pop test, so MOV
        // (SP)+,-(SP) is shown as PUSH (SP)+.
        if (destination == fieldPush && std::strcmp(name, "MOV") == 0) {
            name = "PUSH";
            putOperand(out, cursor, source, range.byteOperand);
        } else if (source == fieldPop && std::strcmp(name, "MOV") == 0) {
            name = "POP";
            putOperand(out, cursor, destination, range.byteOperand);
        } else if (source == fieldImmediate && std::strcmp(name, "BIC") == 0) {
            // Clearing the complement of a mask keeps the mask: shown as AND.
            name = "AND";
            out = putChar(out, '#');
            // BIC #$FFF0 is shown as AND #$000F. For the byte form only the low 8 bits of the
            // complement are printed.
            uint16_t mask = uint16_t(~cursor.word());
            out = range.byteOperand ? formatByteNumber(out, mask) : formatWordNumber(out, mask, false);
            // Without this step the destination would read the mask word as its own extension.
            ++cursor.taken;
            out = putChar(out, ',');
            putOperand(out, cursor, destination, range.byteOperand);
        } else {
            // The source goes first because its extension word comes first in memory: if both
            // operands need one, the source gets w1 and the destination w2.
            out = putOperand(out, cursor, source, range.byteOperand);
            out = putChar(out, ',');
            putOperand(out, cursor, destination, range.byteOperand);
        }
        break;
    case Form::SourceReg:
        out = putOperand(out, cursor, destination, false);
        out = putChar(out, ',');
        put(out, reg);
        break;
    case Form::ShiftReg:
        out = putShiftSource(out, cursor, destination);
        out = putChar(out, ',');
        put(out, reg);
        break;
    case Form::RegDest:
        out = put(out, reg);
        out = putChar(out, ',');
        putOperand(out, cursor, destination, false);
        break;
    case Form::Sob:
        out = put(out, reg);
        out = putChar(out, ',');
        // The offset is an unsigned count of words going back from the next instruction: 077002 at
        // 0x0200 gives 0x0202 - 4 = 0x01FE.
        formatWordNumber(out, uint16_t(request.address + 2 - 2 * (opcode & 077)), false);
        break;
    case Form::Code:
        formatByteNumber(out, opcode & 0377);
        break;
    }

    if (name) {
        char* end = put(mnemonic, name);
        if (range.appendB)
            putChar(end, 'B');
    }
    // The opcode word plus the extension words taken, so a form that never touches the cursor
    // returns 2.
    return 2 + 2 * cursor.taken;
}

// Reads all six bytes before decoding, because the length is known only afterwards; words beyond
// the instruction's end are read but not printed.
int formatDisassemblyLine(char* line, const BusByteReader& memory, uint32_t address, bool padOperands) {
    DisassemblyRequest request;
    request.address = address;
    // For an even address the XOR fetches the odd, high byte of each word first, the order
    // wordAt() expects: from 0x0200 the bytes come from 0x0201, 0x0200, 0x0203 and so on.
    for (uint32_t k = 0; k < 6; ++k)
        request.bytes[k] = memory.read(memory.context, uint16_t(((address + k) & 0177777) ^ 1));
    const int length = disassemble(request);

    char* out = putHex(line, address & 0177777, 4);
    out = put(out, "  ");
    for (int word = 0; word < length / 2; ++word) {
        out = putHex(out, wordAt(request, word), 4);
        out = putChar(out, ' ');
    }
    // Each printed word takes five columns, so a 2-byte instruction gets 11 blanks and a 6-byte
    // one still gets 1.
    for (int column = 5 * (length / 2); column < 16; ++column)
        out = putChar(out, ' ');
    out = put(out, request.mnemonic);
    // Names have at most five letters, so at least one blank separates them from the operands.
    for (size_t column = std::strlen(request.mnemonic); column < 6; ++column)
        out = putChar(out, ' ');
    out = put(out, request.operands);
    // The padded line is 6 + 16 + 6 + 32 = 60 characters, within disassemblyLineSize with its
    // terminating zero.
    if (padOperands)
        for (size_t column = std::strlen(request.operands); column < 32; ++column)
            out = putChar(out, ' ');
    return length;
}

} // namespace korvalith
