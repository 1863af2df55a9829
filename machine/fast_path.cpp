// The fused path's instructions: each one is the whole chain of its steps
// (cpu/decode.cpp, cpu/addressing.h, cpu/operations.h, cpu/execute.cpp)
// and of the slots they issue (machine/memory_map.cpp), written out in the
// order the step loop would run them, with the same charges.
//
// It lives in the machine, not in the processor core, because it is the
// core's steps and this machine's slots at once: it reads the memory block
// through the page tables and knows which addresses are plain memory. The
// core stays free of the machine; the path uses only the core's public
// state, its arithmetic (cpu/alu.h, the extended arithmetic members) and
// its branch table.
//
// A try runs on the processor's own fields after keeping a copy of them.
// Every access that is not plain memory clears `plain` instead of leaving
// the chain at once: a read then reads harmless bytes through page 7's entry
// (every page entry lies inside the block), the chain runs on, and the try
// is put back at its end. The store, which is the last access of every
// chain that has one, is made only while `plain` holds, and all a chain
// does after it (the closing charge and the refill at the pc checked
// before the store) can no longer clear it: memory is never touched by a
// try that is put back.
#include "machine/fast_path.h"

#include <array>
#include <utility>

#include "cpu/addressing.h"
#include "cpu/alu.h"
#include "cpu/branch_conditions.h"
#include "machine/machine.h"

namespace korvalith {

namespace {

// The processor's fields that an instruction can change. savedPc and
// savedPsw are not among them: only the HALT-mode instructions, which never
// run here, touch them.
struct Kept {
    uint16_t ir;
    uint16_t prefetchWord;
    uint16_t r[8];
    uint16_t psw;
    uint16_t dataIn;
    uint16_t dataOut;
    uint16_t latch;
    uint16_t address;
    uint16_t prefetchAddress;
    uint16_t indexBase;
    int32_t budget;
};

Kept keep(const Cpu& c) {
    return {c.ir,        c.prefetchWord, {c.r[0], c.r[1], c.r[2], c.r[3], c.r[4], c.r[5], c.r[6], c.r[7]},
            c.psw,       c.dataIn,       c.dataOut,
            c.latch,     c.address,      c.prefetchAddress,
            c.indexBase, c.budget};
}

void putBack(Cpu& c, const Kept& k) {
    c.ir = k.ir;
    c.prefetchWord = k.prefetchWord;
    for (unsigned n = 0; n < 8; ++n)
        c.r[n] = k.r[n];
    c.psw = k.psw;
    c.dataIn = k.dataIn;
    c.dataOut = k.dataOut;
    c.latch = k.latch;
    c.address = k.address;
    c.prefetchAddress = k.prefetchAddress;
    c.indexBase = k.indexBase;
    c.budget = k.budget;
}

// One instruction's try: the processor, the memory as the current mode maps
// it, and whether every access so far was plain memory.
struct Run {
    explicit Run(Machine& m)
        : c(m.cpu), block(reinterpret_cast<uint8_t*>(m.memory.get())), pages(modePageTable(m.map, m.cpu.inHaltMode())),
          halt(m.cpu.inHaltMode()), planeModes(m.map.planeModes) {}

    Cpu& c;
    uint8_t* block;
    const PagePointer* pages;
    bool halt;
    const uint8_t* planeModes;
    bool plain = true;

    uint16_t& pc() { return c.r[7]; }

    // Bus address a through the page table; below 0160000 it is memory, and
    // above it the offset still lies inside the block (page 7's entry).
    uint32_t offset(uint16_t a) const { return static_cast<uint32_t>(pageTableOffset(pages, a)); }

    uint16_t wordAt(uint16_t a) {
        plain &= a < ioPageStart;
        const uint32_t o = offset(a & 0177776);
        return static_cast<uint16_t>(block[o] | (block[o + 1] << 8));
    }

    uint8_t byteAt(uint16_t a) {
        plain &= a < ioPageStart;
        return block[offset(a)];
    }

    // A pass of the step loop begins with its bus cycle; the loop clears the
    // word at 017776 when a pass begins with pc at 0210.
    void passBegins() { plain &= pc() != clearWordPc; }

