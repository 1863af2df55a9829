// Instruction decode: one table jump on the high byte of ir.
//
// The table is built once, at compile time, from the decode map below. Within
// a handler, bits 0-7 pick registers, modes and sub-operations. Two-operand
// instructions carry their operation and source mode in the high byte, so
// each (operation, source mode) pair has a handler of its own.
//
//   000000-000077  system group: halt wait rti bpt iot reset rtt, trap 010,
//                  start step urd rdpc rdps uwr wrpc wrps, unrealized codes
//   000100-000177  jmp (a register operand traps through 004)
//   000200-000207  rts; 000210-000237 unrealized; 000240-000277 flag codes
//   000300-000377  swab
//   000400-003777  br bne beq bge blt bgt ble
//   004000-004777  jsr (a register operand traps through 004)
//   005000-006377  clr com inc dec neg adc sbc tst ror rol asr asl
//   006400-006777  mark, unrealized, unrealized, sxt
//   007000-007777  unrealized
//   010000-067777  mov cmp bit bic bis add
//   070000-073777  mul div ash ashc
//   074000-074777  xor
//   075000-076777  trap 010
//   077000-077777  sob
//   100000-103777  bpl bmi bhi blos bvc bvs bcc bcs
//   104000-104377  emt;  104400-104777  trap
//   105000-106377  the byte forms of clr ... asl
//   106400-106777  mtps, unrealized, unrealized, mfps
//   107000-107777  unrealized
//   110000-157777  movb cmpb bitb bicb bisb
//   160000-167777  sub
//   170000-177777  trap 010
#include <array>
#include <utility>

#include "cpu/addressing.h"
#include "cpu/alu.h"
#include "cpu/cpu.h"
#include "cpu/operations.h"

