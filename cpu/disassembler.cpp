// The disassembler: the instruction list's forms (cpu/instruction_forms.h),
// each naming its mnemonic and the syntax of its operand text.
#include "cpu/disassembler.h"

#include <cstring>

#include "cpu/instruction_forms.h"

namespace korvalith {

namespace {

// Turns one instruction into text. disassemble picks the instruction's form from the first word,
// and the form's syntax selects which operand formatters run. They share an ExtensionCursor that
// hands out the words after the first, so the returned byte length follows from the words
// consumed. Text helpers write at the pointer they get, end the text with a zero and return the
// position of that zero, so each call's result must feed the next write. formatDisassemblyLine
// gathers the bytes, calls disassemble and lays out the columns.
constexpr const char* registerNames[8] = {"R0", "R1", "R2", "R3", "R4", "R5", "SP", "PC"};
constexpr char hexDigits[] = "0123456789ABCDEF";

// Operand fields are six bits, mode in the upper three and register in the lower three: 027 is
// mode 2 on PC.
constexpr unsigned fieldImmediate = 027;
constexpr unsigned fieldRelative = 067;
constexpr unsigned fieldPush = 046; // -(SP)
constexpr unsigned fieldPop = 026;  // (SP)+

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

// Prints exactly digits nibbles from the top down; higher bits of value are dropped, so 0x1234
// with two digits gives 34.
char* putHex(char* out, unsigned value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        *out++ = hexDigits[(value >> shift) & 017];
    *out = 0;
    return out;
}

// Reads the instruction's words w0, w1, w2 from the high-byte-first bytes.
uint16_t wordAt(const DisassemblyRequest& request, int index) {
    return uint16_t(request.bytes[2 * index] << 8 | request.bytes[2 * index + 1]);
}

// The extension words in order of use: each operand that needs one takes
// the next; the instruction's length follows from how many were taken.
struct ExtensionCursor {
    const DisassemblyRequest& request;
    int taken = 0;

