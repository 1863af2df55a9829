// The processor's instructions, each defined once: one list of instruction
// forms, from which every table that knows instructions is derived.
//
// A form is a range of codes that one instruction covers (its operand
// fields are the low bits of the code), with
//   - the operation the processor carries out,
//   - its size (a byte form works on bytes and writes its immediates with
//     two digits),
//   - its addressing: how the processor reaches each operand field (the
//     access kind of the SS field, bits 6-11, and of the DD field, bits
//     0-5), which fixes the chain of bus cycles and steps, their costs and
//     the closing step,
//   - what its operation step costs beyond them,
//   - its mnemonic and operand syntax, as the disassembler writes them and
//     the assembler reads them.
// The list tiles 000000-177777 in order, so every code is one form's.
//
// Derived from it: the step machine's decode map (cpu/decode.cpp), the fused
// path's handler table (machine/fast_path.cpp), the disassembler's ranges
// (cpu/disassembler.cpp) and the assembler's mnemonics
// (tools/instruction_set.cpp). Each engine supplies only its own body for
// each operation; which codes run it, on which operands, comes from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvalith {

// The ways an instruction reaches an operand that is not a register. Each
// kind fixes the final bus cycle of its addressing chain and what follows it.
enum class AccessKind : uint8_t {
    none,           // the field is no operand (or the instruction has none)
    readWord,       // readWord, then afterReadStep
    readByte,       // readByte, then afterReadStep
    sourceWord,     // readWordSource, then afterReadStep (the source step)
    moveSourceWord, // readWordMove, then afterReadStep (the mov source step)
    sourceByte,     // readByteSource, then afterReadStep (the source step)
    writeWord,      // writeWord of dataOut, then closeAfterWrite
    modifyWord,     // rmwWord: afterReadStep, word write-back, closeAfterRmw
    modifyByte,     // rmwByte: afterReadStep, byte write-back, closeAfterRmw
    jump,           // pc = operand address, then prefetch and refill
    call,           // the jsr push, closeAfterCall, then prefetch and refill
};

constexpr bool isByteAccess(AccessKind kind) {
    return kind == AccessKind::readByte || kind == AccessKind::sourceByte || kind == AccessKind::modifyByte;
}

constexpr bool storesTo(AccessKind kind) {
    return kind == AccessKind::writeWord || kind == AccessKind::modifyWord || kind == AccessKind::modifyByte;
}

constexpr bool onlyReads(AccessKind kind) { return kind == AccessKind::readWord || kind == AccessKind::readByte; }

// The operations of the one-operand instructions (word and byte forms).
enum class UnaryOp { clr, com, inc, dec, neg, adc, sbc, tst, ror, rol, asr, asl, swab };

// The operations of the two-operand instructions (sub has no byte form).
enum class BinaryOp { mov, cmp, bit, bic, bis, add, sub };

// What the processor does with a code.
enum class Operation : uint8_t {
    // The system group and the HALT-mode instructions.
    halt,
    wait, // a no-operation
    rti,
    bpt,
    iot,
    reset, // a no-operation
    rtt,   // as rti
    trap010,
    start, // start and step
    urd,
    rdpc,
    rdps,
    uwr,
    wrpc,
    wrps,
    unrealized, // the message, then a no-operation
    // Control.
    jmp,
    rts,
    conditionCodes,
    branch, // the condition is in the code: bit 15 and bits 8-10
    jsr,
    mark,
    sob,
    emt,
    trap,
    // One operand: UnaryOp's order.
    clr,
    com,
    inc,
    dec,
    neg,
    adc,
    sbc,
    tst,
    ror,
    rol,
    asr,
    asl,
    swab,
    sxt,
    mtps,
    mfps,
    // Two operands: BinaryOp's order.
    mov,
    cmp,
    bit,
    bic,
    bis,
    add,
    sub,
    // Register and operand.
    mul,
    div,
    ash,
    ashc,
    xorOp,
};

constexpr bool isUnary(Operation op) { return op >= Operation::clr && op <= Operation::swab; }
constexpr UnaryOp unaryOp(Operation op) {
    return static_cast<UnaryOp>(static_cast<unsigned>(op) - static_cast<unsigned>(Operation::clr));
}

constexpr Operation operationOf(UnaryOp op) {
    return static_cast<Operation>(static_cast<unsigned>(Operation::clr) + static_cast<unsigned>(op));
}

constexpr bool isBinary(Operation op) { return op >= Operation::mov && op <= Operation::sub; }
constexpr BinaryOp binaryOp(Operation op) {
    return static_cast<BinaryOp>(static_cast<unsigned>(op) - static_cast<unsigned>(Operation::mov));
}
constexpr Operation operationOf(BinaryOp op) {
    return static_cast<Operation>(static_cast<unsigned>(Operation::mov) + static_cast<unsigned>(op));
}

