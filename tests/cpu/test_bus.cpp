/*
 * Gives the processor core a bus made of two flat byte arrays. The constructor installs the slot
 * functions, which the core calls for its bus cycles. They take the address from cpu.address,
 * leave what they read in cpu.dataIn and keep the prefetched word and its address in step with pc.
 * Poking memory does not touch the prefetched word, so a test stores its code first, then calls
 * startAt, then runToBoundary.
 */
#include "tests/cpu/test_bus.h"

#include "cpu/costs.h"
#include "cpu/prefetch_rules.h"

namespace korvalith {

namespace {

TestBus& busOf(Cpu& cpu) { return busOwner<TestBus>(cpu); }

// The low bit of the address is dropped, so 01001 reads the word at 01000. This also keeps the
// second byte inside the 64 KB array at the top address. The low byte comes first.
uint16_t wordAt(const std::vector<uint8_t>& memory, uint16_t address) {
    const unsigned even = address & 0177776u;
    return static_cast<uint16_t>(memory[even] | memory[even + 1] << 8);
}

void storeWord(std::vector<uint8_t>& memory, uint16_t address, uint16_t word) {
    const unsigned even = address & 0177776u;
    memory[even] = static_cast<uint8_t>(word);
    memory[even + 1] = static_cast<uint8_t>(word >> 8);
}

// Callers do this last: it replaces nextStep, so a step chosen after it would cancel the trap.
void checkBusError(Cpu& cpu) {
    const TestBus& bus = busOf(cpu);
    if (bus.busErrorArmed && cpu.address == bus.busErrorAddress)
        cpu.nextStep = &Cpu::busErrorTrap;
}

// The word read ahead is taken and the next word read ahead at pc.
void hitPrefetch(Cpu& cpu) {
    // The refill reads at whatever pc is when takePrefetch calls it, not at the address of the
    // word being taken.
    takePrefetch(cpu.dataIn, cpu.prefetchWord, cpu.prefetchAddress, cpu.pc(), cpu.budget, cpu.costShort,
                 [&] { cpu.prefetchWord = wordAt(busOf(cpu).memory, cpu.pc()); });
}

void invalidateMatchingPrefetch(Cpu& cpu) {
    cpu.prefetchAddress = prefetchAfterWordStore(cpu.address, cpu.prefetchAddress);
}

// Names each bus cycle in the bus's record while logCycles is set.
void note(Cpu& cpu, const char* slot) {
    TestBus& bus = busOf(cpu);
    if (bus.logCycles)
        bus.cycles.push_back(slot);
}

// The instruction comes from the word read ahead, not from memory, so a poke made since then is
// not seen. With pc at 01000, ir gets the word held for 01000, pc becomes 01002 and the word there
// is read ahead.
void fetch(Cpu& cpu) {
    note(cpu, "fetch");
    cpu.pc() = static_cast<uint16_t>(cpu.pc() + 2);
    cpu.ir = cpu.prefetchWord;
    cpu.prefetchAddress = cpu.pc();
    cpu.prefetchWord = wordAt(busOf(cpu).memory, cpu.pc());
}

void prefetch(Cpu& cpu) {
    note(cpu, "prefetch");
    cpu.prefetchWord = wordAt(busOf(cpu).memory, cpu.pc());
    cpu.prefetchAddress = cpu.pc();
}

void wordRead(Cpu& cpu) {
    if (prefetchHit(cpu.address, cpu.prefetchAddress))
        hitPrefetch(cpu);
    else
        cpu.dataIn = wordAt(busOf(cpu).memory, cpu.address);
    checkBusError(cpu);
}

void byteRead(Cpu& cpu) {
    if (prefetchHit(cpu.address, cpu.prefetchAddress))
        hitPrefetch(cpu);
    else
        cpu.dataIn = static_cast<uint16_t>((cpu.dataIn & 0177400) | busOf(cpu).memory[cpu.address]);
    checkBusError(cpu);
}

void readWord(Cpu& cpu) {
    note(cpu, "readWord");
    TestBus& bus = busOf(cpu);
    if (bus.logReads)
        bus.reads.push_back({cpu.address, cpu.psw});
    wordRead(cpu);
}

// The source reads behave as readWord but are not in the reads log.
void readWordSource(Cpu& cpu) {
    note(cpu, "readWordSource");
    wordRead(cpu);
}

void readWordMove(Cpu& cpu) {
    note(cpu, "readWordMove");
    wordRead(cpu);
}

void readByte(Cpu& cpu) {
    note(cpu, "readByte");
    byteRead(cpu);
}

void readByteSource(Cpu& cpu) {
    note(cpu, "readByteSource");
    byteRead(cpu);
}

void writeWord(Cpu& cpu) {
    note(cpu, "writeWord");
    invalidateMatchingPrefetch(cpu);
    storeWord(busOf(cpu).memory, cpu.address, cpu.dataOut);
}

void writeBackWord(Cpu& cpu) {
    note(cpu, "writeBackWord");
    invalidateMatchingPrefetch(cpu);
    storeWord(busOf(cpu).memory, cpu.address, cpu.dataIn);
}

void writeBackByte(Cpu& cpu) {
    note(cpu, "writeBackByte");
    // Unlike the word writes, a byte store leaves prefetchAddress alone.
    busOf(cpu).memory[cpu.address] = static_cast<uint8_t>(cpu.dataIn);
}

// The first half of a read-modify-write. It reads memory directly, without trying the prefetched
// word, and makes the write half the next bus operation. That half stores dataIn, not dataOut, at
// the current cpu.address, so the step in afterReadStep must leave its result in dataIn and keep
// the address.
void rmwWord(Cpu& cpu) {
    note(cpu, "rmwWord");
    cpu.dataIn = wordAt(busOf(cpu).memory, cpu.address);
    cpu.busOp = &writeBackWord;
    cpu.nextStep = cpu.afterReadStep;
    checkBusError(cpu);
}

void rmwByte(Cpu& cpu) {
    note(cpu, "rmwByte");
    cpu.dataIn = static_cast<uint16_t>((cpu.dataIn & 0177400) | busOf(cpu).memory[cpu.address]);
    cpu.busOp = &writeBackByte;
    cpu.nextStep = cpu.afterReadStep;
    checkBusError(cpu);
}

// User reads take neither the prefetched word nor the armed bus error into account.
void readWordUser(Cpu& cpu) {
    note(cpu, "readWordUser");
    cpu.dataIn = wordAt(busOf(cpu).userMemory, cpu.address);
}

void writeWordUser(Cpu& cpu) {
    note(cpu, "writeWordUser");
    storeWord(busOf(cpu).userMemory, cpu.address, cpu.dataOut);
}

} // namespace

TestBus::TestBus() : memory(65536), userMemory(65536) {
    cpu.bus = this;
    cpu.slots.fetch = &fetch;
    cpu.slots.prefetch = &prefetch;
    cpu.slots.readWord = &readWord;
    cpu.slots.readWordSource = &readWordSource;
    cpu.slots.readWordMove = &readWordMove;
    cpu.slots.writeWord = &writeWord;
    cpu.slots.rmwWord = &rmwWord;
    cpu.slots.readByte = &readByte;
    cpu.slots.readByteSource = &readByteSource;
    cpu.slots.rmwByte = &rmwByte;
    cpu.slots.readWordUser = &readWordUser;
    cpu.slots.writeWordUser = &writeWordUser;
    installCosts(cpu);
    cpu.haltVectorBase = 0;
    cpu.budget = 0;
    // The machine's start-up state.
    cpu.sp() = 01000;
    cpu.pc() = 0500;
    cpu.psw = 0740;
    cpu.busOp = cpu.slots.fetch;
    cpu.nextStep = &Cpu::decode;
    // This call needs both the slots installed and pc set. It fills the prefetched word that the
    // first fetch will consume.
    cpu.slots.prefetch(cpu);
}

void TestBus::poke(uint16_t address, std::initializer_list<uint16_t> words) {
    for (uint16_t word : words) {
        storeWord(memory, address, word);
        address = static_cast<uint16_t>(address + 2);
    }
}

void TestBus::poke(uint16_t address, const std::vector<uint16_t>& words) {
    for (uint16_t word : words) {
        storeWord(memory, address, word);
        address = static_cast<uint16_t>(address + 2);
    }
}

uint16_t TestBus::peek(uint16_t address) const { return wordAt(memory, address); }

void TestBus::pokeUser(uint16_t address, uint16_t word) { storeWord(userMemory, address, word); }

uint16_t TestBus::peekUser(uint16_t address) const { return wordAt(userMemory, address); }

// Setting busOp and nextStep drops whatever instruction was under way. The other registers, the
// psw and the budget are kept.
void TestBus::startAt(uint16_t pc) {
    cpu.pc() = pc;
    cpu.busOp = cpu.slots.fetch;
    cpu.nextStep = &Cpu::decode;
    cpu.slots.prefetch(cpu);
}

// The cost is how far the budget fell, so the budget need not be reset between calls: a fall of 24
// * costTick returns 24. The limit of 1000 passes keeps an instruction that never ends from
// hanging the test.
int TestBus::runToBoundary() {
    const int32_t before = cpu.budget;
    passes = 0;
    while (passes < 1000) {
        ++passes;
        if (cpu.runPass())
            return (before - cpu.budget) / cpu.costTick;
    }
    return -1;
}

void TestBus::unrealizedInstruction(uint16_t code, uint16_t pc) { unrealized.push_back({code, pc}); }

} // namespace korvalith