    // Word 0 is the instruction itself, so the first extension word is word 1.
    uint16_t word() const { return wordAt(request, 1 + taken); }
    uint32_t address() const { return request.address + 2 + 2 * uint32_t(taken); }
};

char* putOperand(char* out, ExtensionCursor& cursor, unsigned field, bool byteOperand) {
    // The next word is fetched even when the operand has no use for it. At most one word has been
    // taken before the last operand, so the index never passes w2.
    out = formatOperand(out, field >> 3, field & 7, cursor.word(), byteOperand, cursor.address());
    if (operandHasExtension(field))
        ++cursor.taken;
    return out;
}

// JMP and JSR: a relative target is shown bare, an immediate in signed form.
char* putJumpOperand(char* out, ExtensionCursor& cursor, unsigned field) {
    if (field == fieldRelative) {
        // The base is PC after the extension word has been read, hence the added 2. An instruction
        // at 0x1000 with extension word 0x0010 has that word at 0x1002 and shows $1014. The cast
        // wraps the target to 16 bits.
        out = formatWordNumber(out, uint16_t(cursor.address() + 2 + cursor.word()), false);
        // This path bypasses putOperand, so it must count the word itself or the length comes out
        // 2 short.
        ++cursor.taken;
        return out;
    }
    if (field == fieldImmediate) {
        out = putChar(out, '#');
        out = formatWordNumber(out, cursor.word(), true);
        ++cursor.taken;
        return out;
    }
    return putOperand(out, cursor, field, false);
}

// ASH and ASHC take their count as a signed immediate.
char* putShiftSource(char* out, ExtensionCursor& cursor, unsigned field) {
    if (field == fieldImmediate) {
        out = putChar(out, '#');
        out = formatWordNumber(out, cursor.word(), true);
        ++cursor.taken;
        return out;
    }
    return putOperand(out, cursor, field, false);
}

} // namespace

// Modes 6 and 7 need an index word; modes 2 and 3 on PC step over the word that follows in the
// instruction stream. This must agree with the cases where formatOperand prints the extension,
// because the cursor advances by this answer.
bool operandHasExtension(unsigned field) {
    unsigned mode = (field >> 3) & 7;
    unsigned reg = field & 7;
    return mode >= 6 || (reg == 7 && (mode == 2 || mode == 3));
}

char* formatByteNumber(char* out, uint16_t value) {
    out = putChar(out, '$');
    return putHex(out, value & 0377, 2);
}

// Unsigned numbers have four digits. Signed ones drop leading zeros and print the magnitude after
// a minus: 0xFFFE gives -$2, zero gives $0, and 0x8000, which negates to itself, gives -$8000.
char* formatWordNumber(char* out, uint16_t value, bool isSigned) {
    if (!isSigned) {
        out = putChar(out, '$');
        return putHex(out, value, 4);
    }
    if (value & 0100000) {
        out = putChar(out, '-');
        value = uint16_t(-value);
    }
    out = putChar(out, '$');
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
    // On PC, modes 2, 3, 6 and 7 get immediate, absolute and relative notation; the other modes
    // fall through to the ordinary register forms.
    if (reg == 7) {
        switch (mode) {
        case 2:
            out = putChar(out, '#');
            // A byte immediate still occupies a whole word, of which only the low byte is shown.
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
        out = formatWordNumber(out, extension, true);
        out = putChar(out, '(');
        out = put(out, name);
        return putChar(out, ')');
    }
}

namespace {

// The alias the instruction is shown by, if any: its operation's, with its
// field fixed.
const OperandAlias* aliasOf(const InstructionForm& form, unsigned source, unsigned destination) {
    for (const OperandAlias& alias : operandAliases) {
        if (alias.operation != form.operation)
            continue;
        // Every kind of alias except destination is matched on the source field, the complemented
        // mask included. The first match in table order wins.
        const unsigned field = alias.fixed == AliasField::destination ? destination : source;
        if (field == alias.field)
            return &alias;
    }
    return nullptr;
}

// The operands of a two-operand instruction, by its alias when it has one.
char* putTwoOperands(char* out, ExtensionCursor& cursor, const InstructionForm& form, const OperandAlias* alias,
                     unsigned source, unsigned destination) {
    const bool byte = form.byte;
    if (!alias) {
        out = putOperand(out, cursor, source, byte);
        out = putChar(out, ',');
        return putOperand(out, cursor, destination, byte);
    }
    // The operand an alias fixes is left out of the text and takes no word from the cursor, so the
    // destination and source kinds suit only fields without an extension word, such as (SP)+.
    switch (alias->fixed) {
    case AliasField::destination:
        return putOperand(out, cursor, source, byte);
    case AliasField::source:
        return putOperand(out, cursor, destination, byte);
    case AliasField::complementedMask: {
        // Clearing the complement of a mask keeps the mask: shown as AND.
        out = putChar(out, '#');
        // A stored word of 0xFFF0 is shown as #$000F, or as #$0F in a byte instruction.
        const uint16_t mask = uint16_t(~cursor.word());
        out = byte ? formatByteNumber(out, mask) : formatWordNumber(out, mask, false);
        ++cursor.taken;
        out = putChar(out, ',');
        return putOperand(out, cursor, destination, byte);
    }
    }
    return out;
}

} // namespace

int disassemble(DisassemblyRequest& request) {
    const uint16_t opcode = wordAt(request, 0);
    const InstructionForm& form = formOf(opcode);
    const unsigned destination = opcode & 077;
    const unsigned source = (opcode >> 6) & 077;
    const char* reg = registerNames[(opcode >> 6) & 7];
    ExtensionCursor cursor{request};
    char* out = request.operands;
    *out = 0;
    const char* name = form.mnemonic;
    bool aliasByte = false;

    switch (form.syntax) {
    case Syntax::noOperands:
        break;
    case Syntax::starred:
        put(out, "*");
        break;
    case Syntax::undefinedCode:
        name = "NOP";
        put(out, "*");
        break;
    case Syntax::transfer:
        put(out, form.fixedText);
        break;
    case Syntax::jumpTarget:
        putJumpOperand(out, cursor, destination);
        break;
    case Syntax::returnRegister:
        // A return through PC is shown without a register; 000207 has empty operands.
        if ((opcode & 7) != 7)
            put(out, registerNames[opcode & 7]);
        break;
    case Syntax::conditions:
        conditionCodesName(opcode, request.mnemonic);
        // The mnemonic buffer was handed to conditionCodesName, so a null name keeps the copy at
        // the end from overwriting it.
        name = nullptr;
        break;
    case Syntax::single:
        putOperand(out, cursor, destination, form.byte);
        break;
    case Syntax::branchTarget:
        // The low byte is a signed count of words from the next instruction: at 0x1000, 0xFE means
        // -2 and gives $0FFE.
        formatWordNumber(out, uint16_t(request.address + 2 + 2 * int8_t(opcode & 0377)), false);
        break;
    case Syntax::callTarget:
        if (((opcode >> 6) & 7) != 7) {
            out = put(out, reg);
            out = putChar(out, ',');
        }
        putJumpOperand(out, cursor, destination);
        break;
    case Syntax::markCount:
        formatByteNumber(out, opcode & 077);
        break;
    case Syntax::twoOperand: {
        const OperandAlias* alias = aliasOf(form, source, destination);
        if (alias) {
            name = alias->name;
            // Aliases are matched by operation, not by width, so the byte form needs its B
            // appended below.
            aliasByte = form.byte;
        }
        putTwoOperands(out, cursor, form, alias, source, destination);
        break;
    }
    case Syntax::sourceRegister:
        // The general operand sits in the low six bits but is printed first, before the register
        // from bits 6-8.
        out = putOperand(out, cursor, destination, false);
        out = putChar(out, ',');
        put(out, reg);
        break;
    case Syntax::shiftRegister:
        out = putShiftSource(out, cursor, destination);
        out = putChar(out, ',');
        put(out, reg);
        break;
    case Syntax::registerDestination:
        out = put(out, reg);
        out = putChar(out, ',');
        putOperand(out, cursor, destination, false);
        break;
    case Syntax::sobTarget:
        out = put(out, reg);
        out = putChar(out, ',');
        // The six-bit count is unsigned and reaches backwards only: at 0x1000 a count of 3 gives
        // $0FFC.
        formatWordNumber(out, uint16_t(request.address + 2 - 2 * (opcode & 077)), false);
        break;
    case Syntax::trapCode:
        formatByteNumber(out, opcode & 0377);
        break;
    }

    if (name) {
        char* end = put(request.mnemonic, name);
        if (aliasByte)
            putChar(end, 'B');
    }
    return 2 + 2 * cursor.taken;
}

int formatDisassemblyLine(char* line, const BusByteReader& memory, uint32_t address, bool padOperands) {
    DisassemblyRequest request;
    request.address = address;
    // Six bytes cover the longest instruction, three words. Flipping address bit 0 delivers the
    // high byte of each word first, as wordAt expects: from 0x1000 the order is 0x1001, 0x1000,
    // 0x1003. The mask wraps at the end of the 16-bit space.
    for (uint32_t k = 0; k < 6; ++k)
        request.bytes[k] = memory.read(memory.context, uint16_t(((address + k) & 0177777) ^ 1));
    const int length = disassemble(request);

    char* out = putHex(line, address & 0177777, 4);
    out = put(out, "  ");
    for (int word = 0; word < length / 2; ++word) {
        out = putHex(out, wordAt(request, word), 4);
        out = putChar(out, ' ');
    }
    // Each word takes five columns, so three words fill 15 of the 16 and the mnemonic starts at
    // the same column for every length.
    for (int column = 5 * (length / 2); column < 16; ++column)
        out = putChar(out, ' ');
    out = put(out, request.mnemonic);
    for (size_t column = std::strlen(request.mnemonic); column < 6; ++column)
        out = putChar(out, ' ');
    out = put(out, request.operands);
    if (padOperands)
        for (size_t column = std::strlen(request.operands); column < 32; ++column)
            out = putChar(out, ' ');
    return length;
}

} // namespace korvalith
