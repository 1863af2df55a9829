// A machine for tests: cleared memory, reset, a console kept in memory,
// and helpers to drive single bus cycles through the processor's slots.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "machine/machine.h"

namespace korvalith {

class TestMachine {
public:
    TestMachine() {
        machine = createMachine(nullptr);
        resetMachine(*machine);
        takeOutput();
    }

    Machine& operator*() { return *machine; }
    Machine* operator->() { return machine.get(); }
    Cpu& cpu() { return machine->cpu; }

    // Everything printed since the last call.
    std::string takeOutput() { return machine->console.take(); }

    void setMode(bool halt) {
        Cpu& c = cpu();
        c.psw = static_cast<uint16_t>(halt ? (c.psw | pswHalt) : (c.psw & ~pswHalt));
    }

    // Single bus cycles, the way the core issues them.
    uint16_t readWord(uint16_t address) {
        cpu().address = address;
        cpu().slots.readWord(cpu());
        return cpu().dataIn;
    }
    uint8_t readByte(uint16_t address) {
        cpu().address = address;
        cpu().slots.readByte(cpu());
        return static_cast<uint8_t>(cpu().dataIn);
    }
    void writeWord(uint16_t address, uint16_t value) {
        cpu().address = address;
        cpu().dataOut = value;
        cpu().slots.writeWord(cpu());
    }
    void writeByte(uint16_t address, uint8_t value) {
        cpu().address = address;
        cpu().dataOut = value;
        writeByteSlot(cpu()); // the core never issues a plain byte write; the machine's slot is there
    }
    // A read-modify-write whose operation step stores `value`.
    void rmwWord(uint16_t address, uint16_t value) {
        cpu().address = address;
        cpu().afterReadStep = &Cpu::decode;
        cpu().slots.rmwWord(cpu());
        cpu().dataIn = value;
        cpu().busOp(cpu());
    }
    void rmwByte(uint16_t address, uint8_t value) {
        cpu().address = address;
        cpu().afterReadStep = &Cpu::decode;
        cpu().slots.rmwByte(cpu());
        cpu().dataIn = static_cast<uint16_t>((cpu().dataIn & 0177400) | value);
        cpu().busOp(cpu());
    }

    uint16_t ramWord(uint32_t physical) const {
        return static_cast<uint16_t>(machine->memory->ram[physical] | (machine->memory->ram[physical + 1] << 8));
    }
    void setRamWord(uint32_t physical, uint16_t value) {
        machine->memory->ram[physical] = static_cast<uint8_t>(value);
        machine->memory->ram[physical + 1] = static_cast<uint8_t>(value >> 8);
    }
    uint16_t blockWord(uint32_t offset) const {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(machine->memory.get());
        return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    }
    void setRomWord(uint32_t offset, uint16_t value) {
        machine->memory->rom[offset] = static_cast<uint8_t>(value);
        machine->memory->rom[offset + 1] = static_cast<uint8_t>(value >> 8);
    }

    std::unique_ptr<Machine> machine;
};

// A word that tells where it was read from: distinct for every even offset.
inline uint16_t patternWord(uint32_t offset, uint16_t salt) {
    return static_cast<uint16_t>((offset >> 1) * 0x9E37u + salt);
}

} // namespace korvalith
