// The fused path's instructions: each one is the whole chain of its steps
// (cpu/decode.cpp, cpu/addressing.h, cpu/operations.h, cpu/execute.cpp)
// and of the slots they issue (bus/memory_map.cpp), written out in the
// order the step loop would run them, with the same charges.
//
// It lives in the machine, not in the processor core, because it is the
// core's steps and this machine's slots at once: it reads the memory block
// through the page tables and knows which addresses are plain memory. The
// core stays free of the machine; the path uses only the core's public
// state, its arithmetic (cpu/alu.h, cpu/extended_arithmetic.h) and its
// branch table.
//
// The handlers are run in two ways: by the untranslated batch (`runBatch`),
// which fetches and decodes each instruction, and as threaded code from the
// translated blocks (`runTranslatedBatch`), where each instruction's threaded
// form (`threaded`, `threadedSplit`) runs its handler inlined and jumps to
// the next one's. A block is made by running its instructions the first way
// and keeping what they were (`translateBlock`).
//
// A batch works on a copy of the processor's fields (`State`), taken at its
// start and written back at its end, so that an instruction's work stays in
// one small record the batch owns; pc, the word read ahead and
// prefetchAddress go from the batch to each handler and back in host
// registers (see `Outcome`). A handler keeps the fields it may change
// (`Undo`); an access that is not plain memory clears the try's `plain`
// instead of leaving the chain at once: a read then gives 0, the chain runs
// on, and the handler puts the kept fields back. The store, which is the
// last access of every chain that has one, is made only while `plain`
// holds, and all a chain does after it (the closing charge and the refill
// at a pc known to be plain) can no longer clear it: memory is never
// touched by a try that is put back.
//
// A register of the I/O page is read and written through the slots'
// handlers when its reach is no further than its record (bus/io_page.h): a
// read that changes nothing is made at once, a store goes to its handler
// where a store to memory would go, and a read that changes its record (a
// buffer's index, say) is deferred: the try runs on with 0 and is put back,
// and when every other access was plain and no address or pc came from data
// after the deferred read, it runs again at once with the reads made
// (`withReads`), which then cannot keep it from finishing.
//
// The program counter is checked once per instruction instead of at every
// pass: an instruction that starts at a pc inside `plainCodeWindow` can
// begin its passes and read ahead only at pc - 2 to pc + 6 (the fetch, the
// index and immediate words, -(pc) in both operands) until it jumps, and
// all of those are plain memory and none is 0210. A jump's refill checks
// its new pc itself. The window holds even pcs only: an odd pc misses the
// prefetch at its own immediate word, which checked tries rely on (an odd
// pc comes only from a jump, and is left to the step machine).
#include "machine/fast_path.h"

#include <array>
#include <bit>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "cpu/addressing.h"
#include "cpu/alu.h"
#include "cpu/branch_conditions.h"
#include "cpu/costs.h"
#include "cpu/cpu_fields.h"
#include "cpu/extended_arithmetic.h"
#include "cpu/instruction_forms.h"
#include "cpu/prefetch_rules.h"
#include "machine/machine.h"
#include "machine/native_code.h"
#include "machine/translated_code.h"

namespace korvalith {

namespace {

// The processor's fields, as the batch's own record. The fused path changes
// neither savedPc, savedPsw nor haltVectorBase (only the HALT-mode
// instructions it leaves to the step machine touch them), and keeps the
// budget in host registers. Within a batch, prefetchWord and prefetchAddress
// are the handlers' and the batch's (see `Outcome`): the record holds them
// at the batch's start and end.
struct State {
    uint16_t r[8];
    uint16_t psw;
    uint16_t ir;
    uint16_t prefetchWord;
    uint16_t prefetchAddress;
    uint16_t address;
    uint16_t dataIn;
    uint16_t dataOut;
    uint16_t latch;
    uint16_t savedPc;
    uint16_t savedPsw;
    uint16_t indexBase;
    int32_t budget; // the batch's own is in host registers (see `Cursor`)
    uint16_t haltVectorBase;

    uint16_t& pc() { return r[7]; }
    uint16_t& sp() { return r[6]; }
};

// The processor's fields (cpu/cpu_fields.h), from its record to the
// batch's or back.
template <class To, class From>
void copyFields(To& to, const From& from) {
    int32_t values[32];
    unsigned n = 0;
    visitCpuFields(from, [&](const char*, const auto& field) { values[n++] = field; });
    n = 0;
    visitCpuFields(to, [&](const char*, auto& field) {
        field = static_cast<std::remove_reference_t<decltype(field)>>(values[n++]);
    });
}

State stateOf(const Cpu& c) {
    State s;
    copyFields(s, c);
    return s;
}

// The pcs an instruction may start at (see the file's head): far enough
// above 0210 and below the I/O page that pc - 2 to pc + 6 stay clear of both.
constexpr uint16_t lowestWindowPc = clearWordPc + 4;
constexpr uint16_t highestWindowPc = ioPageStart - 010;

// Rotated right by one, the even pcs of the window are its first half and
// every odd pc lies above, as does every pc below the window (its difference
// wraps): one compare.
bool inPlainCodeWindow(uint32_t pc) {
    return std::rotr(pc - lowestWindowPc, 1) <= (highestWindowPc - lowestWindowPc) / 2;
}

// A pass that begins with pc here and reads ahead at it is plain: the step
// loop clears a word when a pass begins at 0210, and above 0160000 the
// read-ahead warns.
bool passPlainAt(uint16_t pc) { return pc != clearWordPc && pc < ioPageStart; }

// What the batch shares with its instructions: the processor's fields, the
// memory as the current mode maps it (the mode and the page registers change
// only in instructions the step machine runs), the charges.
// The plane modes HALT mode stores with: none.
constexpr uint8_t noPlaneModes[8] = {};

struct Batch {
    explicit Batch(Machine& m)
        : s(stateOf(m.cpu)), planeModes(m.cpu.inHaltMode() ? noPlaneModes : m.map.planeModes),
          lowestStore(m.cpu.inHaltMode() ? romWriteLimit : 0), board(m), io(*m.io) {
        const uintptr_t block = reinterpret_cast<uintptr_t>(m.memory.get());
        memoryBase = block;
        userPages = m.map.userPages;
        codeLines = m.translated.codeLines.data();
        blocks = m.translated.blocks.data();
        code = &m.translated;
        const PagePointer* pages = modePageTable(m.map, m.cpu.inHaltMode());
        for (unsigned page = 0; page < 8; ++page) {
            pageBase[page] = block + static_cast<uintptr_t>(static_cast<intptr_t>(pages[page]));
            planePages |= planeModes[page] != 0 ? 1u << page : 0;
        }
        storeSpan = static_cast<uint16_t>(ioPageStart - lowestStore);
    }

    State s;
    // The host address of each page's bus address 0: the block's address
    // plus the page's entry, as an integer, since only the sum with an
    // address of the page need lie inside the block.
    uintptr_t pageBase[8];
    const uint8_t* planeModes;    // by page, for the stores of this mode
    const PagePointer* userPages; // urd and uwr go through USER mode's map in either mode
    uint16_t lowestStore;         // the end of the ROM in HALT mode, else 0
    // What native code (machine/native_code.h) reads instead: the plain
    // stores from lowestStore up, the pages with a plane mode.
    uint16_t storeSpan;
    uint32_t planePages = 0;
    uint32_t flagMask = nativeFlagMask;
    // The I/O page's registers whose handlers reach no further than their
    // own record (bus/io_page.h). A read that changes its record is made
    // only in a try that is sure to finish: the try meets it first without
    // it (`deferred` in Run), and when nothing else kept it from finishing
    // it runs again at once with those reads made (`liveReads`).
    Board& board;
    const IoPage& io;
    bool liveReads = false;
    bool readsAgain = false; // the try just put back may run again with its reads made
    uint64_t registerAccesses = 0;
    // A start has switched the mode: the map, the plane modes and the
    // boundary checks are another mode's from the next boundary on.
    bool modeSwitched = false;
    // The costs are the PK-11/16's (the attention word keeps a machine with
    // any other table on the step machine), so that charges fold.
    static constexpr int32_t costShort = pk11Costs.costShort;
    static constexpr int32_t costMedium = pk11Costs.costMedium;
    static constexpr int32_t costFetch = pk11Costs.costFetch;
    static constexpr int32_t costCycle = pk11Costs.costCycle;
    static constexpr int32_t costLong = pk11Costs.costLong;
    // The translated code's marks (machine/translated_code.h): a fused store
    // into a marked line sets codeStored.
    uintptr_t memoryBase;
    const uint8_t* codeLines;
    bool codeStored = false;
    // The bytes those stores reached since codeStored was last clear, two
    // from each store's address (a word's, or a byte and its neighbour).
    const uint8_t* codeStoreLow = nullptr;
    const uint8_t* codeStoreHigh = nullptr;
    // The threaded code's: the cache's blocks, this batch's number, the
    // instructions run by blocks, the block that ended without a chain.
    TranslatedBlock* blocks;
    TranslatedCode* code;
    uint64_t serial = 0;
    uint64_t count = 0;
    TranslatedBlock* ended = nullptr;
    unsigned chainsLeft = 0; // the blocks a run may still chain on to (see `threadedChains`)

    void noteStore(const uint8_t* host) {
        if (codeLines[(reinterpret_cast<uintptr_t>(host) - memoryBase) >> codeLineShift] != 0) [[unlikely]]
            storedIntoCodeLine(host);
    }
    [[gnu::noinline]] void storedIntoCodeLine(const uint8_t* host) {
        codeStoreLow = codeStored ? std::min(codeStoreLow, host) : host;
        codeStoreHigh = codeStored ? std::max(codeStoreHigh, host + 2) : host + 2;
        codeStored = true;
    }