// How the operand fields are written, by the disassembler and the assembler.
enum class Syntax : uint8_t {
    noOperands,          // HALT, FLOAT
    starred,             // no operands, shown with "*": a code the processor treats as another (MFPT)
    undefinedCode,       // shown as "NOP *": a code the processor does not decode; the assembler has no name
    transfer,            // a fixed operand text, which the assembler also takes left out
    jumpTarget,          // JMP d
    returnRegister,      // RTS [r]: the register of bits 2-0, none for the PC
    conditions,          // 000240-000277: the name says the flags, no operands
    single,              // ooooDD
    branchTarget,        // the target of the signed low byte
    callTarget,          // JSR [r,]d
    markCount,           // MARK n: bits 5-0
    twoOperand,          // ooSSDD
    sourceRegister,      // MUL, DIV: the source in bits 5-0, the register of bits 8-6
    shiftRegister,       // ASH, ASHC: as sourceRegister, an immediate count in signed form
    registerDestination, // XOR: the register of bits 8-6, the destination in bits 5-0
    sobTarget,           // SOB r,target: the register and the backward target
    trapCode,            // EMT, TRAP [n]: the low byte
};

// What the step that works on a memory operand charges, beyond the chain.
enum class OperationCost : uint8_t {
    cycle,        // costCycle
    longToMemory, // costCycle, but the source step costLong when the destination is memory (mov)
};

struct InstructionForm {
    uint16_t first; // the form's codes, first to last
    uint16_t last;
    const char* mnemonic; // as the disassembler writes it: "" when the code names itself
    Operation operation;
    Syntax syntax;
    bool byte;
    AccessKind ssAccess; // the SS field's (bits 6-11)
    AccessKind ddAccess; // the DD field's (bits 0-5): the destination, or the source of mul ... mtps, the target
    OperationCost cost = OperationCost::cycle;
    const char* fixedText = nullptr;   // the operands of a transfer
    const char* alternative = nullptr; // a second name the assembler takes (BIS beside OR)
};

