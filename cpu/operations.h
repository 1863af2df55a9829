// The operation steps of the one- and two-operand instructions whose operand
// is in memory, and the destination half of a two-operand instruction. They
// run after the addressing chain has delivered the operand in dataIn; the
// arithmetic itself is in alu.h, shared with the register forms in decode.
#pragma once

#include "cpu/addressing.h"
#include "cpu/alu.h"
#include "cpu/cpu.h"
#include "cpu/instruction_forms.h"

namespace korvalith {

// tst, tstb of a memory operand: flags only, nothing is written.
template <UnaryOp Op, bool Byte>
void Cpu::unaryReadStep() {
    budget -= costCycle;
    unaryResult<Op, Byte>(dataIn & Width<Byte>::mask, psw);
    closeInstruction();
}

// The result goes back through the read-modify-write slot's write-back.
template <UnaryOp Op, bool Byte>
void Cpu::unaryModifyStep() {
    budget -= costCycle;
    dataIn = unaryResult<Op, Byte>(dataIn & Width<Byte>::mask, psw);
    nextStep = &Cpu::closeAfterRmw;
}

// A memory source has arrived. mov with a memory destination pays a longer
// step than every other source step.
template <BinaryOp Op, bool Byte>
void Cpu::binarySourceStep() {
    constexpr bool longToMemory = formFor(operationOf(Op), Byte).cost == OperationCost::longToMemory;
    budget -= (longToMemory && (ir & 070) != 0) ? costLong : costCycle;
    latch = dataIn;
    binaryDestination<Op, Byte>();
}

// The source operand is in latch: operate on a register destination at once
// and close, or start the destination's chain.
template <BinaryOp Op, bool Byte>
void Cpu::binaryDestination() {
    using W = Width<Byte>;
    const unsigned mode = (ir >> 3) & 7;
    const unsigned reg = ir & 7;
    const uint32_t source = latch & W::mask;
    if (mode == 0) {
        if constexpr (Op == BinaryOp::mov) {
            binaryResult<Op, Byte>(source, 0, psw);
            r[reg] = Byte ? signExtendByte(source) : static_cast<uint16_t>(source);
        } else if constexpr (Op == BinaryOp::cmp || Op == BinaryOp::bit) {
            binaryResult<Op, Byte>(source, r[reg] & W::mask, psw);
        } else {
            r[reg] = mergeIntoRegister<Byte>(r[reg], binaryResult<Op, Byte>(source, r[reg] & W::mask, psw));
        }
        closeInstruction();
        return;
    }
    // The destination's access kind is the form's.
    constexpr AccessKind K = formFor(operationOf(Op), Byte).ddAccess;
    if constexpr (K == AccessKind::writeWord) {
        static_assert(Op == BinaryOp::mov, "only mov writes without reading");
        dataOut = binaryResult<Op, Byte>(source, 0, psw);
    } else if constexpr (Op == BinaryOp::mov) {
        // A byte store is a read-modify-write of the destination byte.
        binaryResult<Op, Byte>(source, 0, psw);
        afterReadStep = &Cpu::moveByteStep;
    } else if constexpr (onlyReads(K)) {
        afterReadStep = &Cpu::binaryReadStep<Op, Byte>;
    } else {
        afterReadStep = &Cpu::binaryModifyStep<Op, Byte>;
    }
    startChain<K>(mode, reg);
}

template <BinaryOp Op, bool Byte>
void Cpu::binaryReadStep() {
    budget -= costCycle;
    binaryResult<Op, Byte>(latch & Width<Byte>::mask, dataIn & Width<Byte>::mask, psw);
    closeInstruction();
}

template <BinaryOp Op, bool Byte>
void Cpu::binaryModifyStep() {
    budget -= costCycle;
    dataIn = binaryResult<Op, Byte>(latch & Width<Byte>::mask, dataIn & Width<Byte>::mask, psw);
    nextStep = &Cpu::closeAfterRmw;
}

} // namespace korvalith