    // Bus address a through the page table; below 0160000 it is memory, and
    // above it the byte still lies inside the block (page 7's entry).
    uint8_t* at(uint32_t a) const { return reinterpret_cast<uint8_t*>(pageBase[a >> 13] + a); }

    uint16_t loadWord(uint16_t a) const { return blockWord(at(a & 0177776)); }

    // A word of USER memory (a below 0160000) whatever the mode.
    uint8_t* userWord(uint16_t a) const {
        return reinterpret_cast<uint8_t*>(memoryBase + static_cast<uintptr_t>(pageTableOffset(userPages, a & 0177776)));
    }

    // A store to memory, not to the I/O page nor to the ROM, in one compare.
    bool plainStore(uint16_t a) const {
        return static_cast<uint16_t>(a - lowestStore) < static_cast<uint16_t>(ioPageStart - lowestStore);
    }
};

// An instruction's result: its charge (the fetch's decode charge apart),
// never above 0, or `notPlain` when the step machine is to run it; and the
// word read ahead and pc when it finished. Within a batch both are passed
// from the batch to each handler and back in host registers: the next
// instruction is fetched and decoded from them, so a round trip through
// memory would delay every instruction. The record's pc is kept equal to
// the handler's (registers are also read and written by number); its word
// read ahead is written when the batch ends.
struct Outcome {
    int64_t charge; // in one host register, the other two in a second
    uint32_t ahead;
    uint32_t pc;
};
constexpr int32_t notPlain = 1;

// A try put back: the boundary before the fetch, with the instruction as the
// word read ahead at its own address.
constexpr Outcome notPlainOutcome(uint16_t ir, uint16_t pc) { return {notPlain, ir, pc}; }

// The instruction, and the word read ahead and pc after its fetch.
using Handler = Outcome (*)(Batch&, uint16_t ir, uint16_t ahead, uint16_t pc);

// What a try may change besides the fetch's fields (which the batch puts
// back itself), by groups. The only registers any handler changes are those
// its code names (bits 0-2, bits 6-8 and the odd one of that pair, for mul,
// div, ash and ashc) and sp; each handler names the groups it may change.
enum Changes : unsigned {
    changesLow = 1,     // r[ir & 7]
    changesHigh = 2,    // r[(ir >> 6) & 7]
    changesPair = 4,    // r[((ir >> 6) & 7) | 1]
    changesSp = 010,    // r[6]
    changesPsw = 020,   // the condition codes
    changesLatch = 040, // latch
    changesBus = 0100,  // address, dataIn, dataOut, indexBase
    changesOperand = changesLow | changesPsw | changesBus,
};

// The groups' values when the handler starts. Each is the value before the
// try, so putting them back in any order gives the fields as they were,
// even when two groups name the same register. Groups a handler does not
// name are neither read nor written.
template <unsigned C>
struct Undo {
    Undo(const State& s, uint16_t ir)
        : low(ir & 7), high((ir >> 6) & 7), lowValue(C & changesLow ? s.r[low] : 0),
          highValue(C & changesHigh ? s.r[high] : 0), pairValue(C & changesPair ? s.r[high | 1] : 0),
          spValue(C & changesSp ? s.r[6] : 0), psw(C & changesPsw ? s.psw : 0), latch(C & changesLatch ? s.latch : 0),
          address(C & changesBus ? s.address : 0), dataIn(C & changesBus ? s.dataIn : 0),
          dataOut(C & changesBus ? s.dataOut : 0), indexBase(C & changesBus ? s.indexBase : 0) {}

    void putBack(State& s) const {
        if constexpr ((C & changesLow) != 0)
            s.r[low] = lowValue;
        if constexpr ((C & changesHigh) != 0)
            s.r[high] = highValue;
        if constexpr ((C & changesPair) != 0)
            s.r[high | 1] = pairValue;
        if constexpr ((C & changesSp) != 0)
            s.r[6] = spValue;
        if constexpr ((C & changesPsw) != 0)
            s.psw = psw;
        if constexpr ((C & changesLatch) != 0)
            s.latch = latch;
        if constexpr ((C & changesBus) != 0) {
            s.address = address;
            s.dataIn = dataIn;
            s.dataOut = dataOut;
            s.indexBase = indexBase;
        }
    }

    unsigned low;
    unsigned high;
    uint16_t lowValue;
    uint16_t highValue;
    uint16_t pairValue;
    uint16_t spValue;
    uint16_t psw;
    uint16_t latch;
    uint16_t address;
    uint16_t dataIn;
    uint16_t dataOut;
    uint16_t indexBase;
};

// One instruction's try, for a handler that may change the groups C. The
// charge, the plainness and what to put back are locals of the handler, so
// they stay in host registers; a try that cannot finish leaves the fields
// as the handler found them.
//
// A `Checked` try is one whose every access the handler has shown to be
// plain memory before it changed anything (see `checkedOperand`): it cannot
// fail, so it keeps nothing to put back and its plainness tests fold away.
template <unsigned C, bool Checked = false>
class Run {
public:
    Run(Batch& batch, uint16_t ir, uint16_t ahead, uint16_t pc)
        : b(batch), s(batch.s), ir(ir), startPc(static_cast<uint16_t>(pc - 2)), ahead(ahead), pc(pc),
          prefetchAddress(pc), undo(batch.s, ir) {}

    Batch& b;
    State& s;
    const uint16_t ir;      // the instruction run: ir itself is set when it finishes
    const uint16_t startPc; // its address
    uint16_t ahead;         // prefetchWord (see `Outcome`)
    uint16_t pc;            // r[7] (see `Outcome`): set through setRegister and setPc
    // After the fetch it is pc; the refill rule makes it pc again at the
    // end, so the record's copy is written only when the batch ends.
    uint16_t prefetchAddress;
    const Undo<Checked ? 0 : C> undo;
    int32_t charge = 0;
    bool plain = true;
    // A register read that changes its record was met and not made (its
    // value taken as 0); `spoiled` when an address or pc was taken from data
    // after it, which the read's real value could change.
    bool deferred = false;
    bool spoiled = false;

    // A finished try sets ir; one put back hands the batch its fetch back,
    // and tells it whether the try would finish with its deferred reads made:
    // every access after them was at an address the reads cannot change, and
    // was plain.
    Outcome outcome() const {
        if constexpr (!Checked) {
            if (!plain || deferred) [[unlikely]] {
                undo.putBack(s);
                b.readsAgain = plain && !spoiled;
                return notPlainOutcome(ir, startPc);
            }
        }
        s.ir = ir;
        return {charge, ahead, pc};
    }
    void stepMachineOnly() { plain = false; }

    // A pc or an address taken from an operand's value.
    void fromData() {
        if constexpr (!Checked)
            spoiled |= deferred;
    }

    void setPc(uint16_t value) {
        s.r[7] = value;
        pc = value;
    }

    // A result into a register; into pc, it is data.
    void setRegister(unsigned n, uint16_t value) {
        s.r[n] = value;
        if (n == 7) {
            fromData();
            pc = value;
        }
    }

    // The step of a register by the chain's first link.
    void stepRegister(unsigned n, uint16_t value) {
        s.r[n] = value;
        if (n == 7)
            pc = value;
    }

    // A checked try's every access is plain memory.
    uint16_t wordAt(uint16_t a) {
        if (!Checked && a >= ioPageStart) [[unlikely]]
            return registerValue(a);
        return b.loadWord(a);
    }

    uint8_t byteAt(uint16_t a) {
        if (!Checked && a >= ioPageStart) [[unlikely]]
            return static_cast<uint8_t>(registerValue(a));
        return *b.at(a);
    }

    // A read of the I/O page (the word handlers see bit 0 of the address as
    // the bus had it), as its slot reads it, when the register's handler
    // reaches no further than its record; the HI page is the step machine's.
    uint16_t registerValue(uint16_t a) {
        const unsigned i = ioPageIndex(a);
        const IoReach reach = a < hiPageStart ? b.io.readReach[i] : IoReach::board;
        if (reach == IoReach::none || (reach == IoReach::record && b.liveReads)) {
            ++b.registerAccesses;
            return b.io.read[i](b.board, a).value;
        }
        if (reach == IoReach::record)
            deferred = true;
        else
            plain = false;
        return 0;
    }

    // Whether a store to the I/O page goes to a handler that reaches no
    // further than its record.
    bool registerStores(uint16_t a, const IoReach* reaches) const {
        return a >= ioPageStart && a < hiPageStart && reaches[ioPageIndex(a)] != IoReach::board;
    }

    // Within the instruction's code window: plain without a test.
    void readAhead() { ahead = b.loadWord(pc); }

    // --- The slots ---------------------------------------------------------

    // The rules of the word read ahead are cpu/prefetch_rules.h.
    bool prefetchHit() const { return korvalith::prefetchHit(s.address, prefetchAddress); }

    void takePrefetch() {
        korvalith::takePrefetch(s.dataIn, ahead, prefetchAddress, pc, charge, b.costShort, [&] { readAhead(); });
    }

    void readWord() {
        if (prefetchHit())
            takePrefetch();
        else
            s.dataIn = wordAt(s.address);
    }

    void readByte() {
        if (prefetchHit())
            takePrefetch();
        else
            s.dataIn = static_cast<uint16_t>((s.dataIn & 0177400) | byteAt(s.address));
    }

    void modifyReadWord() { s.dataIn = wordAt(s.address); }