namespace instruction_list {

using enum Operation;
using enum Syntax;
using enum AccessKind;
constexpr bool W = false;
constexpr bool B = true;
constexpr OperationCost cycle = OperationCost::cycle;

// Sorted by first code and covering 000000-177777 without a gap.
inline constexpr InstructionForm forms[] = {
    {0000000, 0000000, "HALT", halt, noOperands, W, none, none},
    {0000001, 0000001, "WAIT", wait, noOperands, W, none, none},
    {0000002, 0000002, "RTI", rti, noOperands, W, none, none},
    {0000003, 0000003, "BPT", bpt, noOperands, W, none, none},
    {0000004, 0000004, "IOT", iot, noOperands, W, none, none},
    {0000005, 0000005, "RESET", reset, noOperands, W, none, none},
    {0000006, 0000006, "RTT", rtt, noOperands, W, none, none},
    {0000007, 0000007, "MFPT", trap010, starred, W, none, none},
    {0000010, 0000013, "START", start, noOperands, W, none, none},
    {0000014, 0000017, "STEP", start, noOperands, W, none, none},
    {0000020, 0000020, "RD", unrealized, transfer, W, none, none, cycle, "(SEL),R0"},
    {0000021, 0000021, "URD", urd, transfer, W, none, none, cycle, "(R5)+,R0"},
    {0000022, 0000023, "RDPC", rdpc, transfer, W, none, none, cycle, "PC',R0"},
    {0000024, 0000027, "RDPS", rdps, transfer, W, none, none, cycle, "PSW',R0"},
    {0000030, 0000030, "RD", unrealized, transfer, W, none, none, cycle, "(SEL),R0"},
    {0000031, 0000031, "UWR", uwr, transfer, W, none, none, cycle, "R0,-(R5)"},
    {0000032, 0000033, "WRPC", wrpc, transfer, W, none, none, cycle, "R0,PC'"},
    {0000034, 0000037, "WRPS", wrps, transfer, W, none, none, cycle, "R0,PSW'"},
    {0000040, 0000077, "", unrealized, undefinedCode, W, none, none},
    {0000100, 0000177, "JMP", jmp, jumpTarget, W, none, jump},
    {0000200, 0000207, "RTS", rts, returnRegister, W, none, none},
    {0000210, 0000237, "", unrealized, undefinedCode, W, none, none},
    {0000240, 0000277, "", conditionCodes, conditions, W, none, none},
    {0000300, 0000377, "SWAB", swab, single, W, none, modifyWord},
    {0000400, 0000777, "BR", branch, branchTarget, W, none, none},
    {0001000, 0001377, "BNE", branch, branchTarget, W, none, none},
    {0001400, 0001777, "BEQ", branch, branchTarget, W, none, none},
    {0002000, 0002377, "BGE", branch, branchTarget, W, none, none},
    {0002400, 0002777, "BLT", branch, branchTarget, W, none, none},
    {0003000, 0003377, "BGT", branch, branchTarget, W, none, none},
    {0003400, 0003777, "BLE", branch, branchTarget, W, none, none},
    {0004000, 0004777, "JSR", jsr, callTarget, W, none, call},
    {0005000, 0005077, "CLR", clr, single, W, none, writeWord}, // clr only writes
    {0005100, 0005177, "COM", com, single, W, none, modifyWord},
    {0005200, 0005277, "INC", inc, single, W, none, modifyWord},
    {0005300, 0005377, "DEC", dec, single, W, none, modifyWord},
    {0005400, 0005477, "NEG", neg, single, W, none, modifyWord},
    {0005500, 0005577, "ADC", adc, single, W, none, modifyWord},
    {0005600, 0005677, "SBC", sbc, single, W, none, modifyWord},
    {0005700, 0005777, "TST", tst, single, W, none, readWord},
    {0006000, 0006077, "ROR", ror, single, W, none, modifyWord},
    {0006100, 0006177, "ROL", rol, single, W, none, modifyWord},
    {0006200, 0006277, "ASR", asr, single, W, none, modifyWord},
    {0006300, 0006377, "ASL", asl, single, W, none, modifyWord},
    {0006400, 0006477, "MARK", mark, markCount, W, none, none},
    {0006500, 0006677, "", unrealized, undefinedCode, W, none, none},
    {0006700, 0006777, "SXT", sxt, single, W, none, writeWord},
    {0007000, 0007777, "", unrealized, undefinedCode, W, none, none},
    {0010000, 0017777, "MOV", mov, twoOperand, W, moveSourceWord, writeWord, OperationCost::longToMemory},
    {0020000, 0027777, "CMP", cmp, twoOperand, W, sourceWord, readWord},
    {0030000, 0037777, "BIT", bit, twoOperand, W, sourceWord, readWord},
    {0040000, 0047777, "BIC", bic, twoOperand, W, sourceWord, modifyWord},
    {0050000, 0057777, "OR", bis, twoOperand, W, sourceWord, modifyWord, cycle, nullptr, "BIS"},
    {0060000, 0067777, "ADD", add, twoOperand, W, sourceWord, modifyWord},
    {0070000, 0070777, "MUL", mul, sourceRegister, W, none, readWord},
    {0071000, 0071777, "DIV", div, sourceRegister, W, none, readWord},
    {0072000, 0072777, "ASH", ash, shiftRegister, W, none, readWord},
    {0073000, 0073777, "ASHC", ashc, shiftRegister, W, none, readWord},
    {0074000, 0074777, "XOR", xorOp, registerDestination, W, none, modifyWord},
    {0075000, 0075777, "FLOAT", trap010, noOperands, W, none, none},
    {0076000, 0076777, "", trap010, undefinedCode, W, none, none},
    {0077000, 0077777, "SOB", sob, sobTarget, W, none, none},
    {0100000, 0100377, "BPL", branch, branchTarget, W, none, none},
    {0100400, 0100777, "BMI", branch, branchTarget, W, none, none},
    {0101000, 0101377, "BHI", branch, branchTarget, W, none, none},
    {0101400, 0101777, "BLOS", branch, branchTarget, W, none, none},
    {0102000, 0102377, "BVC", branch, branchTarget, W, none, none},
    {0102400, 0102777, "BVS", branch, branchTarget, W, none, none},
    {0103000, 0103377, "BCC", branch, branchTarget, W, none, none, cycle, nullptr, "BHIS"},
    {0103400, 0103777, "BCS", branch, branchTarget, W, none, none, cycle, nullptr, "BLO"},
    {0104000, 0104377, "EMT", emt, trapCode, W, none, none},
    {0104400, 0104777, "TRAP", trap, trapCode, W, none, none},
    {0105000, 0105077, "CLRB", clr, single, B, none, modifyByte}, // a byte store is a read-modify-write
    {0105100, 0105177, "COMB", com, single, B, none, modifyByte},
    {0105200, 0105277, "INCB", inc, single, B, none, modifyByte},
    {0105300, 0105377, "DECB", dec, single, B, none, modifyByte},
    {0105400, 0105477, "NEGB", neg, single, B, none, modifyByte},
    {0105500, 0105577, "ADCB", adc, single, B, none, modifyByte},
    {0105600, 0105677, "SBCB", sbc, single, B, none, modifyByte},
    {0105700, 0105777, "TSTB", tst, single, B, none, readByte},
    {0106000, 0106077, "RORB", ror, single, B, none, modifyByte},
    {0106100, 0106177, "ROLB", rol, single, B, none, modifyByte},
    {0106200, 0106277, "ASRB", asr, single, B, none, modifyByte},
    {0106300, 0106377, "ASLB", asl, single, B, none, modifyByte},
    {0106400, 0106477, "MTPS", mtps, single, W, none, readByte}, // the PSW byte comes from a word immediate
    {0106500, 0106677, "", unrealized, undefinedCode, W, none, none},
    {0106700, 0106777, "MFPS", mfps, single, B, none, modifyByte},
    {0107000, 0107777, "", unrealized, undefinedCode, W, none, none},
    {0110000, 0117777, "MOVB", mov, twoOperand, B, sourceByte, modifyByte},
    {0120000, 0127777, "CMPB", cmp, twoOperand, B, sourceByte, readByte},
    {0130000, 0137777, "BITB", bit, twoOperand, B, sourceByte, readByte},
    {0140000, 0147777, "BICB", bic, twoOperand, B, sourceByte, modifyByte},
    {0150000, 0157777, "ORB", bis, twoOperand, B, sourceByte, modifyByte, cycle, nullptr, "BISB"},
    {0160000, 0167777, "SUB", sub, twoOperand, W, sourceWord, modifyWord},
    {0170000, 0177777, "", trap010, undefinedCode, W, none, none},
};

} // namespace instruction_list

