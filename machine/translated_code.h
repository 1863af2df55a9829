// Translated code: the fused path's instructions decoded once. A run of
// instructions in plain memory is kept as a block of decoded steps (each the
// fused path's handler for it in its threaded form, the instruction, the word
// its fetch reads ahead and its pc), so that running it again needs no
// fetch, no decode and no test of its pcs against the window; a block's end
// jumps on to the block that ran after it.
//
// A block is found by where its first word lies in the memory block and by
// the bus address it is run at: whichever mode and page registers map that
// bus address to those bytes may run it, and no page-register change or
// mode switch needs to retire anything. Its decoding depends on nothing but
// its code words, which it keeps a copy of:
//   - every batch compares a block's copy with memory before it first runs
//     it (the step machine, the devices, a loaded state or a test may have
//     written anything between two batches);
//   - within a batch only fused instructions run, and a fused store into
//     the lines of memory that hold translated code ends the block after the
//     storing instruction and has every block compared again before it runs
//     next. The mark is kept by 64-byte line and never cleared: a line that
//     once held code costs a few blocks compared again, never a wrong one.
// A block is also run only when the word read ahead at its pc is its first
// instruction: the word read ahead is what the processor executes, even
// when memory has changed under it.
//
// A block is a trace: it records the pc each instruction left, following
// jumps and branches taken within its page (a short loop runs round several
// times in one block), and an instruction that leaves another pc when run
// again (a branch taken the other way) ends the block there. Every
// instruction is run by the fused path's own handler, on the same fields,
// so a block does exactly what the fused path does; a block holds only
// instructions the fused path ran when it was made, and one that refuses
// when run again goes to the step machine as the fused path's refusals do.
//
// Nothing of this is state of the machine: a block that is gone is made
// again, and the machine's behaviour is the same with translation off.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bus/memory_map.h"
#include "machine/code_memory.h"

namespace korvalith {

constexpr unsigned translatedOpsMax = 16;
// The bytes of a block's copy: from the lowest instruction of its trace to
// the end of the word the highest one's fetch reads ahead.
constexpr unsigned translatedBytesMax = 128;
constexpr unsigned translatedBlockCount = 1024;
constexpr unsigned codeLineShift = 6;
constexpr unsigned codeLineCount = (sizeof(MemoryBlock) >> codeLineShift) + 1;

// One decoded instruction: the fused path's handler (cast back to its own
// type where it runs), the instruction, and the word read ahead and pc after
// its fetch; nextPc is the pc it left and charge what it charged (the
// fetch's decode charge apart) when the block was made.
struct TranslatedBlock;
struct TranslatedOp {
    void (*handler)();
    uint16_t ir;
    uint16_t ahead;
    uint16_t pc;
    uint16_t nextPc;
    int32_t charge;
    TranslatedBlock* block; // the block the step that ends a block ends
};

struct TranslatedBlock {
    const uint8_t* host = nullptr; // the first instruction's bytes; null: an empty slot
    uint64_t checkedBatch = 0;     // the batch that last found the copy equal to memory
    // The block that ran next when this one ended at its last instruction's
    // pc, in the batch `nextBatch`: within that batch, with the same map and
    // no store into code since, it is the block found there.
    TranslatedBlock* next = nullptr;
    uint64_t nextBatch = 0;
    // Native code (machine/native_code.h): the instructions the block may
    // still run before it is compiled or its native code reviewed, the times
    // its native code handed an instruction to the threaded code since the
    // last review, whether it stays threaded, and the first instruction's
    // threaded form while native code stands in its place (null: none does).
    int32_t countdown = 0;
    uint32_t handOvers = 0;
    bool nativeNever = false;
    void (*threadedFirst)() = nullptr;
    uint16_t pc = 0;    // the bus address it runs at
    uint8_t count = 0;  // instructions
    uint8_t bytes = 0;  // the copy's length
    uint8_t before = 0; // the bytes the copy starts before the first instruction
    uint8_t code[translatedBytesMax];
    // The instructions, then a step that ends the block (its pc the last
    // instruction's nextPc).
    TranslatedOp ops[translatedOpsMax + 1];
};

// An instruction whose operands were not plain memory (an I/O register, say)
// when the fused path last tried it at this pc: the next refusalSkips times
// it is left to the step machine without a try, which costs the making of a
// batch. Only a hint: the step machine runs any instruction exactly.
struct RefusalHint {
    uint16_t pc = 1; // odd: no instruction
    uint16_t ir = 0;
    uint16_t skips = 0;
};
constexpr unsigned refusalHintCount = 256;
constexpr uint16_t refusalSkips = 15;

// The cache, kept in the machine record beside the fused path's switch.
struct TranslatedCode {
    // Off: the fused path fetches and decodes every instruction itself (the
    // lockstep test runs the machines both ways).
    bool enabled = true;
    // A new number for every batch and every fused store into code: a block
    // compared, or a chain made, under another number is compared or made
    // again.
    uint64_t batchSerial = 0;
    uint64_t translations = 0;                      // blocks made
    uint64_t storesIntoCode = 0;                    // fused stores into a line holding code
    std::array<uint8_t, codeLineCount> codeLines{}; // 1 where a line holds translated code
    std::array<TranslatedBlock, translatedBlockCount> blocks;
    std::array<RefusalHint, refusalHintCount> refusals;
    // Native code (machine/native_code.h), in memory the host hands over
    // (none: threaded code only). `native` off keeps the threaded code; a
    // block is compiled once it has run nativeAfter instructions (a compile
    // costs about 40 microseconds: as much as several thousand instructions
    // of threaded code gain from it).
    std::unique_ptr<CodeMemory> memory;
    bool native = true;
    uint32_t nativeAfter = 16384;
    size_t nativeUsed = 0;       // the bytes of memory written, from its start
    uint64_t nativeBlocks = 0;   // blocks compiled
    uint64_t nativeFailures = 0; // protection changes refused (see dropNativeCode)
    // Where a block's native code is written before it is copied: far more
    // than sixteen instructions take.
    std::array<uint8_t, 8192> scratch;
};

// Every nativeReview runs a compiled block is given back to threaded code
// if its native code handed over more than nativeHandOversAllowed times in
// them: a hand-over runs the instruction's tests twice, and the block's
// threaded code is then the faster (a program storing through plane modes).
constexpr uint32_t nativeReview = 64;
constexpr uint32_t nativeHandOversAllowed = nativeReview / 8;

// The slot a block at these bytes would be kept in.
inline TranslatedBlock& translatedSlot(TranslatedCode& code, const uint8_t* host) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(host);
    return code.blocks[((a >> 1) ^ (a >> 11)) & (translatedBlockCount - 1)];
}

} // namespace korvalith