    void modifyReadByte() { s.dataIn = static_cast<uint16_t>((s.dataIn & 0177400) | byteAt(s.address)); }

    // Whether the store at a (the instruction's last access) may go to
    // memory: everything so far plain, a memory address that is not the ROM.
    // A store to a register goes to its handler instead (`registerStores`).
    bool storeMayGo(uint16_t a) {
        if constexpr (Checked)
            return true;
        plain &= b.plainStore(a);
        return plain && !deferred;
    }

    // A store that is not to plain memory: to a register whose handler may
    // take it, when the try is sure to finish.
    template <class Store>
    void storeToRegister(uint16_t a, const IoReach* reaches, Store store) {
        if constexpr (!Checked) {
            if (!registerStores(a, reaches)) {
                plain = false;
                return;
            }
            if (plain && !deferred) {
                ++b.registerAccesses;
                store(ioPageIndex(a));
            }
        }
    }

    void invalidatePrefetch() { prefetchAddress = prefetchAfterWordStore(s.address, prefetchAddress); }

    // A USER store into a page with a plane mode merges into the old value.
    void storeWord(uint16_t a, uint16_t value, bool merge) {
        uint8_t* word = b.at(a & 0177776);
        if (merge && b.planeModes[a >> 13] != 0)
            value = planeMerge(blockWord(word), value, b.planeModes[a >> 13], false);
        putBlockWord(word, value);
        b.noteStore(word);
    }

    // A word store, to memory or to a register's word handler.
    void storeWordAt(uint16_t a, uint16_t value, bool merge) {
        if (Checked || b.plainStore(a)) [[likely]] {
            if (storeMayGo(a))
                storeWord(a, value, merge);
            return;
        }
        storeToRegister(a, b.io.writeWordReach, [&](unsigned i) { b.io.writeWord[i](b.board, a, value); });
    }

    void writeWord() {
        invalidatePrefetch();
        storeWordAt(s.address, s.dataOut, true);
    }

    // The read-modify-write's word write-back stores without the merge.
    void writeBackWord() {
        invalidatePrefetch();
        storeWordAt(s.address, s.dataIn, false);
    }

    // The byte write-back leaves the prefetch alone.
    void writeBackByte() {
        if (!Checked && !b.plainStore(s.address)) [[unlikely]] {
            const uint16_t a = s.address;
            const uint8_t value = static_cast<uint8_t>(s.dataIn);
            storeToRegister(a, b.io.writeByteReach, [&](unsigned i) { b.io.writeByte[i](b.board, a, value); });
            return;
        }
        if (!storeMayGo(s.address))
            return;
        const uint16_t a = s.address;
        uint8_t value = static_cast<uint8_t>(s.dataIn);
        uint8_t& byte = *b.at(a);
        if (b.planeModes[a >> 13] != 0)
            value = static_cast<uint8_t>(planeMerge(byte, value, b.planeModes[a >> 13], true));
        byte = value;
        b.noteStore(&byte);
    }

    // --- The closing steps ---------------------------------------------------

    // The step loop's refill rule: an instruction that left pc away from the
    // word read ahead reads the word at pc before the next fetch. A register
    // destination may have set pc anywhere; after a store pc is still in the
    // instruction's window, where the test always holds.
    void close() {
        if (pc != prefetchAddress)
            refill();
    }

    // For a chain that stored nothing. A checked try writes pc only by
    // reading an immediate word, which reads ahead at the new pc, so pc is
    // still the address read ahead: the refill rule has nothing to do.
    void closeWithoutStore() {
        if constexpr (Checked)
            assert(pc == prefetchAddress);
        else
            close();
    }

    // The prefetch slot, then the refill step, in a pass that begins at pc.
    void refill() {
        plain &= passPlainAt(pc);
        refillAtPlainPc();
    }

    void refillAtPlainPc() {
        readAhead();
        prefetchAddress = pc;
        charge -= b.costFetch;
    }

    void closeAfterWrite() {
        charge -= b.costCycle;
        close();
    }

    void closeAfterModify() {
        charge -= b.costMedium;
        close();
    }

    // --- The addressing chains (cpu/addressing.h) -----------------------------

    // The registers as the chains' first link sees them (cpu/addressing.h).
    struct Registers {
        Run& run;
        uint16_t get(unsigned n) const { return run.s.r[n]; } // r[7] is kept equal to pc
        void set(unsigned n, uint16_t value) { run.stepRegister(n, value); }
        uint16_t pc() const { return run.pc; }
        void setPc(uint16_t value) { run.setPc(value); }
    };