inline constexpr const auto& instructionForms = instruction_list::forms;
inline constexpr size_t instructionFormCount = sizeof(instruction_list::forms) / sizeof(InstructionForm);

constexpr bool formsTileEveryCode() {
    uint32_t next = 0;
    for (const InstructionForm& form : instructionForms) {
        if (form.first != next || form.last < form.first)
            return false;
        next = uint32_t{form.last} + 1;
    }
    return next == 0200000;
}
static_assert(formsTileEveryCode(), "the instruction forms must tile 000000-177777 in order");

// The index of the form that covers `code`.
constexpr size_t formIndexOf(uint16_t code) {
    size_t low = 0;
    size_t high = instructionFormCount - 1;
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (instructionForms[middle].first <= code)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

constexpr const InstructionForm& formOf(uint16_t code) { return instructionForms[formIndexOf(code)]; }

// The form of an operation in one size, for an engine's body of it: the
// operations of more than one form (branch, trap010, unrealized, start)
// differ only in what the code names.
constexpr const InstructionForm& formFor(Operation operation, bool byte) {
    for (const InstructionForm& form : instructionForms)
        if (form.operation == operation && form.byte == byte)
            return form;
    return instructionForms[0];
}

// The branch condition of a branch code: bit 15 and bits 8-10
// (cpu/branch_conditions.h).
constexpr unsigned branchCondition(uint16_t code) { return ((code >> 12) & 010) | ((code >> 8) & 7); }

// The name of a flag code (000240-000277), at most six letters: bit 4 sets,
// its absence clears, bits 3-0 are N, Z, V, C, written in the order C, V,
// Z, N; NOP for none, CCC and SCC for all four.
constexpr void conditionCodesName(uint16_t code, char (&name)[8]) {
    const unsigned flags = code & 017;
    const bool set = (code & 020) != 0;
    const char* whole = flags == 0 ? "NOP" : flags == 017 ? (set ? "SCC" : "CCC") : nullptr;
    unsigned length = 0;
    if (whole) {
        while (whole[length]) {
            name[length] = whole[length];
            ++length;
        }
    } else {
        name[length++] = set ? 'S' : 'C';
        name[length++] = set ? 'E' : 'L';
        constexpr char letters[] = "CVZN";
        for (unsigned bit = 0; bit < 4; ++bit)
            if (flags & (1u << bit))
                name[length++] = letters[bit];
    }
    name[length] = 0;
}

// Names for one form with an operand field fixed: the disassembler shows
// the instruction by them, the assembler takes them, in both sizes (a byte
// form's name takes "B").
enum class AliasField : uint8_t {
    destination,      // the DD field is `field`; the SS field is the operand
    source,           // the SS field is `field`; the DD field is the operand
    complementedMask, // the SS field is an immediate (`field`), shown and written complemented
};

struct OperandAlias {
    const char* name;
    Operation operation;
    AliasField fixed;
    uint8_t field;
};

// In the order the disassembler tries them.
inline constexpr OperandAlias operandAliases[] = {
    {"PUSH", Operation::mov, AliasField::destination, 046},     // MOV s,-(SP)
    {"POP", Operation::mov, AliasField::source, 026},           // MOV (SP)+,d
    {"AND", Operation::bic, AliasField::complementedMask, 027}, // BIC #~m,d
};

} // namespace korvalith