    void readAhead() { c.prefetchWord = wordAt(pc()); }

    // --- The slots ---------------------------------------------------------

    void fetch() {
        pc() = static_cast<uint16_t>(pc() + 2);
        c.ir = c.prefetchWord;
        c.prefetchAddress = pc();
        readAhead();
    }

    bool prefetchHit() const { return c.address == c.prefetchAddress && (c.prefetchAddress & 1) == 0; }

    // The hit takes the word read ahead and reads the next one at pc.
    void takePrefetch() {
        c.dataIn = c.prefetchWord;
        c.prefetchAddress = pc();
        readAhead();
        c.budget -= c.costShort;
    }

    void readWord() {
        passBegins();
        if (prefetchHit())
            takePrefetch();
        else
            c.dataIn = wordAt(c.address);
    }

    void readByte() {
        passBegins();
        if (prefetchHit())
            takePrefetch();
        else
            c.dataIn = static_cast<uint16_t>((c.dataIn & 0177400) | byteAt(c.address));
    }

    void modifyReadWord() {
        passBegins();
        c.dataIn = wordAt(c.address);
    }

    void modifyReadByte() {
        passBegins();
        c.dataIn = static_cast<uint16_t>((c.dataIn & 0177400) | byteAt(c.address));
    }

    // Whether the store at a (the instruction's last access) may go to
    // memory: everything so far plain, a memory address that is not the ROM,
    // and a pc that a refill after the store may read ahead at. Every pass
    // after the store begins at this same pc.
    bool storeMayGo(uint16_t a) {
        passBegins();
        plain &= a < ioPageStart && pc() < ioPageStart && !(halt && a < romWriteLimit);
        return plain;
    }

    void invalidatePrefetch() {
        if ((c.address & 0177776) == c.prefetchAddress)
            c.prefetchAddress = static_cast<uint16_t>(c.prefetchAddress - 1);
    }

    // A USER store into a page with a plane mode merges into the old value.
    void storeWord(uint16_t a, uint16_t value, bool merge) {
        const uint32_t o = offset(a & 0177776);
        if (merge && !halt && planeModes[a >> 13] != 0)
            value =
                planeMerge(static_cast<uint16_t>(block[o] | (block[o + 1] << 8)), value, planeModes[a >> 13], false);
        block[o] = static_cast<uint8_t>(value);
        block[o + 1] = static_cast<uint8_t>(value >> 8);
    }

    void writeWord() {
        invalidatePrefetch();
        if (storeMayGo(c.address))
            storeWord(c.address, c.dataOut, true);
    }

    // The read-modify-write's word write-back stores without the merge.
    void writeBackWord() {
        invalidatePrefetch();
        if (storeMayGo(c.address))
            storeWord(c.address, c.dataIn, false);
    }

    // The byte write-back leaves the prefetch alone.
    void writeBackByte() {
        if (!storeMayGo(c.address))
            return;
        const uint16_t a = c.address;
        uint8_t value = static_cast<uint8_t>(c.dataIn);
        uint8_t& byte = block[offset(a)];
        if (!halt && planeModes[a >> 13] != 0)
            value = static_cast<uint8_t>(planeMerge(byte, value, planeModes[a >> 13], true));
        byte = value;
    }

    // --- The closing steps ---------------------------------------------------

    // The step loop's refill rule: an instruction that left pc away from the
    // word read ahead reads the word at pc before the next fetch.
    void close() {
        if (pc() != c.prefetchAddress)
            refill();
    }

    // The prefetch slot, then the refill step.
    void refill() {
        passBegins();
        readAhead();
        c.prefetchAddress = pc();
        c.budget -= c.costFetch;
    }

    void closeAfterWrite() {
        c.budget -= c.costCycle;
        close();
    }

    void closeAfterModify() {
        c.budget -= c.costMedium;
        close();
    }

    // --- The addressing chains (cpu/addressing.h) -----------------------------

