// A flat 64 KB bus for running the processor core in tests and benchmarks.
//
// It implements the twelve bus slots exactly as the slot contract asks,
// with the PK-11/16's costs: a read that hits the prefetched word charges
// costShort. readWordUser and writeWordUser go to a second 64 KB memory, the
// "USER map", so a test can tell them from ordinary reads and writes. A test
// can arm one address whose read aborts the instruction into the bus-error
// trap.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "cpu/cpu.h"

namespace korvalith {

struct TestBus final : Bus {
    TestBus();
    TestBus(const TestBus&) = delete; // the Cpu points back at this record
    TestBus& operator=(const TestBus&) = delete;

    // Stores words at consecutive word addresses.
    void poke(uint16_t address, std::initializer_list<uint16_t> words);
    void poke(uint16_t address, const std::vector<uint16_t>& words);
    uint16_t peek(uint16_t address) const;
    void pokeUser(uint16_t address, uint16_t word);
    uint16_t peekUser(uint16_t address) const;

    // Moves pc and reads the word there ahead, as the machine's start-up does.
    void startAt(uint16_t pc);

    // Runs passes until the next instruction boundary (one whole instruction
    // when called at a boundary) and returns the ticks it cost. Returns -1 if
    // no boundary came within a generous number of passes.
    int runToBoundary();

    std::vector<uint8_t> memory;
    std::vector<uint8_t> userMemory;
    // Every readWord cycle, with the PSW it ran under, while logReads is set.
    struct Read {
        uint16_t address;
        uint16_t psw;
    };
    bool logReads = false;
    std::vector<Read> reads;

    // The name of every bus cycle's slot (the write halves of the
    // read-modify-write slots as writeBackWord and writeBackByte) while
    // logCycles is set.
    bool logCycles = false;
    std::vector<std::string> cycles;

    bool busErrorArmed = false;
    uint16_t busErrorAddress = 0;
    int passes = 0; // passes made by the last runToBoundary
    // Every unrealized instruction the core reported: its code and address.
    struct Unrealized {
        uint16_t code;
        uint16_t pc;
        bool operator==(const Unrealized&) const = default;
    };
    std::vector<Unrealized> unrealized;
    void unrealizedInstruction(uint16_t code, uint16_t pc) override;
    Cpu cpu;
};

} // namespace korvalith