    // Leaves the operand's address in `address`, with the register stepped
    // and the index and pointer words read and paid for.
    template <AccessKind K, unsigned Mode>
    void chain(unsigned reg) {
        Registers regs{*this};
        s.address = firstLink<Mode>(regs, reg, autoStep<K>(reg), s.indexBase);
        if constexpr (indexedMode(Mode)) {
            readWord();
            charge -= b.costCycle;
            s.address = indexedAddress(s.indexBase, s.dataIn);
        }
        if constexpr (deferredMode(Mode)) {
            readWord();
            charge -= b.costCycle;
            fromData();
            s.address = s.dataIn;
        }
    }
};

// --- The instructions ---------------------------------------------------------
// Each handler is one instruction form with its destination mode fixed, so
// that its whole chain is straight code.

// What the fused path leaves to the step machine: nothing changed.
Outcome stepMachineOnly(Batch&, uint16_t ir, uint16_t, uint16_t pc) {
    return notPlainOutcome(ir, static_cast<uint16_t>(pc - 2));
}

// --- Tries that cannot fail -----------------------------------------------------
// Most instructions have their memory operands found in a register or in
// the code: whether they are plain memory can be told before the chain
// starts, and then the try needs nothing to put back. The checks are on the
// safe side: what they refuse is tried the long way, which finds out at
// each access.

// Whether an operand takes a word of the code (an index, an immediate or an
// absolute address).
constexpr bool takesWord(unsigned mode, unsigned reg) { return mode >= 6 || (reg == 7 && (mode == 2 || mode == 3)); }

// The operand of mode Mode on register reg, whose word of the code (if it
// takes one) is `word`, at bus address `at`: none for mode 0 (but pc, whose
// write refills); the address in the register itself, or just below it, for
// modes 1, 2 and 4 (not on pc); the absolute address for mode 3 on pc; the
// index added to the register, or to pc past the word, for mode 6. The
// chains read the code's words as prefetch hits, which see `word`. Any
// other operand is not checked.
template <AccessKind K, unsigned Mode>
bool checkedOperand(const Batch& b, unsigned reg, uint16_t word, uint16_t at) {
    uint16_t a = 0;
    if constexpr (Mode == 0) {
        return reg != 7;
    } else if constexpr (Mode == 1 || Mode == 2 || Mode == 4) {
        if (reg == 7)
            return false;
        a = Mode == 4 ? static_cast<uint16_t>(b.s.r[reg] - autoStep<K>(reg)) : b.s.r[reg];
    } else if constexpr (Mode == 3) {
        if (reg != 7)
            return false;
        a = word;
    } else if constexpr (Mode == 6) {
        a = static_cast<uint16_t>((reg == 7 ? at + 2 : b.s.r[reg]) + word);
    } else {
        return false;
    }
    return storesTo(K) ? b.plainStore(a) : a < ioPageStart;
}

// A tried form that may meet a register read that changes its record: put
// back with every other access plain, it runs again at once with those reads
// made, which cannot keep it from finishing.
template <Handler H>
Outcome withReads(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    const Outcome outcome = H(b, ir, ahead, pc);
    if (outcome.charge != notPlain || !b.readsAgain) [[likely]]
        return outcome;
    b.readsAgain = false;
    b.liveReads = true;
    const Outcome again = H(b, ir, ahead, pc);
    b.liveReads = false;
    assert(again.charge != notPlain);
    return again;
}

// The tried form of a handler, apart: the checked form, which most
// instructions take, is then the handler itself, with none of the tried
// form's kept fields to hold in host registers.
template <auto Form>
[[gnu::flatten, gnu::noinline]] Outcome tried(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    return Form(b, ir, ahead, pc);
}

// A handler in its two forms: `sure` when `checked` holds, else `tried`.
// `stores` tells whether either may store to memory.
template <class F>
[[gnu::flatten]] Outcome split(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    if (F::checked(b, ir, ahead, pc))
        return F::sure(b, ir, ahead, pc);
    return tried<F::tried>(b, ir, ahead, pc);
}

// An operand that reads no memory outside the instruction's code window and
// writes no register: a register or an immediate word.
template <unsigned Mode>
bool windowOperand(unsigned reg) {
    return Mode == 0 || (Mode == 2 && reg == 7);
}

// The access kinds of the operands are the instruction list's.
template <UnaryOp Op, bool Byte>
constexpr AccessKind unaryAccess = formFor(operationOf(Op), Byte).ddAccess;

template <BinaryOp Op, bool Byte>
constexpr AccessKind sourceAccess = formFor(operationOf(Op), Byte).ssAccess;

template <BinaryOp Op, bool Byte>
constexpr AccessKind destinationAccess = formFor(operationOf(Op), Byte).ddAccess;

template <Operation Op>
constexpr AccessKind operandAccess = formFor(Op, false).ddAccess;

template <UnaryOp Op, bool Byte, unsigned Mode, bool Checked>
Outcome unaryForm(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    using W = Width<Byte>;
    Run<Mode == 0 ? changesLow | changesPsw : changesOperand, Checked> run(b, ir, ahead, pc);
    State& s = run.s;
    const unsigned reg = run.ir & 7;
    if constexpr (Mode == 0) {
        const uint16_t result = unaryResult<Op, Byte>(s.r[reg] & W::mask, s.psw);
        if constexpr (Op != UnaryOp::tst)
            run.setRegister(reg, mergeIntoRegister<Byte>(s.r[reg], result));
        run.closeWithoutStore();
    } else if constexpr (Op == UnaryOp::tst) {
        run.template chain<unaryAccess<Op, Byte>, Mode>(reg);
        Byte ? run.readByte() : run.readWord();
        run.charge -= b.costCycle;
        unaryResult<Op, Byte>(s.dataIn & W::mask, s.psw);
        run.closeWithoutStore();
    } else if constexpr (Op == UnaryOp::clr && !Byte) {
        s.dataOut = unaryResult<Op, Byte>(0, s.psw);
        run.template chain<unaryAccess<Op, Byte>, Mode>(reg);
        run.writeWord();
        run.closeAfterWrite();
    } else {
        run.template chain<unaryAccess<Op, Byte>, Mode>(reg);
        Byte ? run.modifyReadByte() : run.modifyReadWord();
        run.charge -= b.costCycle;
        s.dataIn = unaryResult<Op, Byte>(s.dataIn & W::mask, s.psw);
        Byte ? run.writeBackByte() : run.writeBackWord();
        run.closeAfterModify();
    }
    return run.outcome();
}

template <UnaryOp Op, bool Byte, unsigned Mode>
struct Unary {
    static bool checked(const Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
        return checkedOperand<unaryAccess<Op, Byte>, Mode>(b, ir & 7, ahead, pc);
    }
    static constexpr Handler sure = &unaryForm<Op, Byte, Mode, true>;
    static constexpr Handler tried = &withReads<&unaryForm<Op, Byte, Mode, false>>;
    static constexpr bool stores = Mode != 0 && Op != UnaryOp::tst;
    static constexpr NativeForm form{NativeKind::unary, static_cast<uint8_t>(Op), Byte, 0, Mode};
};

// The source operand is in latch (cpu/operations.h binaryDestination).
template <BinaryOp Op, bool Byte, unsigned Mode, unsigned C, bool Checked>
void binaryDestination(Run<C, Checked>& run) {
    using W = Width<Byte>;
    State& s = run.s;
    const unsigned reg = run.ir & 7;
    const uint32_t source = s.latch & W::mask;
    if constexpr (Mode == 0) {
        if constexpr (Op == BinaryOp::mov) {
            binaryResult<Op, Byte>(source, 0, s.psw);
            run.setRegister(reg, Byte ? signExtendByte(source) : static_cast<uint16_t>(source));
        } else if constexpr (Op == BinaryOp::cmp || Op == BinaryOp::bit) {
            binaryResult<Op, Byte>(source, s.r[reg] & W::mask, s.psw);
        } else {
            run.setRegister(
                reg, mergeIntoRegister<Byte>(s.r[reg], binaryResult<Op, Byte>(source, s.r[reg] & W::mask, s.psw)));
        }
        run.closeWithoutStore();
    } else if constexpr (Op == BinaryOp::mov && !Byte) {
        s.dataOut = binaryResult<Op, Byte>(source, 0, s.psw);
        run.template chain<destinationAccess<Op, Byte>, Mode>(reg);
        run.writeWord();
        run.closeAfterWrite();
    } else if constexpr (Op == BinaryOp::mov) {
        // A byte store is a read-modify-write of the destination byte.
        binaryResult<Op, Byte>(source, 0, s.psw);
        run.template chain<destinationAccess<Op, Byte>, Mode>(reg);
        run.modifyReadByte();
        run.charge -= run.b.costCycle;
        s.dataIn = s.latch & 0377;
        run.writeBackByte();
        run.closeAfterModify();
    } else if constexpr (Op == BinaryOp::cmp || Op == BinaryOp::bit) {
        run.template chain<destinationAccess<Op, Byte>, Mode>(reg);
        Byte ? run.readByte() : run.readWord();
        run.charge -= run.b.costCycle;
        binaryResult<Op, Byte>(s.latch & W::mask, s.dataIn & W::mask, s.psw);
        run.closeWithoutStore();
    } else {
        run.template chain<destinationAccess<Op, Byte>, Mode>(reg);
        Byte ? run.modifyReadByte() : run.modifyReadWord();
        run.charge -= run.b.costCycle;
        s.dataIn = binaryResult<Op, Byte>(s.latch & W::mask, s.dataIn & W::mask, s.psw);
        Byte ? run.writeBackByte() : run.writeBackWord();
        run.closeAfterModify();
    }
}

// A register source is read before the destination register is stepped.
template <BinaryOp Op, bool Byte, unsigned SourceMode, unsigned Mode, bool Checked>
Outcome binaryForm(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    Run<changesOperand | changesHigh | changesLatch, Checked> run(b, ir, ahead, pc);
    State& s = run.s;
    const unsigned reg = (run.ir >> 6) & 7;
    if constexpr (SourceMode == 0) {
        s.latch = s.r[reg];
    } else {
        run.template chain<sourceAccess<Op, Byte>, SourceMode>(reg);
        Byte ? run.readByte() : run.readWord();
        // mov with a memory destination pays a longer source step.
        constexpr bool longToMemory = formFor(operationOf(Op), Byte).cost == OperationCost::longToMemory;
        run.charge -= (longToMemory && Mode != 0) ? b.costLong : b.costCycle;
        s.latch = s.dataIn;
    }
    binaryDestination<Op, Byte, Mode>(run);
    return run.outcome();
}

// Checked when each operand is a register, an immediate word or checked; a
// register destination must not be pc, whose write refills. The
// destination's word follows the source's, and its register must not be the
// one the source steps.
template <BinaryOp Op, bool Byte, unsigned SourceMode, unsigned Mode>
bool binaryChecked(const Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    const unsigned sourceReg = (ir >> 6) & 7;
    const unsigned reg = ir & 7;
    if (!windowOperand<SourceMode>(sourceReg) &&
        !checkedOperand<sourceAccess<Op, Byte>, SourceMode>(b, sourceReg, ahead, pc))
        return false;
    if constexpr (Mode == 0) {
        return reg != 7;
    } else {
        if ((SourceMode == 2 || SourceMode == 4) && sourceReg != 7 && reg == sourceReg)
            return false;
        const bool sourceWord = takesWord(SourceMode, sourceReg);
        const uint16_t at = static_cast<uint16_t>(sourceWord ? pc + 2 : pc);
        return checkedOperand<destinationAccess<Op, Byte>, Mode>(b, reg, sourceWord ? b.loadWord(at) : ahead, at);
    }
}

template <BinaryOp Op, bool Byte, unsigned SourceMode, unsigned Mode>
struct Binary {
    static bool checked(const Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
        return binaryChecked<Op, Byte, SourceMode, Mode>(b, ir, ahead, pc);
    }
    static constexpr Handler sure = &binaryForm<Op, Byte, SourceMode, Mode, true>;
    static constexpr Handler tried = &withReads<&binaryForm<Op, Byte, SourceMode, Mode, false>>;
    static constexpr bool stores = Mode != 0 && Op != BinaryOp::cmp && Op != BinaryOp::bit;
    static constexpr NativeForm form{NativeKind::binary, static_cast<uint8_t>(Op), Byte, SourceMode, Mode};
};
// One handler per condition (bit 15 and bits 8-10 of ir), so that the
// condition's row of the branch table is a constant.
template <unsigned Condition>
[[gnu::flatten]] Outcome branch(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    Run<0> run(b, ir, ahead, pc);
    State& s = run.s;
    if (((branchTakenTable[Condition] >> (s.psw & 017)) & 1) == 0) {
        run.close();
        return run.outcome();
    }
    run.setPc(static_cast<uint16_t>(run.pc + 2 * static_cast<int8_t>(run.ir & 0377)));
    run.refill();
    return run.outcome();
}

[[gnu::flatten]] Outcome sob(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    Run<changesHigh> run(b, ir, ahead, pc);
    State& s = run.s;
    const unsigned reg = (run.ir >> 6) & 7;
    const uint16_t counter = static_cast<uint16_t>(s.r[reg] - 1);
    run.setRegister(reg, counter);
    if (counter == 0) {
        run.close();
        return run.outcome();
    }
    run.setPc(static_cast<uint16_t>(run.pc - 2 * (run.ir & 077)));
    run.refill();
    return run.outcome();
}

template <unsigned Mode>
[[gnu::flatten]] Outcome jmp(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    if constexpr (Mode == 0) {
        return stepMachineOnly(b, ir, ahead, pc); // the trap through 004
    } else {
        Run<changesLow | changesBus> run(b, ir, ahead, pc);
        State& s = run.s;
        run.template chain<operandAccess<Operation::jmp>, Mode>(run.ir & 7);
        run.setPc(s.address);
        run.refill();
        return run.outcome();
    }
}

// The call chain, then jsr's push (cpu/execute.cpp jsrPush) and the refill.
// The refill's pc is checked before the push's store.
template <unsigned Mode>
[[gnu::flatten]] Outcome jsr(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    if constexpr (Mode == 0) {
        return stepMachineOnly(b, ir, ahead, pc);
    } else {
        Run<changesLow | changesHigh | changesSp | changesBus> run(b, ir, ahead, pc);
        State& s = run.s;
        run.template chain<operandAccess<Operation::jsr>, Mode>(run.ir & 7);
        const uint16_t target = s.address;
        const unsigned link = (run.ir >> 6) & 7;
        s.sp() = static_cast<uint16_t>(s.sp() - 2);
        s.address = s.sp();
        s.dataOut = s.r[link];
        run.setRegister(link, run.pc);
        run.setPc(target);
        run.plain &= passPlainAt(target);
        run.writeWord();
        run.charge -= b.costCycle;
        run.refillAtPlainPc();
        return run.outcome();
    }
}

template <unsigned C, bool Checked>
void rts(Run<C, Checked>& run) {
    State& s = run.s;
    const unsigned reg = run.ir & 7;
    run.setPc(s.r[reg]);
    // The pop's prefetch hit would read ahead at the new pc.
    run.plain &= passPlainAt(run.pc);
    s.address = s.sp();
    s.sp() = static_cast<uint16_t>(s.sp() + 2);
    run.readWord();
    run.charge -= run.b.costCycle;
    run.setRegister(reg, s.dataIn);
    run.refill();
}

// urd and uwr (cpu/traps.cpp), the HALT-mode instructions that move a word
// of USER memory at r5 through USER mode's map in either mode. Plain when
// the word lies below the I/O page and, for urd, is not the word read ahead
// (that hit warns); both are told before anything changes. uwr's store, as
// its slot, leaves the prefetch alone.
Outcome userRead(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    const uint16_t a = b.s.r[5];
    if (a >= ioPageStart || a == pc)
        return notPlainOutcome(ir, static_cast<uint16_t>(pc - 2));
    Run<0, true> run(b, ir, ahead, pc);
    State& s = run.s;
    s.address = a;
    s.r[5] = static_cast<uint16_t>(a + 2);
    s.dataIn = blockWord(b.userWord(a));
    run.charge -= b.costCycle;
    s.r[0] = s.dataIn;
    setNzv(s.psw, nzFlags<false>(s.r[0]));
    run.closeWithoutStore();
    return run.outcome();
}

Outcome userWrite(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    const uint16_t a = static_cast<uint16_t>(b.s.r[5] - 2);
    if (a >= ioPageStart)
        return notPlainOutcome(ir, static_cast<uint16_t>(pc - 2));
    Run<0, true> run(b, ir, ahead, pc);
    State& s = run.s;
    s.r[5] = a;
    s.address = a;
    s.dataOut = s.r[0];
    setNzv(s.psw, nzFlags<false>(s.r[0]));
    uint8_t* word = b.userWord(a);
    putBlockWord(word, s.dataOut);
    b.noteStore(word);
    run.closeAfterWrite();
    return run.outcome();
}

// start and step (cpu/traps.cpp): the context kept in PC' and PSW' resumed.
// When pc moves, the refill reads ahead at the new pc through the map of the
// mode resumed. The map and the boundary checks are that mode's from here
// on, so the batch ends at this boundary (`modeSwitched`).
Outcome resume(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    const uint16_t target = b.s.savedPc;
    if (!passPlainAt(target))
        return notPlainOutcome(ir, static_cast<uint16_t>(pc - 2));
    Run<0, true> run(b, ir, ahead, pc);
    State& s = run.s;
    s.psw = s.savedPsw;
    run.setPc(target);
    if (target != run.prefetchAddress) {
        const PagePointer* pages = modePageTable(b.board.map, (s.psw & pswHalt) != 0);
        run.ahead =
            blockWord(reinterpret_cast<const uint8_t*>(b.memoryBase + pageTableOffset(pages, target & 0177776)));
        run.prefetchAddress = target;
        run.charge -= b.costFetch;
    }
    b.modeSwitched = true;
    return run.outcome();
}

[[gnu::flatten]] Outcome returnFromSubroutine(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    Run<changesLow | changesSp | changesBus> run(b, ir, ahead, pc);
    rts(run);
    return run.outcome();
}

// 000240-000257 clear the flags named by bits 0-3, 000260-000277 set them.
[[gnu::flatten]] Outcome conditionCodes(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    Run<changesPsw> run(b, ir, ahead, pc);
    State& s = run.s;
    const uint16_t flags = run.ir & 017;
    s.psw = static_cast<uint16_t>((run.ir & 020) ? (s.psw | flags) : (s.psw & ~flags));
    run.close();
    return run.outcome();
}

template <unsigned Mode>
[[gnu::flatten]] Outcome sxt(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    Run<changesOperand> run(b, ir, ahead, pc);
    State& s = run.s;
    const bool negative = (s.psw & pswN) != 0;
    const uint16_t value = negative ? 0177777 : 0;
    s.psw = static_cast<uint16_t>((s.psw & ~(pswZ | pswV)) | (negative ? 0 : pswZ));
    if constexpr (Mode == 0) {
        run.setRegister(run.ir & 7, value);
        run.close();
    } else {
        s.dataOut = value;
        run.template chain<operandAccess<Operation::sxt>, Mode>(run.ir & 7);
        run.writeWord();
        run.closeAfterWrite();
    }
    return run.outcome();
}

template <unsigned Mode>
[[gnu::flatten]] Outcome mfps(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    Run<changesOperand | changesLatch> run(b, ir, ahead, pc);
    State& s = run.s;
    const uint16_t status = s.psw & 0377;
    setNzv(s.psw, byteFlags[status]);
    if constexpr (Mode == 0) {
        run.setRegister(run.ir & 7, signExtendByte(status));
        run.close();
    } else {
        s.latch = status;
        run.template chain<formFor(Operation::mfps, true).ddAccess, Mode>(run.ir & 7);
        run.modifyReadByte();
        run.charge -= b.costCycle;
        s.dataIn = s.latch & 0377;
        run.writeBackByte();
        run.closeAfterModify();
    }
    return run.outcome();
}

using Arithmetic = void (*)(uint16_t*, uint16_t&, int32_t&, const ExtendedCosts&, unsigned, uint16_t);

// mul, div, ash and ashc: the core's own arithmetic on a register or a
// memory word.
template <Operation Op>
constexpr Arithmetic arithmetic = Op == Operation::mul   ? &multiplyRegisters
                                  : Op == Operation::div ? &divideRegisters
                                  : Op == Operation::ash ? &shiftRegister
                                                         : &shiftRegisterPair;

template <Operation Op, unsigned Mode, bool Checked>
Outcome extendedForm(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    Run<changesOperand | changesHigh | changesPair, Checked> run(b, ir, ahead, pc);
    State& s = run.s;
    const ExtendedCosts costs{b.costShort, b.costCycle, b.costLong};
    const unsigned reg = (run.ir >> 6) & 7;
    if constexpr (Mode == 0) {
        arithmetic<Op>(s.r, s.psw, run.charge, costs, reg, s.r[run.ir & 7]);
        if constexpr (!Checked)
            run.pc = s.pc(); // R|1 may be pc
    } else {
        run.template chain<operandAccess<Op>, Mode>(run.ir & 7);
        run.readWord();
        run.charge -= b.costCycle;
        arithmetic<Op>(s.r, s.psw, run.charge, costs, reg, s.dataIn);
        if constexpr (!Checked) {
            if (reg >= 6)
                run.fromData(); // a result into pc
            run.pc = s.pc();
        }
    }
    run.closeWithoutStore();
    return run.outcome();
}

// The results go to R and R|1, neither of which may be pc.
template <Operation Op, unsigned Mode>
struct Extended {
    static bool checked(const Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
        const unsigned reg = ir & 7;
        return ((ir >> 6) & 7) < 6 &&
               (windowOperand<Mode>(reg) || checkedOperand<operandAccess<Op>, Mode>(b, reg, ahead, pc));
    }
    static constexpr Handler sure = &extendedForm<Op, Mode, true>;
    static constexpr Handler tried = &withReads<&extendedForm<Op, Mode, false>>;
    static constexpr bool stores = false;
    static constexpr NativeForm form =
        Op == Operation::ash ? NativeForm{NativeKind::shift, 0, false, 0, Mode} : NativeForm{};
};

template <unsigned Mode, bool Checked>
Outcome xorForm(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    Run<changesOperand | changesLatch, Checked> run(b, ir, ahead, pc);
    State& s = run.s;
    const uint16_t source = s.r[(run.ir >> 6) & 7];
    if constexpr (Mode == 0) {
        const uint16_t result = static_cast<uint16_t>(s.r[run.ir & 7] ^ source);
        run.setRegister(run.ir & 7, result);
        setNzv(s.psw, nzFlags<false>(result));
        run.closeWithoutStore();
    } else {
        s.latch = source;
        run.template chain<operandAccess<Operation::xorOp>, Mode>(run.ir & 7);
        run.modifyReadWord();
        run.charge -= b.costCycle;
        s.dataIn = static_cast<uint16_t>(s.dataIn ^ s.latch);
        setNzv(s.psw, nzFlags<false>(s.dataIn));
        run.writeBackWord();
        run.closeAfterModify();
    }
    return run.outcome();
}

template <unsigned Mode>
struct Xor {
    static bool checked(const Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
        return checkedOperand<operandAccess<Operation::xorOp>, Mode>(b, ir & 7, ahead, pc);
    }
    static constexpr Handler sure = &xorForm<Mode, true>;
    static constexpr Handler tried = &withReads<&xorForm<Mode, false>>;
    static constexpr bool stores = Mode != 0;
    static constexpr NativeForm form{};
};

// --- Threaded code --------------------------------------------------------------
// A translated block runs as threaded code: each instruction's threaded form
// runs its handler inlined, does the batch's work for its boundary and
// jumps on to the next instruction's, without going back to a loop; the
// end of a block jumps on to the block chained to it. A build without tail
// calls still runs, one call deeper a step, as deep as the instructions
// between two returns to the batch (see `threadedChains`).

// A run of threaded code chains on through at most this many blocks before
// it returns to the batch, so that a build without tail calls (a debugging
// build) stays within a bounded depth of calls.
constexpr unsigned threadedChains = 32;

// How a run of threaded code ended, in two host registers: pc, the word read
// ahead and the kind in one, the budget in the other.
struct Exit {
    uint64_t word;
    int64_t budget;
};
constexpr uint64_t exitLeft = 0;    // off the block's trace, a store into code or the budget
constexpr uint64_t exitRefused = 1; // the instruction is the step machine's
constexpr uint64_t exitEnd = 2;     // the block ended at its last instruction's pc, not chained on

constexpr Exit exitWith(uint32_t pc, uint32_t ahead, uint64_t kind, int64_t budget) {
    return {pc | uint64_t{ahead} << 16 | kind << 32, budget};
}

// The budget is passed biased by the batch's floor, so that every boundary
// tests it against 0; ahead is the word read ahead at the instruction's
// address (the instruction itself within a block).
using Threaded = Exit (*)(Batch&, const TranslatedOp*, int64_t budget, uint32_t ahead);

Threaded threadedOf(const TranslatedOp& op) { return reinterpret_cast<Threaded>(op.handler); }

// The block an instruction of the cache belongs to, and its place there.
TranslatedBlock& blockOf(const Batch& b, const TranslatedOp* op) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(op) - reinterpret_cast<uintptr_t>(b.blocks);
    return b.blocks[offset / sizeof(TranslatedBlock)];
}

unsigned opIndex(const Batch& b, const TranslatedOp* op) { return static_cast<unsigned>(op - blockOf(b, op).ops); }

// Leaving the threaded code at an instruction that ran (or, refused, did
// not): its block's instructions before it are counted here.
[[gnu::noinline]] Exit leave(Batch& b, const TranslatedOp* op, bool ran, const Outcome outcome, int64_t budget) {
    b.count += opIndex(b, op) + (ran ? 1 : 0);
    if (!ran) {
        b.s.pc() = static_cast<uint16_t>(outcome.pc);
        return exitWith(outcome.pc, outcome.ahead, exitRefused, budget);
    }
    return exitWith(outcome.pc, outcome.ahead, exitLeft, budget);
}

// The boundary after an instruction of a block: the budget, a store into
// code (only after an instruction that may store), the trace.
// A checked form can neither refuse nor leave its trace: it writes pc only
// by reading its operand words, as it did when the block was made.
template <bool Stores, bool Checked = false>
[[gnu::always_inline]] inline Exit afterOp(Batch& b, const TranslatedOp* op, int64_t budget, const Outcome outcome) {
    if (!Checked && outcome.charge == notPlain) [[unlikely]]
        return leave(b, op, false, outcome, budget);
    budget += outcome.charge - b.costFetch; // decode pays the fetch
    if (budget < 0 || (Stores && b.codeStored) || (!Checked && outcome.pc != op->nextPc)) [[unlikely]]
        return leave(b, op, true, outcome, budget);
    ++op;
    b.s.pc() = op->pc;
    return threadedOf(*op)(b, op, budget, outcome.ahead);
}

template <Handler H, bool Stores>
[[gnu::flatten]] Exit threaded(Batch& b, const TranslatedOp* op, int64_t budget, uint32_t) {
    return afterOp<Stores>(b, op, budget, H(b, op->ir, op->ahead, op->pc));
}

// A split handler's tried form apart, so that the sure form calls nothing
// and saves no host registers.
template <Handler H, bool Stores>
[[gnu::flatten, gnu::noinline]] Exit threadedTried(Batch& b, const TranslatedOp* op, int64_t budget, uint32_t ahead) {
    return threaded<H, Stores>(b, op, budget, ahead);
}

template <class F>
[[gnu::flatten]] Exit threadedSplit(Batch& b, const TranslatedOp* op, int64_t budget, uint32_t ahead) {
    if (F::checked(b, op->ir, op->ahead, op->pc))
        return afterOp<F::stores, true>(b, op, budget, F::sure(b, op->ir, op->ahead, op->pc));
    return threadedTried<F::tried, F::stores>(b, op, budget, ahead);
}

// The step after a block's last instruction: its pc is that instruction's
// nextPc. Chains on to the block that ran next in this batch, when the word
// read ahead is its first instruction.
// A block's countdown ran out: it is compiled to native code, or its native
// code is reviewed (see nativeReview).
void nativeDue(Batch& b, TranslatedBlock& block);

// A block about to run.
[[gnu::always_inline]] inline void countRun(Batch& b, TranslatedBlock& block) {
    block.countdown -= block.count;
    if (block.countdown < 0) [[unlikely]]
        nativeDue(b, block);
}

Exit blockEnd(Batch& b, const TranslatedOp* op, int64_t budget, uint32_t ahead) {
    TranslatedBlock& block = *op->block;
    b.count += block.count;
    // Within the batch the slot may have been given to another block since.
    if (block.nextBatch == b.serial && block.next->pc == op->pc && block.next->ops[0].ir == ahead &&
        b.chainsLeft != 0) {
        --b.chainsLeft;
        countRun(b, *block.next);
        const TranslatedOp* first = block.next->ops;
        b.s.pc() = first->pc;
        return threadedOf(*first)(b, first, budget, ahead);
    }
    b.ended = &block;
    return exitWith(op->pc, ahead, exitEnd, budget);
}

// A table entry: the handler, its threaded form, and what native code
// writes out for it.
struct Entry {
    Handler plain;
    Threaded threaded;
    NativeForm form;
};

template <Handler H, bool Stores = true>
constexpr Entry entry(NativeForm form = {}) {
    return {H, &threaded<H, Stores>, form};
}

template <class F>
constexpr Entry splitEntry() {
    return {&split<F>, &threadedSplit<F>, F::form};
}

// --- The table, on bits 3-15 of ir ----------------------------------------------
// Derived from the instruction list (cpu/instruction_forms.h), as the core's
// decode map is. The core goes by the high byte, then by the sub-operation
// in bits 6-7, then by the destination mode; here all three are one table of
// 8192 entries, so that every instruction is one jump from its handler: an
// entry fixes the operation, the source mode and register and the
// destination mode. Each entry holds the handler and its threaded form.

using HandlerTable = std::array<Entry, 8192>;

constexpr Entry stepMachineEntry = entry<&stepMachineOnly, false>();

// The fused path's body of form I with the source mode (bits 9-11) and the
// destination mode (bits 3-5) of an entry; the step machine's entry for the
// operations it leaves to the step machine.
template <size_t I, unsigned SourceMode, unsigned Mode>
constexpr Entry formEntry() {
    constexpr InstructionForm form = instructionForms[I];
    constexpr Operation op = form.operation;
    constexpr bool jumpOrCall = form.ddAccess == AccessKind::jump || form.ddAccess == AccessKind::call;
    if constexpr (Mode == 0 && jumpOrCall)
        return stepMachineEntry; // a register target traps through 004
    else if constexpr (isBinary(op))
        return splitEntry<Binary<binaryOp(op), form.byte, SourceMode, Mode>>();
    else if constexpr (isUnary(op))
        return splitEntry<Unary<unaryOp(op), form.byte, Mode>>();
    else if constexpr (op == Operation::branch)
        return entry<&branch<branchCondition(form.first)>, false>({NativeKind::branch, branchCondition(form.first)});
    else if constexpr (op == Operation::sob)
        return entry<&sob, false>({NativeKind::sob});
    else if constexpr (op == Operation::jmp)
        return entry<&jmp<Mode>, false>();
    else if constexpr (op == Operation::jsr)
        return entry<&jsr<Mode>>();
    else if constexpr (op == Operation::rts)
        return entry<&returnFromSubroutine, false>();
    else if constexpr (op == Operation::conditionCodes)
        return entry<&conditionCodes, false>();
    else if constexpr (op == Operation::sxt)
        return entry<&withReads<&sxt<Mode>>>();
    else if constexpr (op == Operation::mfps)
        return entry<&withReads<&mfps<Mode>>>();
    else if constexpr (op == Operation::mul || op == Operation::div || op == Operation::ash || op == Operation::ashc)
        return splitEntry<Extended<op, Mode>>();
    else if constexpr (op == Operation::xorOp)
        return splitEntry<Xor<Mode>>();
    else if constexpr (op == Operation::urd)
        return entry<&userRead, false>();
    else if constexpr (op == Operation::uwr)
        return entry<&userWrite>();
    else if constexpr (op == Operation::start)
        return entry<&resume, false>();
    else
        return stepMachineEntry; // traps, returns from them, the other HALT-mode instructions, mark, mtps, ...
}

// The handler of the code Index * 8 + K: in an entry that several forms
// share (the system group's codes lie closer than eight apart), each code's
// form's.
template <unsigned Index, unsigned K>
constexpr Handler codeHandler = formEntry<formIndexOf(Index << 3 | K), (Index >> 6) & 7, Index & 7>().plain;

// Tests only the codes the fused path runs: every other one is the step
// machine's.
template <unsigned Index, unsigned K = 0>
[[gnu::always_inline]] inline Outcome byCode(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    if constexpr (K == 8)
        return stepMachineOnly(b, ir, ahead, pc);
    else if constexpr (codeHandler<Index, K> == &stepMachineOnly)
        return byCode<Index, K + 1>(b, ir, ahead, pc);
    else
        return (ir & 7) == K ? codeHandler<Index, K>(b, ir, ahead, pc) : byCode<Index, K + 1>(b, ir, ahead, pc);
}

template <unsigned Index>
[[gnu::flatten]] Outcome sharedEntry(Batch& b, uint16_t ir, uint16_t ahead, uint16_t pc) {
    return byCode<Index>(b, ir, ahead, pc);
}

template <unsigned Index, unsigned... K>
constexpr bool onlyStepMachine(std::integer_sequence<unsigned, K...>) {
    return ((codeHandler<Index, K> == &stepMachineOnly) && ...);
}

template <unsigned Index>
constexpr Entry entryAt() {
    constexpr uint16_t first = Index << 3;
    constexpr size_t form = formIndexOf(first);
    if constexpr (form == formIndexOf(first | 7))
        return formEntry<form, (Index >> 6) & 7, Index & 7>();
    else if constexpr (onlyStepMachine<Index>(std::make_integer_sequence<unsigned, 8>{}))
        return stepMachineEntry;
    else
        return entry<&sharedEntry<Index>>();
}

template <unsigned... Indices>
constexpr HandlerTable buildHandlerTable(std::integer_sequence<unsigned, Indices...>) {
    return {entryAt<Indices>()...};
}

constexpr HandlerTable handlerTable = buildHandlerTable(std::make_integer_sequence<unsigned, 8192>{});

// Bit k of entry Index: the fused path runs the code Index * 8 + k itself
// (for the tests: see fusedPathRuns).
template <unsigned Index, unsigned... K>
constexpr uint8_t fusedCodeBits(std::integer_sequence<unsigned, K...>) {
    return static_cast<uint8_t>(((codeHandler<Index, K> != &stepMachineOnly ? 1u << K : 0u) | ...));
}

template <unsigned... Indices>
constexpr std::array<uint8_t, 8192> buildFusedCodes(std::integer_sequence<unsigned, Indices...>) {
    return {fusedCodeBits<Indices>(std::make_integer_sequence<unsigned, 8>{})...};
}

constexpr std::array<uint8_t, 8192> fusedCodes = buildFusedCodes(std::make_integer_sequence<unsigned, 8192>{});

// --- Native code (machine/native_code.h) -----------------------------------------

const void* handlerOf(uint16_t ir) { return reinterpret_cast<const void*>(handlerTable[ir >> 3].plain); }

NativeForm formOf(uint16_t ir) { return handlerTable[ir >> 3].form; }

// Batch holds references (the board, the I/O page), which make it a class
// that is not standard-layout; it has no virtual base, so its fields' offsets
// are fixed, and GCC and Clang give them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr int32_t batchField(size_t offset) { return static_cast<int32_t>(offset); }
constexpr int32_t stateField(size_t offset) { return batchField(offsetof(Batch, s) + offset); }

const NativeLayout nativeLayout = {
    .registers = stateField(offsetof(State, r)),
    .psw = stateField(offsetof(State, psw)),
    .ir = stateField(offsetof(State, ir)),
    .address = stateField(offsetof(State, address)),
    .dataIn = stateField(offsetof(State, dataIn)),
    .dataOut = stateField(offsetof(State, dataOut)),
    .latch = stateField(offsetof(State, latch)),
    .pageBase = batchField(offsetof(Batch, pageBase)),
    .storeFloor = batchField(offsetof(Batch, lowestStore)),
    .storeSpan = batchField(offsetof(Batch, storeSpan)),
    .planePages = batchField(offsetof(Batch, planePages)),
    .planeModes = batchField(offsetof(Batch, planeModes)),
    .memoryBase = batchField(offsetof(Batch, memoryBase)),
    .codeLines = batchField(offsetof(Batch, codeLines)),
    .codeStored = batchField(offsetof(Batch, codeStored)),
    .count = batchField(offsetof(Batch, count)),
    .flagMask = batchField(offsetof(Batch, flagMask)),
    .blockEnd = reinterpret_cast<const void*>(&blockEnd),
    .handler = &handlerOf,
    .form = &formOf,
};
#pragma GCC diagnostic pop

void nativeDue(Batch& b, TranslatedBlock& block) {
    if (block.threadedFirst != nullptr) {
        block.countdown = static_cast<int32_t>(nativeReview * block.count);
        if (block.handOvers > nativeHandOversAllowed) {
            retireNativeBlock(block);
            block.nativeNever = true;
            block.countdown = INT32_MAX;
        }
        block.handOvers = 0;
        return;
    }
    TranslatedCode& code = *b.code;
    block.countdown = INT32_MAX;
    if (block.nativeNever || !code.native || !code.memory)
        return;
    block.handOvers = 0;
    if (compileNativeBlock(block, nativeLayout, code) == NativeOutcome::compiled)
        block.countdown = static_cast<int32_t>(nativeReview * block.count);
    else
        block.nativeNever = true;
}
// The batch's end tests in one compare: the budget below `floor` ends it (a
// floor above every budget: one instruction only).
int32_t budgetFloor(const Attention& attention) {
    const bool single = (attention.word & (attentionInterrupt | attentionTrace | attentionMonitor)) != 0;
    return single ? INT32_MAX : 0;
}

// The instructions of one batch; WatchStop when the monitor's stop pc is in
// the window, where an instruction could start at it.
template <bool WatchStop>
uint64_t runBatch(Batch& batch, int32_t& budgetLeft, int32_t floor, uint32_t stopPc, bool& refused) {
    State& s = batch.s;
    int32_t budget = budgetLeft;
    uint32_t pc = s.pc();            // see `Outcome`
    uint32_t ahead = s.prefetchWord; // see `Outcome`
    uint64_t count = 0;
    for (;;) {
        // A start outside the window, and the monitor's stop, are for the
        // step loop; nothing has been touched yet.
        if (!inPlainCodeWindow(pc) || (WatchStop && pc == stopPc)) [[unlikely]]
            break;
        // The fetch slot, but for ir, which the handler sets when the
        // instruction finishes. pc + 2 is even and below the I/O page.
        const uint32_t next = pc + 2;
        s.pc() = static_cast<uint16_t>(next);
        const Outcome outcome = handlerTable[ahead >> 3].plain(batch, static_cast<uint16_t>(ahead),
                                                               blockWord(batch.at(next)), static_cast<uint16_t>(next));
        ahead = outcome.ahead;
        pc = outcome.pc;
        if (outcome.charge == notPlain) [[unlikely]] {
            // The handler has put its own changes back but for the fetch.
            s.pc() = static_cast<uint16_t>(pc);
            refused = true;
            break;
        }
        budget += static_cast<int32_t>(outcome.charge) - batch.costFetch; // decode pays the fetch
        ++count;
        // The boundaries that need the step loop's checks end the batch.
        if (budget < floor || batch.modeSwitched) [[unlikely]]
            break;
    }
    s.prefetchWord = static_cast<uint16_t>(ahead);
    s.prefetchAddress = static_cast<uint16_t>(pc); // as at every boundary of a batch
    budgetLeft = budget;
    return count;
}

// --- Translated code (machine/translated_code.h) -------------------------------

// An instruction refused at a pc on one of its last tries is left to the
// step machine (see `RefusalHint`).
bool refusedLately(TranslatedCode& code, uint32_t pc, uint32_t ir) {
    RefusalHint& hint = code.refusals[(pc >> 1) & (refusalHintCount - 1)];
    if (hint.pc != pc || hint.ir != ir || hint.skips == 0)
        return false;
    --hint.skips;
    return true;
}

void noteRefusal(TranslatedCode& code, uint32_t pc, uint32_t ir) {
    code.refusals[(pc >> 1) & (refusalHintCount - 1)] = {static_cast<uint16_t>(pc), static_cast<uint16_t>(ir),
                                                         refusalSkips};
}

// Where a batch stands between instructions: the fetch's inputs and what
// has been run and charged.
struct Cursor {
    uint32_t pc;    // see `Outcome`
    uint32_t ahead; // see `Outcome`
    int32_t budget;
    uint64_t count = 0;
};

// Whether a block's making ended the batch.
enum class After { endBatch, left };

// A fused store into code has changed what some block was made from: every
// block is compared with memory again before it runs next.
void storedIntoCode(Batch& batch, TranslatedCode& code, uint64_t& serial) {
    batch.codeStored = false;
    serial = ++code.batchSerial;
    ++code.storesIntoCode;
}

void markCode(TranslatedCode& code, const Batch& batch, const uint8_t* first, const uint8_t* last) {
    const uintptr_t base = batch.memoryBase;
    for (uintptr_t line = (reinterpret_cast<uintptr_t>(first) - base) >> codeLineShift;
         line <= (reinterpret_cast<uintptr_t>(last) - base) >> codeLineShift; ++line)
        code.codeLines[line] = 1;
}

// Whether the block may run at the cursor: made here, its first instruction
// the word read ahead, and its copy equal to memory in this batch.
bool blockRuns(TranslatedBlock& block, const uint8_t* host, const Cursor& c, uint64_t serial) {
    if (block.host != host || block.pc != c.pc || block.ops[0].ir != c.ahead)
        return false;
    if (block.checkedBatch == serial)
        return true;
    if (std::memcmp(block.code, host - block.before, block.bytes) != 0)
        return false;
    block.checkedBatch = serial;
    return true;
}

// One instruction the batch has finished: false when its boundary ends the
// batch (see runBatch).
bool charge(Batch& batch, Cursor& c, const Outcome& outcome, int32_t floor) {
    c.budget += static_cast<int32_t>(outcome.charge) - batch.costFetch; // decode pays the fetch
    ++c.count;
    return c.budget >= floor;
}

// Runs instructions from the cursor as the untranslated batch does, and
// keeps them as a block when they all ran plain and nothing stored into
// them. An instruction that cannot be kept (too near its page's end, past
// the block's size) still runs, alone.
After translateBlock(Batch& batch, TranslatedCode& code, Cursor& c, int32_t floor, bool& refused, uint64_t& serial) {
    State& s = batch.s;
    const uint32_t start = c.pc;
    const uint8_t* const startHost = batch.at(start);
    const uint32_t pageStart = start & ~017777u;
    const uint32_t pageEnd = pageStart + 020000;
    // The bytes the block's copy holds, from low up to high.
    uint32_t low = start;
    uint32_t high = start;
    TranslatedOp ops[translatedOpsMax];
    unsigned n = 0;
    unsigned loopLength = 0; // the instructions of one round, once the trace is back at the start
    After after = After::left;
    bool keep = true;
    for (;;) {
        // The instruction's word and the word its fetch reads ahead must lie
        // in the block's copy, within the first instruction's page.
        const uint32_t opLow = std::min(low, c.pc);
        const uint32_t opHigh = std::max(high, c.pc + 4);
        const bool fits =
            n < translatedOpsMax && c.pc >= pageStart && c.pc + 4 <= pageEnd && opHigh - opLow <= translatedBytesMax;
        if (n != 0 && (!fits || !inPlainCodeWindow(c.pc)))
            break;
        keep = keep && fits;
        const uint8_t* const host = batch.at(c.pc);
        if (keep) {
            low = opLow;
            high = opHigh;
            markCode(code, batch, host, host + 3);
        }
        const uint32_t next = c.pc + 2;
        s.pc() = static_cast<uint16_t>(next);
        const Entry& entry = handlerTable[c.ahead >> 3];
        const Handler handler = entry.plain;
        const uint16_t ir = static_cast<uint16_t>(c.ahead);
        const uint16_t ahead = blockWord(batch.at(next));
        const Outcome outcome = handler(batch, ir, ahead, static_cast<uint16_t>(next));
        c.ahead = outcome.ahead;
        c.pc = outcome.pc;
        if (outcome.charge == notPlain) {
            s.pc() = static_cast<uint16_t>(c.pc);
            refused = true;
            after = After::endBatch;
            break;
        }
        // A mode switch is never kept: the block ends before it.
        if (batch.modeSwitched) {
            charge(batch, c, outcome, floor);
            after = After::endBatch;
            break;
        }
        if (keep)
            ops[n++] = {reinterpret_cast<void (*)()>(entry.threaded),
                        ir,
                        ahead,
                        static_cast<uint16_t>(next),
                        static_cast<uint16_t>(c.pc),
                        static_cast<int32_t>(outcome.charge),
                        nullptr};
        const bool budgetLeft = charge(batch, c, outcome, floor);
        // A store into a line of code ends the block after the instruction.
        // It is kept when the store missed the bytes it was made from: its
        // copy is then what its instructions ran on (a program's variables
        // beside its code, stored on every round of its loop).
        if (batch.codeStored) {
            const uint8_t* const copyLow = startHost - (start - low);
            const bool intoCopy = batch.codeStoreLow < copyLow + (high - low) && batch.codeStoreHigh > copyLow;
            storedIntoCode(batch, code, serial);
            keep = keep && !intoCopy;
            if (!budgetLeft)
                after = After::endBatch;
            break;
        }
        if (!budgetLeft) {
            after = After::endBatch;
            break;
        }
        // The trace follows jumps and branches taken (a loop runs on in the
        // same block) while the copy can hold them.
        if (!keep)
            break;
        // A loop back to the start ends the block after as many whole rounds
        // as it holds: every round then begins the same block, which counts
        // them all towards its compile (a loop cut at any other instruction
        // is made again at each of its instructions in turn).
        if (c.pc == start) {
            if (loopLength == 0)
                loopLength = n;
            if (n + loopLength > translatedOpsMax)
                break;
        }
    }
    if (!keep || n == 0)
        return after;
    const unsigned bytes = high - low;
    const uint8_t* const lowHost = startHost - (start - low);
    // The block is what the instructions ran on only if each one's word and
    // the word read ahead at its fetch are still the copy's (an instruction
    // found in a stale word read ahead, say, is not).
    for (unsigned i = 0; i < n; ++i) {
        const unsigned at = ops[i].pc - 2 - low;
        if (blockWord(lowHost + at) != ops[i].ir || blockWord(lowHost + at + 2) != ops[i].ahead)
            return after;
    }
    TranslatedBlock& block = translatedSlot(code, startHost);
    block.host = startHost;
    block.pc = static_cast<uint16_t>(start);
    block.count = static_cast<uint8_t>(n);
    block.bytes = static_cast<uint8_t>(bytes);
    block.before = static_cast<uint8_t>(start - low);
    block.checkedBatch = serial;
    std::memcpy(block.code, lowHost, bytes);
    std::copy(ops, ops + n, block.ops);
    block.ops[n] = {reinterpret_cast<void (*)()>(&blockEnd), 0, 0, ops[n - 1].nextPc, 0, 0, &block};
    block.threadedFirst = nullptr;
    block.handOvers = 0;
    block.nativeNever = false;
    block.countdown = static_cast<int32_t>(code.nativeAfter);
    markCode(code, batch, lowHost, lowHost + bytes - 1);
    ++code.translations;
    return after;
}

// The batch by blocks: each boundary is the start of a block that runs, or
// of one that is made by running it.
uint64_t runTranslatedBatch(Batch& batch, TranslatedCode& code, int32_t& budgetLeft, int32_t floor, bool& refused) {
    State& s = batch.s;
    Cursor c{s.pc(), s.prefetchWord, budgetLeft};
    batch.serial = ++code.batchSerial;
    // The block that ended at its last instruction's pc, to be chained to
    // the block found there.
    TranslatedBlock* ended = nullptr;
    for (;;) {
        if (!inPlainCodeWindow(c.pc)) [[unlikely]]
            break;
        const uint8_t* const host = batch.at(c.pc);
        TranslatedBlock* block = &translatedSlot(code, host);
        if (!blockRuns(*block, host, c, batch.serial)) {
            ended = nullptr;
            if (refusedLately(code, c.pc, c.ahead)) {
                refused = true;
                break;
            }
            const uint64_t before = c.count;
            if (translateBlock(batch, code, c, floor, refused, batch.serial) == After::endBatch) {
                if (refused && c.count == before)
                    noteRefusal(code, c.pc, c.ahead);
                break;
            }
            continue;
        }
        if (ended != nullptr) {
            ended->next = block;
            ended->nextBatch = batch.serial;
        }
        countRun(batch, *block);
        const TranslatedOp* first = block->ops;
        batch.chainsLeft = threadedChains;
        s.pc() = first->pc;
        const Exit exit = threadedOf(*first)(batch, first, int64_t{c.budget} - floor, c.ahead);
        c.pc = exit.word & 0177777;
        c.ahead = (exit.word >> 16) & 0177777;
        c.budget = static_cast<int32_t>(exit.budget + floor);
        const uint64_t kind = exit.word >> 32;
        if (kind == exitRefused) {
            refused = true;
            break;
        }
        if (exit.budget < 0)
            break;
        ended = nullptr;
        if (batch.codeStored)
            storedIntoCode(batch, code, batch.serial);
        else if (kind == exitEnd)
            ended = batch.ended;
    }
    s.prefetchWord = static_cast<uint16_t>(c.ahead);
    s.prefetchAddress = static_cast<uint16_t>(c.pc); // as at every boundary of a batch
    budgetLeft = c.budget;
    return c.count + batch.count;
}

} // namespace

