// Instruction decode: one table jump on the high byte of ir.
//
// The table is derived at compile time from the instruction list
// (cpu/instruction_forms.h): a high byte that one form covers jumps straight
// to that form's handler; one that several forms share jumps on bits 6-7,
// the sub-operation, and a quarter that several forms share jumps on bits
// 0-5 (the system group 000000-000077, and 000200-000277: rts, unrealized
// codes and the flag codes). Two-operand instructions carry their
// operation and source mode in the high byte, so each (operation, source
// mode) pair has a handler of its own. Within a handler bits 0-7 pick
// registers, modes and sub-operations.
#include <array>
#include <utility>

#include "cpu/addressing.h"
#include "cpu/alu.h"
#include "cpu/cpu.h"
#include "cpu/instruction_forms.h"
#include "cpu/operations.h"

namespace korvalith {

namespace {

// The step machine's handler of an operation that needs nothing of the
// code's position: what each form's code does.
constexpr Step operationStep(Operation operation) {
    using enum Operation;
    switch (operation) {
    case halt:
        return &Cpu::halt;
    case wait:
    case reset:
        return &Cpu::noOperation;
    case rti:
    case rtt:
        return &Cpu::rti;
    case bpt:
        return &Cpu::bpt;
    case iot:
        return &Cpu::iot;
    case trap010:
        return &Cpu::trap010;
    case start:
        return &Cpu::start;
    case urd:
        return &Cpu::urd;
    case rdpc:
        return &Cpu::rdpc;
    case rdps:
        return &Cpu::rdps;
    case uwr:
        return &Cpu::uwr;
    case wrpc:
        return &Cpu::wrpc;
    case wrps:
        return &Cpu::wrps;
    case unrealized:
        return &Cpu::unrealized;
    case jmp:
        return &Cpu::jmp;
    case rts:
        return &Cpu::rts;
    case conditionCodes:
        return &Cpu::conditionCodes;
    case branch:
        return &Cpu::branch;
    case jsr:
        return &Cpu::jsr;
    case mark:
        return &Cpu::mark;
    case sob:
        return &Cpu::sob;
    case emt:
        return &Cpu::emt;
    case trap:
        return &Cpu::trapInstruction;
    case sxt:
        return &Cpu::sxt;
    case mtps:
        return &Cpu::mtps;
    case mfps:
        return &Cpu::mfps;
    case mul:
        return &Cpu::mul;
    case div:
        return &Cpu::div;
    case ash:
        return &Cpu::ash;
    case ashc:
        return &Cpu::ashc;
    case xorOp:
        return &Cpu::xorOp;
    default:
        return nullptr; // the one- and two-operand operations: see formStep
    }
}

// The handler of form I in the high byte High (whose bits 1-3 are a
// two-operand instruction's source mode).
template <size_t I, unsigned High>
constexpr Step formStep() {
    constexpr InstructionForm form = instructionForms[I];
    if constexpr (isUnary(form.operation))
        return &Cpu::unary<unaryOp(form.operation), form.byte>;
    else if constexpr (isBinary(form.operation))
        return &Cpu::binary<binaryOp(form.operation), (High >> 1) & 7, form.byte>;
    else
        return operationStep(form.operation);
}

// Whether one form covers the codes first..last.
constexpr bool oneForm(uint16_t first, uint16_t last) { return formIndexOf(first) == formIndexOf(last); }

// The 64 codes of a quarter (bits 6-15 of the code) that several forms
// share, by bits 0-5.
template <unsigned Quarter, unsigned... Low>
constexpr std::array<Step, 64> lowCodeTable(std::integer_sequence<unsigned, Low...>) {
    return {formStep<formIndexOf(static_cast<uint16_t>(Quarter << 6 | Low)), (Quarter >> 2)>()...};
}

template <unsigned Quarter>
constexpr Step quarterStep() {
    constexpr uint16_t first = Quarter << 6;
    if constexpr (oneForm(first, first | 077))
        return formStep<formIndexOf(first), (Quarter >> 2)>();
    else
        return &Cpu::byLowCode<Quarter>;
}

template <unsigned High>
constexpr Step highByteStep() {
    constexpr uint16_t first = High << 8;
    if constexpr (oneForm(first, first | 0377))
        return formStep<formIndexOf(first), High>();
    else
        return &Cpu::bySubOperation<quarterStep<High << 2>(), quarterStep<High << 2 | 1>(),
                                    quarterStep<High << 2 | 2>(), quarterStep<High << 2 | 3>()>;
}

using DecodeTable = std::array<Step, 256>;

template <unsigned... Highs>
constexpr DecodeTable buildDecodeTable(std::integer_sequence<unsigned, Highs...>) {
    return {highByteStep<Highs>()...};
}

constexpr DecodeTable decodeTable = buildDecodeTable(std::make_integer_sequence<unsigned, 256>{});

template <size_t N>
constexpr bool everyEntryBound(const std::array<Step, N>& table) {
    for (Step handler : table)
        if (!handler)
            return false;
    return true;
}
// gcc cannot fold a member-pointer compare at compile time under
// -fsanitize=undefined, which defines no macro of its own; the sanitizer build
// always pairs it with AddressSanitizer, whose macro stands for both. The
// decode test checks the same at run time there.
#ifndef __SANITIZE_ADDRESS__
static_assert(everyEntryBound(decodeTable), "a high byte of the decode map has no handler");
#endif

} // namespace

void Cpu::decode() {
    budget -= costFetch;
    (this->*decodeTable[ir >> 8])();
}

Step Cpu::decodeEntry(uint8_t highByte) { return decodeTable[highByte]; }

template <Step S0, Step S1, Step S2, Step S3>
void Cpu::bySubOperation() {
    static constexpr Step handlers[4] = {S0, S1, S2, S3};
    (this->*handlers[(ir >> 6) & 3])();
}

template <unsigned Quarter>
void Cpu::byLowCode() {
    static constexpr std::array<Step, 64> handlers = lowCodeTable<Quarter>(std::make_integer_sequence<unsigned, 64>{});
#ifndef __SANITIZE_ADDRESS__
    static_assert(everyEntryBound(handlers), "a code of a shared quarter has no handler");
#endif
    (this->*handlers[ir & 077])();
}

// The operand's access kind is the form's: a read (tst), a write whose flags
// are known before the chain starts (clr), or a read-modify-write.
template <UnaryOp Op, bool Byte>
void Cpu::unary() {
    using W = Width<Byte>;
    constexpr AccessKind K = formFor(operationOf(Op), Byte).ddAccess;
    const unsigned mode = (ir >> 3) & 7;
    const unsigned reg = ir & 7;
    if (mode == 0) {
        const uint16_t result = unaryResult<Op, Byte>(r[reg] & W::mask, psw);
        if constexpr (Op != UnaryOp::tst)
            r[reg] = mergeIntoRegister<Byte>(r[reg], result);
        return;
    }
    if constexpr (onlyReads(K)) {
        afterReadStep = &Cpu::unaryReadStep<Op, Byte>;
    } else if constexpr (K == AccessKind::writeWord) {
        static_assert(Op == UnaryOp::clr, "only clr writes without reading");
        dataOut = unaryResult<Op, Byte>(0, psw);
    } else {
        afterReadStep = &Cpu::unaryModifyStep<Op, Byte>;
    }
    startChain<K>(mode, reg);
}

// A register source is read here, before the destination register is
// stepped, so mov R2,(R2)+ stores the old R2.
template <BinaryOp Op, unsigned SourceMode, bool Byte>
void Cpu::binary() {
    const unsigned reg = (ir >> 6) & 7;
    if constexpr (SourceMode == 0) {
        latch = r[reg];
        binaryDestination<Op, Byte>();
    } else {
        afterReadStep = &Cpu::binarySourceStep<Op, Byte>;
        startChain<formFor(operationOf(Op), Byte).ssAccess>(SourceMode, reg);
    }
}

void Cpu::jmp() {
    const unsigned mode = (ir >> 3) & 7;
    if (mode == 0)
        trap004();
    else
        startChain<AccessKind::jump>(mode, ir & 7);
}

void Cpu::jsr() {
    const unsigned mode = (ir >> 3) & 7;
    if (mode == 0)
        trap004();
    else
        startChain<AccessKind::call>(mode, ir & 7);
}

void Cpu::sxt() {
    const bool negative = (psw & pswN) != 0;
    const uint16_t value = negative ? 0177777 : 0;
    psw = static_cast<uint16_t>((psw & ~(pswZ | pswV)) | (negative ? 0 : pswZ));
    const unsigned mode = (ir >> 3) & 7;
    if (mode == 0) {
        r[ir & 7] = value;
        return;
    }
    dataOut = value;
    startChain<AccessKind::writeWord>(mode, ir & 7);
}

void Cpu::mfps() {
    const uint16_t status = psw & 0377;
    setNzv(psw, byteFlags[status]);
    const unsigned mode = (ir >> 3) & 7;
    if (mode == 0) {
        r[ir & 7] = signExtendByte(status);
        return;
    }
    latch = status;
    afterReadStep = &Cpu::moveByteStep;
    startChain<AccessKind::modifyByte>(mode, ir & 7);
}

void Cpu::mtps() {
    const unsigned mode = (ir >> 3) & 7;
    if (mode == 0) {
        dataIn = r[ir & 7];
        psw = static_cast<uint16_t>((psw & ~0357u) | (dataIn & 0357u));
        return;
    }
    afterReadStep = &Cpu::mtpsStep;
    startChain<AccessKind::readByte>(mode, ir & 7);
}

void Cpu::mul() {
    if ((ir & 070) == 0) {
        multiply(r[ir & 7]);
        return;
    }
    afterReadStep = &Cpu::mulStep;
    startChain<AccessKind::readWord>((ir >> 3) & 7, ir & 7);
}

void Cpu::div() {
    if ((ir & 070) == 0) {
        divide(r[ir & 7]);
        return;
    }
    afterReadStep = &Cpu::divStep;
    startChain<AccessKind::readWord>((ir >> 3) & 7, ir & 7);
}

void Cpu::ash() {
    if ((ir & 070) == 0) {
        shiftArithmetic(r[ir & 7]);
        return;
    }
    afterReadStep = &Cpu::ashStep;
    startChain<AccessKind::readWord>((ir >> 3) & 7, ir & 7);
}

void Cpu::ashc() {
    if ((ir & 070) == 0) {
        shiftArithmeticCombined(r[ir & 7]);
        return;
    }
    afterReadStep = &Cpu::ashcStep;
    startChain<AccessKind::readWord>((ir >> 3) & 7, ir & 7);
}

// xor reads its register here, like a two-operand register source.
void Cpu::xorOp() {
    const unsigned mode = (ir >> 3) & 7;
    const uint16_t source = r[(ir >> 6) & 7];
    if (mode == 0) {
        uint16_t& destination = r[ir & 7];
        destination = static_cast<uint16_t>(destination ^ source);
        setNzv(psw, nzFlags<false>(destination));
        return;
    }
    latch = source;
    afterReadStep = &Cpu::xorStep;
    startChain<AccessKind::modifyWord>(mode, ir & 7);
}

} // namespace korvalith
