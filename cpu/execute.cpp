// Operation steps that are not generic: byte stores, xor, mtps, the extended
// arithmetic (mul, div, ash, ashc), branches, sob, mark, rts, jsr's push and
// the flag codes.
#include <array>
#include <cstdint>

#include "cpu/alu.h"
#include "cpu/branch_conditions.h"
#include "cpu/cpu.h"
#include "cpu/extended_arithmetic.h"

namespace korvalith {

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

ExtendedCosts Cpu::extendedCosts() const { return {costShort, costCycle, costLong}; }

void Cpu::multiply(uint16_t source) { multiplyRegisters(r, psw, budget, extendedCosts(), (ir >> 6) & 7, source); }

void Cpu::divide(uint16_t source) { divideRegisters(r, psw, budget, extendedCosts(), (ir >> 6) & 7, source); }

void Cpu::shiftArithmetic(uint16_t source) { shiftRegister(r, psw, budget, extendedCosts(), (ir >> 6) & 7, source); }

void Cpu::shiftArithmeticCombined(uint16_t source) {
    shiftRegisterPair(r, psw, budget, extendedCosts(), (ir >> 6) & 7, source);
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
