// The step loop's pass and the steps that end an instruction.
#include "cpu/cpu.h"

#include "cpu/costs.h"

namespace korvalith {

bool Cpu::runPass() {
    busOp(*this);
    (this->*nextStep)();
    if (busOp != slots.fetch)
        return false;
    // The instruction left pc away from the word read ahead: read the word at
    // the new pc before the next fetch, as part of the same instruction.
    if (pc() != prefetchAddress) {
        busOp = slots.prefetch;
        nextStep = &Cpu::refill;
        return false;
    }
    return true;
}

void Cpu::closeAfterWrite() {
    budget -= costCycle;
    closeInstruction();
}

void Cpu::closeAfterRmw() {
    budget -= costMedium;
    closeInstruction();
}

// jsr changed pc: the next word comes from the new stream.
void Cpu::closeAfterCall() {
    budget -= costCycle;
    busOp = slots.prefetch;
    nextStep = &Cpu::refill;
}

void Cpu::closeInstruction() {
    busOp = slots.fetch;
    nextStep = &Cpu::decode;
}

void Cpu::refill() {
    budget -= costFetch;
    busOp = slots.fetch;
    nextStep = &Cpu::decode;
}

// A code this core does not implement runs as a no-operation that says so.
void Cpu::unrealized() {
    latch = ir;
    bus->unrealizedInstruction(ir, static_cast<uint16_t>(pc() - 2));
}

void installCosts(Cpu& cpu, const CostTable& costs) {
    cpu.costAdjust = costs.costAdjust;
    cpu.costTick = costs.costTick;
    cpu.costShort = costs.costShort;
    cpu.costMedium = costs.costMedium;
    cpu.costFetch = costs.costFetch;
    cpu.costCycle = costs.costCycle;
    cpu.costLong = costs.costLong;
}

bool standardCosts(const Cpu& cpu) {
    const CostTable& c = pk11Costs;
    return cpu.costAdjust == c.costAdjust && cpu.costTick == c.costTick && cpu.costShort == c.costShort &&
           cpu.costMedium == c.costMedium && cpu.costFetch == c.costFetch && cpu.costCycle == c.costCycle &&
           cpu.costLong == c.costLong;
}

} // namespace korvalith