bool fusedPathRuns(uint16_t code) { return ((fusedCodes[code >> 3] >> (code & 7)) & 1) != 0; }

FusedBatch runFusedInstructions(Machine& m) {
    Cpu& c = m.cpu;
    // A batch starts, and each of its instructions ends, with the word at pc
    // read ahead (the refill rule), so a try put back finds prefetchAddress
    // in pc. A state that stands otherwise at a boundary (one loaded from a
    // file) is the step machine's, and so is a start outside the window,
    // which is told before the batch's record is made.
    if (c.prefetchAddress != c.pc() || !inPlainCodeWindow(c.pc()))
        return {};
    // So is an instruction the table leaves to it, and one that was refused
    // here on its last tries (see `RefusalHint`).
    if (handlerTable[c.prefetchWord >> 3].plain == &stepMachineOnly)
        return {};
    if (refusedLately(m.translated, c.pc(), c.prefetchWord))
        return {};
    const Attention& attention = m.attention;
    const int32_t floor = budgetFloor(attention);
    const uint32_t stopPc = attention.monitorStopPc;
    Batch batch(m);
    int32_t budget = c.budget;
    const bool watchStop = stopPc <= 0177777 && inPlainCodeWindow(stopPc);
    bool refused = false;
    TranslatedCode& code = m.translated;
    uint64_t count = 0;
    if (code.enabled && !watchStop)
        count = runTranslatedBatch(batch, code, budget, floor, refused);
    else
        count = watchStop ? runBatch<true>(batch, budget, floor, stopPc, refused)
                          : runBatch<false>(batch, budget, floor, stopPc, refused);
    copyFields(c, batch.s);
    c.budget = budget;
    m.fused.fusedInstructions += count;
    m.fused.registerAccesses += batch.registerAccesses;
    m.fused.modeSwitches += batch.modeSwitched ? 1 : 0;
    if (count == 0)
        noteRefusal(code, c.pc(), c.prefetchWord);
    return {count != 0, count != 0 && refused, batch.modeSwitched};
}

} // namespace korvalith
