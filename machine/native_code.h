// Native code: a translated block (machine/translated_code.h) compiled to
// the host's own instructions once it has run often, on x86-64 hosts with
// the flag instructions it needs. Everything else keeps the threaded code:
// a block of which fewer than three quarters of the instructions are
// written out, and a compiled block whose native code keeps handing
// instructions back (see nativeReview).
//
// A native block is the block's threaded code written out: the same
// instructions, the same boundaries, the same fields at the end. What it
// adds is only that the common forms (a table entry's `NativeForm`) run
// inline with their tests folded into the block, the processor's condition
// codes in a host register and the budget tested once for a straight run
// of instructions instead of at each boundary. Where it cannot finish an
// instruction the way the fused path's handler would (an operand that is
// not plain memory, a prefetch hit at a data address, a plane mode, the
// budget too short for the run), it hands the instruction to the block's
// threaded code before it has changed anything, and the threaded code
// goes on from there exactly as if it had run the block from its start.
// The forms it does not write out it runs by calling their handler.
//
// The code is written into memory the machine's host hands it
// (machine/code_memory.h), which is writable only while code is written
// and executable only after.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvalith {

struct TranslatedBlock;
struct TranslatedCode;

// What an instruction form is, as far as native code writes it out itself;
// `none`: its handler is called. `shift` is ash.
enum class NativeKind : uint8_t { none, unary, binary, branch, sob, shift };

struct NativeForm {
    NativeKind kind = NativeKind::none;
    uint8_t operation = 0; // UnaryOp or BinaryOp (cpu/cpu.h), the branch's condition
    bool byte = false;
    uint8_t sourceMode = 0;
    uint8_t mode = 0; // the destination's mode
};

// Where the fused path's batch keeps what native code reads and writes (byte
// offsets from the batch's address), and the fused path's functions it
// calls or hands over to.
struct NativeLayout {
    int32_t registers, psw, ir, address, dataIn, dataOut, latch;
    int32_t pageBase;     // 8 host addresses of bus address 0, by page
    int32_t storeFloor;   // uint16_t: the lowest plain store address
    int32_t storeSpan;    // uint16_t: the plain store addresses from the floor up
    int32_t planePages;   // uint32_t: bit p set where page p stores through a plane mode
    int32_t planeModes;   // const uint8_t*: the plane mode of each page's stores
    int32_t memoryBase;   // uintptr_t: the memory block's host address
    int32_t codeLines;    // const uint8_t*: the marks of the lines that hold translated code
    int32_t codeStored;   // bool
    int32_t count;        // uint64_t: instructions run by blocks
    int32_t flagMask;     // uint32_t: nativeFlagMask
    const void* blockEnd; // the threaded step after a block's last instruction
    // The handler the fused path runs `ir` with, and its form.
    const void* (*handler)(uint16_t ir);
    NativeForm (*form)(uint16_t ir);
};

// The host flags' bits that pext gathers into the condition codes a native
// block keeps: after lahf and seto al, OF in bit 0, CF in 8, ZF in 14, SF in
// 15, giving V, C, Z and N in bits 0-3.
constexpr uint32_t nativeFlagMask = 0xC101;

// Whether this host can run native code at all.
bool nativeCodeRuns();

enum class NativeOutcome {
    compiled, // the block's first handler is its native code
    declined, // the block keeps its threaded code: too few of its instructions are written out, no host support
    failed,   // the code memory refused a protection change: it is dropped (see dropNativeCode)
};

// Compiles the block into the cache's code memory; its first instruction's
// handler becomes the native code. A full memory retires all native code
// first.
NativeOutcome compileNativeBlock(TranslatedBlock& block, const NativeLayout& layout, TranslatedCode& code);

// The block back to its threaded code (its native code stays in the memory
// until the memory is retired as a whole).
void retireNativeBlock(TranslatedBlock& block);

// Every block back to its threaded code, the code memory empty.
void retireNativeCode(TranslatedCode& code);

// After a protection change was refused the code memory's pages stand as
// nobody knows: every block goes back to its threaded code and the memory
// is given up, so the machine runs on threaded code from here, exactly.
void dropNativeCode(TranslatedCode& code);

} // namespace korvalith