namespace korvalith {

namespace {

using DecodeTable = std::array<Step, 256>;

constexpr void bind(DecodeTable& table, unsigned first, unsigned last, Step handler) {
    for (unsigned high = first; high <= last; ++high)
        table[high] = handler;
}

// Binds the sixteen high bytes of one two-operand operation: eight source
// modes, each over two high bytes (bit 8 is the top bit of the source
// register).
template <BinaryOp Op, bool Byte, unsigned... Modes>
constexpr void bindBinary(DecodeTable& table, unsigned base, std::integer_sequence<unsigned, Modes...>) {
    ((table[base | Modes << 1] = &Cpu::binary<Op, Modes, Byte>,
      table[base | Modes << 1 | 1] = &Cpu::binary<Op, Modes, Byte>),
     ...);
}

template <BinaryOp Op, bool Byte>
constexpr void bindBinary(DecodeTable& table, unsigned base) {
    bindBinary<Op, Byte>(table, base, std::make_integer_sequence<unsigned, 8>{});
}

template <bool Byte>
constexpr void bindUnary(DecodeTable& table, unsigned base) {
    using U = UnaryOp;
    table[base | 012] = &Cpu::bySubOperation<&Cpu::unary<U::clr, Byte>, &Cpu::unary<U::com, Byte>,
                                             &Cpu::unary<U::inc, Byte>, &Cpu::unary<U::dec, Byte>>;
    table[base | 013] = &Cpu::bySubOperation<&Cpu::unary<U::neg, Byte>, &Cpu::unary<U::adc, Byte>,
                                             &Cpu::unary<U::sbc, Byte>, &Cpu::unary<U::tst, Byte>>;
    table[base | 014] = &Cpu::bySubOperation<&Cpu::unary<U::ror, Byte>, &Cpu::unary<U::rol, Byte>,
                                             &Cpu::unary<U::asr, Byte>, &Cpu::unary<U::asl, Byte>>;
}

constexpr DecodeTable buildDecodeTable() {
    DecodeTable table{};
    table[0000] =
        &Cpu::bySubOperation<&Cpu::systemGroup, &Cpu::jmp, &Cpu::returnOrCondition, &Cpu::unary<UnaryOp::swab, false>>;
    bind(table, 0001, 0007, &Cpu::branch);
    bind(table, 0010, 0011, &Cpu::jsr);
    bindUnary<false>(table, 0000);
    table[0015] = &Cpu::bySubOperation<&Cpu::mark, &Cpu::unrealized, &Cpu::unrealized, &Cpu::sxt>;
    bind(table, 0016, 0017, &Cpu::unrealized);
    bindBinary<BinaryOp::mov, false>(table, 0020);
    bindBinary<BinaryOp::cmp, false>(table, 0040);
    bindBinary<BinaryOp::bit, false>(table, 0060);
    bindBinary<BinaryOp::bic, false>(table, 0100);
    bindBinary<BinaryOp::bis, false>(table, 0120);
    bindBinary<BinaryOp::add, false>(table, 0140);
    bind(table, 0160, 0161, &Cpu::mul);
    bind(table, 0162, 0163, &Cpu::div);
    bind(table, 0164, 0165, &Cpu::ash);
    bind(table, 0166, 0167, &Cpu::ashc);
    bind(table, 0170, 0171, &Cpu::xorOp);
    bind(table, 0172, 0175, &Cpu::trap010);
    bind(table, 0176, 0177, &Cpu::sob);
    bind(table, 0200, 0207, &Cpu::branch);
    table[0210] = &Cpu::emt;
    table[0211] = &Cpu::trapInstruction;
    bindUnary<true>(table, 0200);
    table[0215] = &Cpu::bySubOperation<&Cpu::mtps, &Cpu::unrealized, &Cpu::unrealized, &Cpu::mfps>;
    bind(table, 0216, 0217, &Cpu::unrealized);
    bindBinary<BinaryOp::mov, true>(table, 0220);
    bindBinary<BinaryOp::cmp, true>(table, 0240);
    bindBinary<BinaryOp::bit, true>(table, 0260);
    bindBinary<BinaryOp::bic, true>(table, 0300);
    bindBinary<BinaryOp::bis, true>(table, 0320);
    bindBinary<BinaryOp::sub, false>(table, 0340);
    bind(table, 0360, 0377, &Cpu::trap010);
    return table;
}

constexpr DecodeTable decodeTable = buildDecodeTable();

constexpr bool everyEntryBound(const DecodeTable& table) {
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

void Cpu::systemGroup() {
    switch (ir & 077) {
    case 000:
        halt();
        break;
    case 001:
        noOperation();
        break; // wait
    case 002:
        rti();
        break;
    case 003:
        bpt();
        break;
    case 004:
        iot();
        break;
    case 005:
        noOperation();
        break; // reset
    case 006:
        rti();
        break; // rtt
    case 007:
        trap010();
        break;
    case 010:
    case 011:
    case 012:
    case 013: // start
    case 014:
    case 015:
    case 016:
    case 017: // step
        start();
        break;
    case 021:
        urd();
        break;
    case 022:
    case 023:
        rdpc();
        break;
    case 024:
    case 025:
    case 026:
    case 027:
        rdps();
        break;
    case 031:
        uwr();
        break;
    case 032:
    case 033:
        wrpc();
        break;
    case 034:
    case 035:
    case 036:
    case 037:
        wrps();
        break;
    default:
        unrealized();
        break; // 000020, 000030, 000040-000077
    }
}

void Cpu::returnOrCondition() {
    const unsigned low = ir & 077;
    if (low < 010)
        rts();
    else if (low < 040)
        unrealized();
    else
        conditionCodes();
}

template <UnaryOp Op, bool Byte>
void Cpu::unary() {
    using W = Width<Byte>;
    const unsigned mode = (ir >> 3) & 7;
    const unsigned reg = ir & 7;
    if (mode == 0) {
        const uint16_t result = unaryResult<Op, Byte>(r[reg] & W::mask, psw);
        if constexpr (Op != UnaryOp::tst)
            r[reg] = mergeIntoRegister<Byte>(r[reg], result);
        return;
    }
    if constexpr (Op == UnaryOp::tst) {
        afterReadStep = &Cpu::unaryReadStep<Op, Byte>;
        startChain<Byte ? AccessKind::readByte : AccessKind::readWord>(mode, reg);
    } else if constexpr (Op == UnaryOp::clr && !Byte) {
        // clr only writes: its flags are known before the chain starts.
        dataOut = unaryResult<Op, Byte>(0, psw);
        startChain<AccessKind::writeWord>(mode, reg);
    } else {
        afterReadStep = &Cpu::unaryModifyStep<Op, Byte>;
        startChain<Byte ? AccessKind::modifyByte : AccessKind::modifyWord>(mode, reg);
    }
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
        startChain<sourceAccess<Op, Byte>()>(SourceMode, reg);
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
