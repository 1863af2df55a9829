// The addressing chains: how an instruction reaches an operand in memory,
// written once per access kind. A chain starts with `startChain` (called by
// decode for a one-operand or destination operand, or by a source step for
// the destination of a two-operand instruction), may go on through the
// pointer, index and index-pointer steps, and ends by issuing its access
// kind: the final bus cycle and the step that follows it.
//
//   mode 1 (Rn)     address = Rn; issue
//   mode 2 (Rn)+    address = Rn; Rn += step; issue
//   mode 3 @(Rn)+   address = Rn; Rn += 2; readWord -> pointerStep
//   mode 4 -(Rn)    Rn -= step; address = Rn; issue
//   mode 5 @-(Rn)   Rn -= 2; address = Rn; readWord -> pointerStep
//   mode 6 X(Rn)    address = pc; pc += 2; indexBase = Rn; readWord -> indexStep
//   mode 7 @X(Rn)   as mode 6 -> indexPointerStep -> pointerStep
//
// The step is 1 for byte operands except on R6 and R7, which always step by
// 2 so that the stack and the instruction stream stay word-aligned. The
// index word is read at pc, which is the prefetched address, so it costs a
// prefetch hit rather than a memory read.
#pragma once

#include "cpu/cpu.h"

namespace korvalith {

constexpr bool isByteAccess(AccessKind kind) {
    return kind == AccessKind::readByte || kind == AccessKind::sourceByte || kind == AccessKind::modifyByte;
}

// The access kind of a two-operand instruction's memory source.
template <BinaryOp Op, bool Byte>
constexpr AccessKind sourceAccess() {
    if constexpr (Byte)
        return AccessKind::sourceByte;
    else if constexpr (Op == BinaryOp::mov)
        return AccessKind::moveSourceWord;
    else
        return AccessKind::sourceWord;
}

template <AccessKind K>
void Cpu::startChain(unsigned mode, unsigned reg) {
    const uint16_t step = (isByteAccess(K) && reg < 6) ? 1 : 2;
    switch (mode) {
    case 1:
        address = r[reg];
        issue<K>();
        break;
    case 2:
        address = r[reg];
        r[reg] = static_cast<uint16_t>(r[reg] + step);
        issue<K>();
        break;
    case 3:
        address = r[reg];
        r[reg] = static_cast<uint16_t>(r[reg] + 2);
        busOp = slots.readWord;
        nextStep = &Cpu::pointerStep<K>;
        break;
    case 4:
        r[reg] = static_cast<uint16_t>(r[reg] - step);
        address = r[reg];
        issue<K>();
        break;
    case 5:
        r[reg] = static_cast<uint16_t>(r[reg] - 2);
        address = r[reg];
        busOp = slots.readWord;
        nextStep = &Cpu::pointerStep<K>;
        break;
    case 6:
        address = pc();
        pc() = static_cast<uint16_t>(pc() + 2);
        indexBase = r[reg];
        busOp = slots.readWord;
        nextStep = &Cpu::indexStep<K>;
        break;
    default: // mode 7
        address = pc();
        pc() = static_cast<uint16_t>(pc() + 2);
        indexBase = r[reg];
        busOp = slots.readWord;
        nextStep = &Cpu::indexPointerStep<K>;
        break;
    }
}

// `address` holds the operand's address: install the access kind's final bus
// cycle and the step after it. Read kinds continue with afterReadStep, which
// the instruction stored before starting the chain; the read-modify-write
// slots install afterReadStep themselves.
template <AccessKind K>
void Cpu::issue() {
    if constexpr (K == AccessKind::readWord) {
        busOp = slots.readWord;
        nextStep = afterReadStep;
    } else if constexpr (K == AccessKind::readByte) {
        busOp = slots.readByte;
        nextStep = afterReadStep;
    } else if constexpr (K == AccessKind::sourceWord) {
        busOp = slots.readWordSource;
        nextStep = afterReadStep;
    } else if constexpr (K == AccessKind::moveSourceWord) {
        busOp = slots.readWordMove;
        nextStep = afterReadStep;
    } else if constexpr (K == AccessKind::sourceByte) {
        busOp = slots.readByteSource;
        nextStep = afterReadStep;
    } else if constexpr (K == AccessKind::writeWord) {
        busOp = slots.writeWord;
        nextStep = &Cpu::closeAfterWrite;
    } else if constexpr (K == AccessKind::modifyWord) {
        busOp = slots.rmwWord;
    } else if constexpr (K == AccessKind::modifyByte) {
        busOp = slots.rmwByte;
    } else if constexpr (K == AccessKind::jump) {
        pc() = address;
        busOp = slots.prefetch;
        nextStep = &Cpu::refill;
    } else if constexpr (K == AccessKind::call) {
        jsrPush();
    }
}

template <AccessKind K>
void Cpu::pointerStep() {
    budget -= costCycle;
    address = dataIn;
    issue<K>();
}

template <AccessKind K>
void Cpu::indexStep() {
    budget -= costCycle;
    address = static_cast<uint16_t>(indexBase + dataIn);
    issue<K>();
}

template <AccessKind K>
void Cpu::indexPointerStep() {
    budget -= costCycle;
    address = static_cast<uint16_t>(indexBase + dataIn);
    busOp = slots.readWord;
    nextStep = &Cpu::pointerStep<K>;
}

} // namespace korvalith
