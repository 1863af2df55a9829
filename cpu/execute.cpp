// Operation steps that are not generic: byte stores, xor, mtps, the extended
// arithmetic (mul, div, ash, ashc), branches, sob, mark, rts, jsr's push and
// the flag codes.
#include <array>
#include <cstdint>

#include "cpu/alu.h"
#include "cpu/branch_conditions.h"
#include "cpu/cpu.h"

namespace korvalith {

namespace {

// The 6-bit signed shift count of ash and ashc: -32..31.
int shiftCount(uint16_t source) {
    const int count = source & 077;
    return count >= 040 ? count - 0100 : count;
}

} // namespace

// movb and mfps to memory: the byte kept in latch replaces the byte read.
void Cpu::moveByteStep() {
    budget -= costCycle;
    dataIn = latch & 0377;
    nextStep = &Cpu::closeAfterRmw;
}

void Cpu::xorStep() {
    budget -= costCycle;
    dataIn = static_cast<uint16_t>(dataIn ^ latch);
    setNzv(psw, nzFlags<false>(dataIn));
    nextStep = &Cpu::closeAfterRmw;
}

// T (bit 4) and bit 8 are never loaded: mtps cannot leave or enter HALT mode.
void Cpu::mtpsStep() {
    budget -= costCycle;
    psw = static_cast<uint16_t>((psw & ~0357u) | (dataIn & 0357u));
    closeInstruction();
}

void Cpu::mulStep() {
    budget -= costCycle;
    multiply(dataIn);
    closeInstruction();
}

void Cpu::divStep() {
    budget -= costCycle;
    divide(dataIn);
    closeInstruction();
}

void Cpu::ashStep() {
    budget -= costCycle;
    shiftArithmetic(dataIn);
    closeInstruction();
}

void Cpu::ashcStep() {
    budget -= costCycle;
    shiftArithmeticCombined(dataIn);
    closeInstruction();
}

// The high half goes to R first, then the low half to R|1: for an odd R the
// low half is what stays.
void Cpu::multiply(uint16_t source) {
    budget -= 6 * costLong + costShort;
    const unsigned reg = (ir >> 6) & 7;
    const int32_t product = int32_t{static_cast<int16_t>(r[reg])} * int32_t{static_cast<int16_t>(source)};
    const uint32_t bits = static_cast<uint32_t>(product);
    r[reg] = static_cast<uint16_t>(bits >> 16);
    r[reg | 1] = static_cast<uint16_t>(bits);
    setNzvc(psw,
            (product < 0 ? pswN : 0) | (product == 0 ? pswZ : 0) | (product < -32768 || product > 32767 ? pswC : 0));
}

// Every failing case leaves both registers as they were.
void Cpu::divide(uint16_t source) {
    budget -= 8 * costLong;
    const unsigned reg = (ir >> 6) & 7;
    const int32_t dividend = static_cast<int32_t>((uint32_t{r[reg]} << 16) | r[reg | 1]);
    const int32_t divisor = static_cast<int16_t>(source);
    if (divisor == 0) {
        setNzvc(psw, pswV | pswC);
        return;
    }
    if (divisor == -1 && dividend == INT32_MIN) {
        setNzvc(psw, pswV);
        return;
    }
    const int32_t quotient = dividend / divisor;
    if (quotient < -32768 || quotient > 32767) {
        setNzvc(psw, pswV);
        return;
    }
    const int32_t remainder = dividend % divisor;
    r[reg | 1] = static_cast<uint16_t>(remainder);
    r[reg] = static_cast<uint16_t>(quotient);
    setNzvc(psw, nzFlags<false>(static_cast<uint16_t>(quotient)));
}

// One bit per pass, each pass paid for: a long shift takes long.
void Cpu::shiftArithmetic(uint16_t source) {
    budget -= costCycle + costShort;
    const unsigned reg = (ir >> 6) & 7;
    const int count = shiftCount(source);
    uint32_t value = r[reg];
    bool carry = false;
    bool overflow = false;
    for (int pass = 0; pass < count; ++pass) {
        budget -= costShort;
        carry = (value & 0100000) != 0;
        const uint32_t shifted = (value << 1) & 0177777;
        overflow = overflow || ((shifted ^ value) & 0100000) != 0;
        value = shifted;
    }
    for (int pass = 0; pass < -count; ++pass) {
        budget -= costShort;
        carry = (value & 1) != 0;
        value = (value >> 1) | (value & 0100000);
    }
    r[reg] = static_cast<uint16_t>(value);
    setNzvc(psw, nzFlags<false>(value) | (overflow ? pswV : 0) | (carry ? pswC : 0));
}

void Cpu::shiftArithmeticCombined(uint16_t source) {
    budget -= costCycle + costShort;
    const unsigned reg = (ir >> 6) & 7;
    const int count = shiftCount(source);
    uint32_t value = (uint32_t{r[reg]} << 16) | r[reg | 1];
    bool carry = false;
    bool overflow = false;
    for (int pass = 0; pass < count; ++pass) {
        budget -= costShort;
        carry = (value & 0x80000000u) != 0;
        const uint32_t shifted = value << 1;
        overflow = overflow || ((shifted ^ value) & 0x80000000u) != 0;
        value = shifted;
    }
    for (int pass = 0; pass < -count; ++pass) {
        budget -= costShort;
        carry = (value & 1) != 0;
        value = (value >> 1) | (value & 0x80000000u);
    }
    r[reg] = static_cast<uint16_t>(value >> 16);
    r[reg | 1] = static_cast<uint16_t>(value);
    setNzvc(psw,
            ((value & 0x80000000u) ? pswN : 0) | (value == 0 ? pswZ : 0) | (overflow ? pswV : 0) | (carry ? pswC : 0));
}

void Cpu::branch() {
    if (!branchTaken(ir, psw))
        return;
    pc() = static_cast<uint16_t>(pc() + 2 * static_cast<int8_t>(ir & 0377));
    busOp = slots.prefetch;
    nextStep = &Cpu::refill;
}

void Cpu::sob() {
    uint16_t& counter = r[(ir >> 6) & 7];
    counter = static_cast<uint16_t>(counter - 1);
    if (counter == 0)
        return;
    pc() = static_cast<uint16_t>(pc() - 2 * (ir & 077));
    busOp = slots.prefetch;
    nextStep = &Cpu::refill;
}

void Cpu::mark() {
    sp() = static_cast<uint16_t>(pc() + 2 * (ir & 077));
    pc() = r[5];
    address = sp();
    sp() = static_cast<uint16_t>(sp() + 2);
    busOp = slots.readWord;
    nextStep = &Cpu::markPop;
}

void Cpu::markPop() {
    budget -= costCycle;
    r[5] = dataIn;
    busOp = slots.prefetch;
    nextStep = &Cpu::refill;
}

void Cpu::rts() {
    pc() = r[ir & 7];
    address = sp();
    sp() = static_cast<uint16_t>(sp() + 2);
    busOp = slots.readWord;
    nextStep = &Cpu::rtsPop;
}

void Cpu::rtsPop() {
    budget -= costCycle;
    r[ir & 7] = dataIn;
    busOp = slots.prefetch;
    nextStep = &Cpu::refill;
}

// The end of jsr's call chain, with the target in address: push R, R = the
// return address, pc = the target.
void Cpu::jsrPush() {
    const uint16_t target = address;
    uint16_t& link = r[(ir >> 6) & 7];
    sp() = static_cast<uint16_t>(sp() - 2);
    address = sp();
    dataOut = link;
    link = pc();
    pc() = target;
    busOp = slots.writeWord;
    nextStep = &Cpu::closeAfterCall;
}

// 000240-000257 clear the flags named by bits 0-3, 000260-000277 set them.
void Cpu::conditionCodes() {
    const uint16_t flags = ir & 017;
    if (ir & 020)
        psw = static_cast<uint16_t>(psw | flags);
    else
        psw = static_cast<uint16_t>(psw & ~flags);
}

} // namespace korvalith
