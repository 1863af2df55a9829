// The addressing chains: how an instruction reaches an operand in memory,
// written once per access kind and once for every engine. A chain starts
// with its first link (made by decode for a one-operand or destination
// operand, or by a source step for the destination of a two-operand
// instruction), may go on through an index word and a pointer, and ends by
// issuing its access kind: the final bus cycle and the step that follows it.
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
// prefetch hit rather than a memory read. Each link after the first is a
// step that charges costCycle.
//
// The step machine runs a chain step by step (`startChain` and the steps
// below); the fused path (machine/fast_path.cpp) runs the same links
// straight through. Both make the first link with `firstLink` and form the
// index and pointer addresses with `indexedAddress`, so the register side of
// every mode is written here only.
#pragma once

#include "cpu/cpu.h"

namespace korvalith {

template <AccessKind K>
constexpr uint16_t autoStep(unsigned reg) {
    return (isByteAccess(K) && reg < 6) ? 1 : 2;
}

// Modes 6 and 7 read an index word; modes 3, 5 and 7 a pointer (after the
// index word, in mode 7).
constexpr bool indexedMode(unsigned mode) { return mode >= 6; }
constexpr bool deferredMode(unsigned mode) { return mode == 3 || mode == 5 || mode == 7; }

constexpr uint16_t indexedAddress(uint16_t indexBase, uint16_t indexWord) {
    return static_cast<uint16_t>(indexBase + indexWord);
}

// A chain's first link for mode Mode (1-7) on register reg: the register
// stepped and the address the link forms (the operand's for modes 1, 2 and
// 4, the pointer's for 3 and 5, the index word's for 6 and 7, which take
// indexBase from the register after pc's advance). `regs` reads and writes
// the registers by number (get, set) and pc (pc, setPc).
template <unsigned Mode, class Registers>
[[gnu::always_inline]] inline uint16_t firstLink(Registers& regs, unsigned reg, uint16_t step, uint16_t& indexBase) {
    static_assert(Mode >= 1 && Mode <= 7, "mode 0 is a register, no chain");
    if constexpr (Mode == 1) {
        return regs.get(reg);
    } else if constexpr (Mode == 2 || Mode == 3) {
        // On pc, an immediate or absolute word: the word read ahead, since
        // prefetchAddress is pc until a store.
        if (reg == 7) {
            const uint16_t a = regs.pc();
            regs.setPc(static_cast<uint16_t>(a + 2));
            return a;
        }
        const uint16_t a = regs.get(reg);
        regs.set(reg, static_cast<uint16_t>(a + (Mode == 2 ? step : 2)));
        return a;
    } else if constexpr (Mode == 4 || Mode == 5) {
        const uint16_t a = static_cast<uint16_t>(regs.get(reg) - (Mode == 4 ? step : 2));
        regs.set(reg, a);
        return a;
    } else {
        const uint16_t a = regs.pc();
        regs.setPc(static_cast<uint16_t>(a + 2));
        indexBase = regs.get(reg);
        return a;
    }
}

// The core's registers, for `firstLink`.
struct CoreRegisters {
    uint16_t* r;
    uint16_t get(unsigned n) const { return r[n]; }
    void set(unsigned n, uint16_t value) { r[n] = value; }
    uint16_t pc() const { return r[7]; }
    void setPc(uint16_t value) { r[7] = value; }
};

template <AccessKind K>
void Cpu::startChain(unsigned mode, unsigned reg) {
    CoreRegisters regs{r};
    const uint16_t step = autoStep<K>(reg);
    const auto link = [&]<unsigned Mode>() {
        address = firstLink<Mode>(regs, reg, step, indexBase);
        if constexpr (indexedMode(Mode)) {
            busOp = slots.readWord;
            nextStep = deferredMode(Mode) ? &Cpu::indexPointerStep<K> : &Cpu::indexStep<K>;
        } else if constexpr (deferredMode(Mode)) {
            busOp = slots.readWord;
            nextStep = &Cpu::pointerStep<K>;
        } else {
            issue<K>();
        }
    };
    switch (mode) {
    case 1:
        link.template operator()<1>();
        break;
    case 2:
        link.template operator()<2>();
        break;
    case 3:
        link.template operator()<3>();
        break;
    case 4:
        link.template operator()<4>();
        break;
    case 5:
        link.template operator()<5>();
        break;
    case 6:
        link.template operator()<6>();
        break;
    default:
        link.template operator()<7>();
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
    address = indexedAddress(indexBase, dataIn);
    issue<K>();
}

template <AccessKind K>
void Cpu::indexPointerStep() {
    budget -= costCycle;
    address = indexedAddress(indexBase, dataIn);
    busOp = slots.readWord;
    nextStep = &Cpu::pointerStep<K>;
}

} // namespace korvalith