    // Leaves the operand's address in `address`, with the register stepped
    // and the pointer and index words read and paid for.
    template <AccessKind K>
    void chain(unsigned mode, unsigned reg) {
        uint16_t* r = c.r;
        const uint16_t step = (isByteAccess(K) && reg < 6) ? 1 : 2;
        switch (mode) {
        case 1:
            c.address = r[reg];
            break;
        case 2:
            c.address = r[reg];
            r[reg] = static_cast<uint16_t>(r[reg] + step);
            break;
        case 3:
            c.address = r[reg];
            r[reg] = static_cast<uint16_t>(r[reg] + 2);
            pointer();
            break;
        case 4:
            r[reg] = static_cast<uint16_t>(r[reg] - step);
            c.address = r[reg];
            break;
        case 5:
            r[reg] = static_cast<uint16_t>(r[reg] - 2);
            c.address = r[reg];
            pointer();
            break;
        case 6:
            index(reg);
            break;
        default: // mode 7
            index(reg);
            pointer();
            break;
        }
    }

    void pointer() {
        readWord();
        c.budget -= c.costCycle;
        c.address = c.dataIn;
    }

    void index(unsigned reg) {
        c.address = pc();
        pc() = static_cast<uint16_t>(pc() + 2);
        c.indexBase = c.r[reg];
        readWord();
        c.budget -= c.costCycle;
        c.address = static_cast<uint16_t>(c.indexBase + c.dataIn);
    }
};

using Handler = void (*)(Run&);

unsigned destinationMode(const Cpu& c) { return (c.ir >> 3) & 7; }

// --- The instructions ---------------------------------------------------------

// What the fused path leaves to the step machine.
void stepMachineOnly(Run& run) { run.plain = false; }

template <UnaryOp Op, bool Byte>
void unary(Run& run) {
    using W = Width<Byte>;
    Cpu& c = run.c;
    const unsigned mode = destinationMode(c);
    const unsigned reg = c.ir & 7;
    if (mode == 0) {
        const uint16_t result = unaryResult<Op, Byte>(c.r[reg] & W::mask, c.psw);
        if constexpr (Op != UnaryOp::tst)
            c.r[reg] = mergeIntoRegister<Byte>(c.r[reg], result);
        run.close();
        return;
    }
    if constexpr (Op == UnaryOp::tst) {
        run.chain<Byte ? AccessKind::readByte : AccessKind::readWord>(mode, reg);
        Byte ? run.readByte() : run.readWord();
        c.budget -= c.costCycle;
        unaryResult<Op, Byte>(c.dataIn & W::mask, c.psw);
        run.close();
    } else if constexpr (Op == UnaryOp::clr && !Byte) {
        c.dataOut = unaryResult<Op, Byte>(0, c.psw);
        run.chain<AccessKind::writeWord>(mode, reg);
        run.writeWord();
        run.closeAfterWrite();
    } else {
        run.chain<Byte ? AccessKind::modifyByte : AccessKind::modifyWord>(mode, reg);
        Byte ? run.modifyReadByte() : run.modifyReadWord();
        c.budget -= c.costCycle;
        c.dataIn = unaryResult<Op, Byte>(c.dataIn & W::mask, c.psw);
        Byte ? run.writeBackByte() : run.writeBackWord();
        run.closeAfterModify();
    }
}

// The source operand is in latch (cpu/operations.h binaryDestination).
template <BinaryOp Op, bool Byte>
void binaryDestination(Run& run) {
    using W = Width<Byte>;
    Cpu& c = run.c;
    const unsigned mode = destinationMode(c);
    const unsigned reg = c.ir & 7;
    const uint32_t source = c.latch & W::mask;
    if (mode == 0) {
        if constexpr (Op == BinaryOp::mov) {
            binaryResult<Op, Byte>(source, 0, c.psw);
            c.r[reg] = Byte ? signExtendByte(source) : static_cast<uint16_t>(source);
        } else if constexpr (Op == BinaryOp::cmp || Op == BinaryOp::bit) {
            binaryResult<Op, Byte>(source, c.r[reg] & W::mask, c.psw);
        } else {
            c.r[reg] = mergeIntoRegister<Byte>(c.r[reg], binaryResult<Op, Byte>(source, c.r[reg] & W::mask, c.psw));
        }
        run.close();
        return;
    }
    if constexpr (Op == BinaryOp::mov && !Byte) {
        c.dataOut = binaryResult<Op, Byte>(source, 0, c.psw);
        run.chain<AccessKind::writeWord>(mode, reg);
        run.writeWord();
        run.closeAfterWrite();
    } else if constexpr (Op == BinaryOp::mov) {
        // A byte store is a read-modify-write of the destination byte.
        binaryResult<Op, Byte>(source, 0, c.psw);
        run.chain<AccessKind::modifyByte>(mode, reg);
        run.modifyReadByte();
        c.budget -= c.costCycle;
        c.dataIn = c.latch & 0377;
        run.writeBackByte();
        run.closeAfterModify();
    } else if constexpr (Op == BinaryOp::cmp || Op == BinaryOp::bit) {
        run.chain<Byte ? AccessKind::readByte : AccessKind::readWord>(mode, reg);
        Byte ? run.readByte() : run.readWord();
        c.budget -= c.costCycle;
        binaryResult<Op, Byte>(c.latch & W::mask, c.dataIn & W::mask, c.psw);
        run.close();
    } else {
        run.chain<Byte ? AccessKind::modifyByte : AccessKind::modifyWord>(mode, reg);
        Byte ? run.modifyReadByte() : run.modifyReadWord();
        c.budget -= c.costCycle;
        c.dataIn = binaryResult<Op, Byte>(c.latch & W::mask, c.dataIn & W::mask, c.psw);
        Byte ? run.writeBackByte() : run.writeBackWord();
        run.closeAfterModify();
    }
}

// A register source is read before the destination register is stepped.
template <BinaryOp Op, unsigned SourceMode, bool Byte>
void binary(Run& run) {
    Cpu& c = run.c;
    const unsigned reg = (c.ir >> 6) & 7;
    if constexpr (SourceMode == 0) {
        c.latch = c.r[reg];
    } else {
        run.chain<sourceAccess<Op, Byte>()>(SourceMode, reg);
        Byte ? run.readByte() : run.readWord();
        // mov with a memory destination pays a longer source step.
        c.budget -= (Op == BinaryOp::mov && !Byte && (c.ir & 070) != 0) ? c.costLong : c.costCycle;
        c.latch = c.dataIn;
    }
    binaryDestination<Op, Byte>(run);
}

void branch(Run& run) {
    Cpu& c = run.c;
    if (!branchTaken(c.ir, c.psw))
        return run.close();
    run.pc() = static_cast<uint16_t>(run.pc() + 2 * static_cast<int8_t>(c.ir & 0377));
    run.refill();
}

void sob(Run& run) {
    Cpu& c = run.c;
    uint16_t& counter = c.r[(c.ir >> 6) & 7];
    counter = static_cast<uint16_t>(counter - 1);
    if (counter == 0)
        return run.close();
    run.pc() = static_cast<uint16_t>(run.pc() - 2 * (c.ir & 077));
    run.refill();
}

void jmp(Run& run) {
    Cpu& c = run.c;
    const unsigned mode = destinationMode(c);
    if (mode == 0)
        return stepMachineOnly(run); // the trap through 004
    run.chain<AccessKind::jump>(mode, c.ir & 7);
    run.pc() = c.address;
    run.refill();
}

// The call chain, then jsr's push (cpu/execute.cpp jsrPush) and the refill.
void jsr(Run& run) {
    Cpu& c = run.c;
    const unsigned mode = destinationMode(c);
    if (mode == 0)
        return stepMachineOnly(run);
    run.chain<AccessKind::call>(mode, c.ir & 7);
    const uint16_t target = c.address;
    uint16_t& link = c.r[(c.ir >> 6) & 7];
    c.sp() = static_cast<uint16_t>(c.sp() - 2);
    c.address = c.sp();
    c.dataOut = link;
    link = run.pc();
    run.pc() = target;
    run.writeWord();
    c.budget -= c.costCycle;
    run.refill();
}

void rts(Run& run) {
    Cpu& c = run.c;
    const unsigned reg = c.ir & 7;
    run.pc() = c.r[reg];
    c.address = c.sp();
    c.sp() = static_cast<uint16_t>(c.sp() + 2);
    run.readWord();
    c.budget -= c.costCycle;
    c.r[reg] = c.dataIn;
    run.refill();
}

// 000200-000277: rts, unrealized codes, the flag codes.
void returnOrCondition(Run& run) {
    Cpu& c = run.c;
    const unsigned low = c.ir & 077;
    if (low < 010)
        return rts(run);
    if (low < 040)
        return stepMachineOnly(run);
    const uint16_t flags = c.ir & 017;
    c.psw = static_cast<uint16_t>((c.ir & 020) ? (c.psw | flags) : (c.psw & ~flags));
    run.close();
}

void sxt(Run& run) {
    Cpu& c = run.c;
    const bool negative = (c.psw & pswN) != 0;
    const uint16_t value = negative ? 0177777 : 0;
    c.psw = static_cast<uint16_t>((c.psw & ~(pswZ | pswV)) | (negative ? 0 : pswZ));
    const unsigned mode = destinationMode(c);
    if (mode == 0) {
        c.r[c.ir & 7] = value;
        return run.close();
    }
    c.dataOut = value;
    run.chain<AccessKind::writeWord>(mode, c.ir & 7);
    run.writeWord();
    run.closeAfterWrite();
}

void mfps(Run& run) {
    Cpu& c = run.c;
    const uint16_t status = c.psw & 0377;
    setNzv(c.psw, byteFlags[status]);
    const unsigned mode = destinationMode(c);
    if (mode == 0) {
        c.r[c.ir & 7] = signExtendByte(status);
        return run.close();
    }
    c.latch = status;
    run.chain<AccessKind::modifyByte>(mode, c.ir & 7);
    run.modifyReadByte();
    c.budget -= c.costCycle;
    c.dataIn = c.latch & 0377;
    run.writeBackByte();
    run.closeAfterModify();
}

// mul, div, ash and ashc: the core's own arithmetic on a register or a
// memory word.
template <void (Cpu::*Arithmetic)(uint16_t)>
void extended(Run& run) {
    Cpu& c = run.c;
    const unsigned mode = destinationMode(c);
    if (mode == 0) {
        (c.*Arithmetic)(c.r[c.ir & 7]);
        return run.close();
    }
    run.chain<AccessKind::readWord>(mode, c.ir & 7);
    run.readWord();
    c.budget -= c.costCycle;
    (c.*Arithmetic)(c.dataIn);
    run.close();
}

void xorOp(Run& run) {
    Cpu& c = run.c;
    const unsigned mode = destinationMode(c);
    const uint16_t source = c.r[(c.ir >> 6) & 7];
    if (mode == 0) {
        uint16_t& destination = c.r[c.ir & 7];
        destination = static_cast<uint16_t>(destination ^ source);
        setNzv(c.psw, nzFlags<false>(destination));
        return run.close();
    }
    c.latch = source;
    run.chain<AccessKind::modifyWord>(mode, c.ir & 7);
    run.modifyReadWord();
    c.budget -= c.costCycle;
    c.dataIn = static_cast<uint16_t>(c.dataIn ^ c.latch);
    setNzv(c.psw, nzFlags<false>(c.dataIn));
    run.writeBackWord();
    run.closeAfterModify();
}

// --- The table, on bits 6-15 of ir ----------------------------------------------
// The core's decode map (cpu/decode.cpp) goes by the high byte and then by
// the sub-operation in bits 6-7; here both are one table of 1024 entries,
// so that every instruction is one jump from its handler.

using HandlerTable = std::array<Handler, 1024>;

// The four entries of a high byte.
constexpr void bind(HandlerTable& table, unsigned first, unsigned last, Handler handler) {
    for (unsigned high = first; high <= last; ++high)
        for (unsigned sub = 0; sub < 4; ++sub)
            table[high << 2 | sub] = handler;
}

constexpr void bindSubOperations(HandlerTable& table, unsigned high, std::array<Handler, 4> handlers) {
    for (unsigned sub = 0; sub < 4; ++sub)
        table[high << 2 | sub] = handlers[sub];
}

// Eight source modes, each over two high bytes (bit 8 is the top bit of the
// source register).
template <BinaryOp Op, bool Byte, unsigned... Modes>
constexpr void bindBinary(HandlerTable& table, unsigned base, std::integer_sequence<unsigned, Modes...>) {
    (bind(table, base | Modes << 1, base | Modes << 1 | 1, &binary<Op, Modes, Byte>), ...);
}

template <BinaryOp Op, bool Byte>
constexpr void bindBinary(HandlerTable& table, unsigned base) {
    bindBinary<Op, Byte>(table, base, std::make_integer_sequence<unsigned, 8>{});
}

template <bool Byte>
constexpr void bindUnary(HandlerTable& table, unsigned base) {
    using U = UnaryOp;
    bindSubOperations(table, base | 012,
                      {&unary<U::clr, Byte>, &unary<U::com, Byte>, &unary<U::inc, Byte>, &unary<U::dec, Byte>});
    bindSubOperations(table, base | 013,
                      {&unary<U::neg, Byte>, &unary<U::adc, Byte>, &unary<U::sbc, Byte>, &unary<U::tst, Byte>});
    bindSubOperations(table, base | 014,
                      {&unary<U::ror, Byte>, &unary<U::rol, Byte>, &unary<U::asr, Byte>, &unary<U::asl, Byte>});
}

constexpr HandlerTable buildHandlerTable() {
    HandlerTable table{};
    bind(table, 0000, 0377, &stepMachineOnly);
    bindSubOperations(table, 0000, {&stepMachineOnly, &jmp, &returnOrCondition, &unary<UnaryOp::swab, false>});
    bind(table, 0001, 0007, &branch);
    bind(table, 0010, 0011, &jsr);
    bindUnary<false>(table, 0000);
    bindSubOperations(table, 0015, {&stepMachineOnly, &stepMachineOnly, &stepMachineOnly, &sxt});
    bindBinary<BinaryOp::mov, false>(table, 0020);
    bindBinary<BinaryOp::cmp, false>(table, 0040);
    bindBinary<BinaryOp::bit, false>(table, 0060);
    bindBinary<BinaryOp::bic, false>(table, 0100);
    bindBinary<BinaryOp::bis, false>(table, 0120);
    bindBinary<BinaryOp::add, false>(table, 0140);
    bind(table, 0160, 0161, &extended<&Cpu::multiply>);
    bind(table, 0162, 0163, &extended<&Cpu::divide>);
    bind(table, 0164, 0165, &extended<&Cpu::shiftArithmetic>);
    bind(table, 0166, 0167, &extended<&Cpu::shiftArithmeticCombined>);
    bind(table, 0170, 0171, &xorOp);
    bind(table, 0176, 0177, &sob);
    bind(table, 0200, 0207, &branch);
    bindUnary<true>(table, 0200);
    bindSubOperations(table, 0215, {&stepMachineOnly, &stepMachineOnly, &stepMachineOnly, &mfps});
    bindBinary<BinaryOp::mov, true>(table, 0220);
    bindBinary<BinaryOp::cmp, true>(table, 0240);
    bindBinary<BinaryOp::bit, true>(table, 0260);
    bindBinary<BinaryOp::bic, true>(table, 0300);
    bindBinary<BinaryOp::bis, true>(table, 0320);
    bindBinary<BinaryOp::sub, false>(table, 0340);
    return table;
}

constexpr HandlerTable handlerTable = buildHandlerTable();

} // namespace

// One Run serves the whole batch: the mode, and with it the page table,
// and the page registers change only in instructions the step machine runs.
bool runFusedInstructions(Machine& m) {
    Cpu& c = m.cpu;
    const Attention& attention = m.attention;
    const bool single = (attention.word & (attentionInterrupt | attentionTrace | attentionMonitor)) != 0;
    Run run(m);
    uint64_t count = 0;
    for (;;) {
        const Kept kept = keep(c);
        run.plain = true;
        run.fetch();
        c.budget -= c.costFetch; // decode
        handlerTable[c.ir >> 6](run);
        if (!run.plain) [[unlikely]] {
            putBack(c, kept);
            break;
        }
        ++count;
        // The boundaries that need the step loop's checks end the batch.
        if (single || c.budget < 0 || c.pc() == clearWordPc || c.prefetchWord == 0 || c.pc() == attention.monitorStopPc)
            break;
    }
    m.fused.fusedInstructions += count;
    return count != 0;
}

} // namespace korvalith
