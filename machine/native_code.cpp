// Writing a translated block out as x86-64 code (see native_code.h).
//
// The block's code is entered as its first instruction's threaded form (the
// batch in rdi, the budget in rdx, the word read ahead in ecx) and keeps
//   rbx  the batch; every field is addressed from it
//   r12  the budget, biased as the threaded code has it (a boundary below 0
//        ends the batch)
//   r13d psw, with its condition codes kept as V, C, Z, N in bits 0-3, the
//        order pext gathers the host's flags in
// A straight run of written-out instructions takes its whole spend off the
// budget before its first instruction, and hands the run to the threaded
// code when the budget cannot pay for all of it, so that no boundary inside
// the run needs a test. Each instruction tests what it needs (its operands'
// addresses, the prefetch) before it changes anything and
// hands itself to the threaded code when a test fails: the threaded code
// then runs it and the rest of the block as the block would have run from
// its start, and counts them so. Leaving the block's trace (a branch the
// other way) or a store into translated code ends the run at that
// boundary, as the threaded code does.
#include "machine/native_code.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <list>
#include <vector>

#include "bus/memory_map.h"
#include "cpu/branch_conditions.h"
#include "cpu/costs.h"
#include "cpu/cpu.h"
#include "cpu/extended_arithmetic.h"
#include "cpu/instruction_forms.h"
#include "machine/code_memory.h"
#include "machine/translated_code.h"

// KORVALITH_NATIVE_CODE is the build's (machine/CMakeLists.txt).
#if KORVALITH_NATIVE_CODE
#define XBYAK_NO_OP_NAMES
#include <cpuid.h>
#include <xbyak/xbyak.h>
#endif

namespace korvalith {

#if KORVALITH_NATIVE_CODE

namespace {

using namespace Xbyak;
using namespace Xbyak::util;

constexpr int32_t costShort = pk11Costs.costShort;
constexpr int32_t costMedium = pk11Costs.costMedium;
constexpr int32_t costFetch = pk11Costs.costFetch;
constexpr int32_t costCycle = pk11Costs.costCycle;
constexpr int32_t costLong = pk11Costs.costLong;

// The kept condition codes.
constexpr uint32_t keptV = 1, keptC = 2, keptZ = 4, keptN = 8;

// psw's V and C swapped: from psw's order to the kept one and back.
constexpr unsigned swapVC(unsigned flags) { return (flags & ~3u) | ((flags & 1) << 1) | ((flags >> 1) & 1); }

// The branch table on the kept order, each row twice so that a bit test
// by the whole kept psw (T in bit 4) finds it.
constexpr std::array<uint32_t, 16> keptTakenTable = [] {
    std::array<uint32_t, 16> table{};
    for (unsigned condition = 0; condition < 16; ++condition) {
        uint32_t row = 0;
        for (unsigned kept = 0; kept < 16; ++kept)
            if ((branchTakenTable[condition] >> swapVC(kept)) & 1)
                row |= 1u << kept;
        table[condition] = row | row << 16;
    }
    return table;
}();

// The one flag a branch condition tests, if it tests one alone: its kept
// bit, and whether the branch is taken when the bit is set.
struct SingleFlag {
    uint32_t bit = 0;
    bool takenWhenSet = false;
};

constexpr SingleFlag singleFlag(unsigned condition) {
    using namespace branch_conditions;
    switch (condition) {
    case bne:
        return {keptZ, false};
    case beq:
        return {keptZ, true};
    case bpl:
        return {keptN, false};
    case bmi:
        return {keptN, true};
    case bvc:
        return {keptV, false};
    case bvs:
        return {keptV, true};
    case bcc:
        return {keptC, false};
    case bcs:
        return {keptC, true};
    default:
        return {};
    }
}

// A refill at pc is plain (the fused path's `passPlainAt`).
bool passPlainAt(uint32_t pc) { return pc != 0210 && pc < ioPageStart; }

// Where a branch or sob goes when taken.
uint16_t jumpTarget(const NativeForm& form, const TranslatedOp& op) {
    if (form.kind == NativeKind::sob)
        return static_cast<uint16_t>(op.pc - 2 * (op.ir & 077));
    return static_cast<uint16_t>(op.pc + 2 * static_cast<int8_t>(op.ir & 0377));
}

bool unaryWritten(UnaryOp op) {
    switch (op) {
    case UnaryOp::clr:
    case UnaryOp::com:
    case UnaryOp::inc:
    case UnaryOp::dec:
    case UnaryOp::neg:
    case UnaryOp::adc:
    case UnaryOp::sbc:
    case UnaryOp::tst:
        return true;
    default:
        return false;
    }
}

// Whether the form is written out for this instruction's register fields.
bool written(const NativeForm& f, const TranslatedOp& op) {
    const unsigned low = op.ir & 7;
    const unsigned high = (op.ir >> 6) & 7;
    switch (f.kind) {
    case NativeKind::unary:
        if (low == 7 || !unaryWritten(static_cast<UnaryOp>(f.operation)))
            return false;
        // In memory, a word clr (the firmware's and programs' clearing loops).
        return f.mode == 0 || (static_cast<UnaryOp>(f.operation) == UnaryOp::clr && !f.byte &&
                               (f.mode == 1 || f.mode == 2 || f.mode == 4));
    case NativeKind::binary: {
        const bool memory = f.sourceMode == 1 || f.sourceMode == 2 || f.sourceMode == 4;
        const bool sourceFits = f.sourceMode == 0 || (f.sourceMode == 2 && high == 7) || (memory && high != 7);
        const bool destinationFits = (f.mode == 0 || f.mode == 1 || f.mode == 2 || f.mode == 4) && low != 7;
        return sourceFits && destinationFits;
    }
    case NativeKind::branch:
    case NativeKind::sob: {
        // A jump to its own fall-through would charge by the condition; a
        // way that is not plain is the handler's to refuse.
        const uint16_t target = jumpTarget(f, op);
        if (target == op.pc || !passPlainAt(target) || !passPlainAt(op.pc))
            return false;
        return f.kind == NativeKind::branch || high != 7;
    }
    case NativeKind::shift:
        // ash by an immediate count, which the block's copy holds fixed.
        return f.mode == 2 && low == 7 && high < 6;
    case NativeKind::none:
        return false;
    }
    return false;
}

// The charge (as a positive spend, the boundary's fetch apart) of a
// written-out form along the path its tests keep it on: no prefetch hit at
// a data address, no store at the word read ahead.
int32_t formCharge(const NativeForm& f, const TranslatedOp& op) {
    switch (f.kind) {
    case NativeKind::unary:
        return f.mode != 0 ? costCycle : 0; // the word's write
    case NativeKind::binary: {
        const BinaryOp bop = static_cast<BinaryOp>(f.operation);
        const bool immediate = f.sourceMode == 2 && ((op.ir >> 6) & 7) == 7;
        int32_t charge = 0;
        if (f.sourceMode != 0)
            charge +=
                ((bop == BinaryOp::mov && !f.byte && f.mode != 0) ? costLong : costCycle) + (immediate ? costShort : 0);
        if (f.mode != 0) {
            if ((bop == BinaryOp::mov && !f.byte) || bop == BinaryOp::cmp || bop == BinaryOp::bit)
                charge += costCycle;
            else
                charge += costCycle + costMedium;
        }
        return charge;
    }
    case NativeKind::branch:
    case NativeKind::sob:
        return op.nextPc != op.pc ? costFetch : 0; // taken: the refill
    case NativeKind::shift:
        return -op.charge; // by the count alone, which is the block's
    case NativeKind::none:
        break;
    }
    return 0;
}

// What an instruction of the block is to the code written for it.
struct Plan {
    const TranslatedOp* op = nullptr;
    NativeForm form;
    bool native = false;   // written out; else its handler is called
    int32_t spend = 0;     // what it takes off the budget along the trace, its boundary's fetch too
    int32_t rest = 0;      // the spend from it to the end of its straight run
    bool runStart = false; // the first of a straight run
    bool stores = false;   // written out and may store to memory
};

class BlockWriter : public CodeGenerator {
public:
    BlockWriter(uint8_t* at, size_t room, TranslatedBlock& block, const NativeLayout& layout, const void* firstThreaded)
        : CodeGenerator(room, at), block_(block), l_(layout), firstThreaded_(firstThreaded) {
        setDefaultJmpNEAR(true);
    }

    // False when fewer than three quarters of the block's instructions are
    // written out: a called form costs native code more than threaded code
    // (the condition codes go back to psw and come out again around the
    // call), and a compile costs some 40 microseconds, so such a block
    // seldom earns its compile back.
    bool plan() {
        const unsigned n = block_.count;
        plans_.resize(n);
        unsigned writtenOut = 0;
        for (unsigned i = 0; i < n; ++i) {
            Plan& p = plans_[i];
            p.op = &block_.ops[i];
            p.form = l_.form(p.op->ir);
            p.native = written(p.form, *p.op);
            if (p.native) {
                const int32_t charge = formCharge(p.form, *p.op);
                // The handler's own charge when the block was made: a form
                // whose path then was not the one written out is called.
                p.native = -charge == p.op->charge;
                p.spend = charge + costFetch;
                p.stores = p.form.mode != 0 && (p.form.kind == NativeKind::unary ||
                                                (p.form.kind == NativeKind::binary &&
                                                 static_cast<BinaryOp>(p.form.operation) != BinaryOp::cmp &&
                                                 static_cast<BinaryOp>(p.form.operation) != BinaryOp::bit));
            }
            writtenOut += p.native ? 1 : 0;
        }
        int32_t rest = 0;
        for (unsigned i = n; i-- > 0;) {
            Plan& p = plans_[i];
            rest = p.native ? rest + p.spend : 0;
            p.rest = rest;
            p.runStart = p.native && (i == 0 || !plans_[i - 1].native);
        }
        return writtenOut != 0 && 4 * writtenOut >= 3 * n;
    }

    void write() {
        push(rbx);
        push(r12);
        push(r13);
        mov(rbx, rdi);
        mov(r12, rdx);
        movzx(r13d, word[rbx + l_.psw]);
        swapFlags(r13d, eax);
        Label top;
        L(top);
        const unsigned n = block_.count;
        for (unsigned i = 0; i < n; ++i) {
            const Plan& p = plans_[i];
            if (!p.native) {
                callHandler(i);
                continue;
            }
            if (p.runStart) {
                sub(r12, p.rest);
                jl(handOver(i, false));
            }
            switch (p.form.kind) {
            case NativeKind::unary:
                writeUnary(i);
                break;
            case NativeKind::binary:
                writeBinary(i);
                break;
            case NativeKind::branch:
                writeBranch(i);
                break;
            case NativeKind::sob:
                writeSob(i);
                break;
            case NativeKind::shift:
                writeShift(i);
                break;
            case NativeKind::none:
                break;
            }
        }
        const TranslatedOp& last = block_.ops[n - 1];
        mov(word[rbx + l_.ir], last.ir);
        if (last.nextPc == block_.pc) {
            // Round again: the word read ahead is the block's first instruction.
            add(qword[rbx + l_.count], n);
            jmp(top);
        } else {
            // The word read ahead: a called form's own (its pc may be odd,
            // and then the word is the even one below), else memory's.
            storePsw();
            if (plans_[n - 1].native) {
                mov(word[rbx + l_.registers + 14], last.nextPc);
                if (plans_[n - 1].stores)
                    mov(ecx, r10d);
                else
                    wordAt(ecx, last.nextPc);
            } else {
                movzx(ecx, dx);
            }
            mov(rdi, rbx);
            mov(rsi, reinterpret_cast<uintptr_t>(&block_.ops[n]));
            mov(rdx, r12);
            pop(r13);
            pop(r12);
            pop(rbx);
            mov(rax, reinterpret_cast<uintptr_t>(l_.blockEnd));
            jmp(rax);
        }
        // The stubs, out of the way of the straight code.
        for (Stub& s : stubs_) {
            L(s.label);
            s.write();
        }
    }

private:
    struct Stub {
        Label label;
        std::function<void()> write;
    };

    Label& stub(std::function<void()> write) {
        stubs_.emplace_back();
        stubs_.back().write = std::move(write);
        return stubs_.back().label;
    }

    Address reg(unsigned n) const { return word[rbx + l_.registers + 2 * n]; }
    Address regByte(unsigned n) const { return byte[rbx + l_.registers + 2 * n]; }
    Address field(int32_t offset) const { return word[rbx + offset]; }

    // v's V and C swapped, through t.
    void swapFlags(const Reg32& v, const Reg32& t) {
        mov(t, v);
        shr(t, 1);
        xor_(t, v);
        and_(t, 1);
        lea(t, ptr[t.cvt64() + t.cvt64() * 2]);
        xor_(v, t);
    }

    void storePsw() {
        mov(eax, r13d);
        swapFlags(eax, ecx);
        mov(field(l_.psw), ax);
    }

    // The word at the plain bus address pc, through r8.
    void wordAt(const Reg32& to, uint32_t pc) {
        mov(r8, qword[rbx + l_.pageBase + 8 * (pc >> 13)]);
        movzx(to, word[r8 + pc]);
    }

    void restoreAndReturn() {
        pop(r13);
        pop(r12);
        pop(rbx);
        ret();
    }

    // The host's flags after an operation into the kept condition codes:
    // `changed` are the codes the operation sets from them; `set` are set.
    void gather(uint32_t changed, uint32_t set = 0) {
        lahf();
        seto(al);
        pext(eax, eax, dword[rbx + l_.flagMask]);
        if ((changed & keptC) == 0)
            and_(eax, ~keptC & 017); // the host's carry of an operation that leaves C alone
        if (set != 0)
            or_(eax, set);
        and_(r13d, ~(changed | set));
        or_(r13d, eax);
    }

    // The threaded code takes over at instruction i: nothing of it has run.
    // One that failed its operands' tests is counted (see nativeReview); the
    // budget's end is not, as every run that loops in its block meets it.
    Label& handOver(unsigned i, bool failedTests) {
        return stub([this, i, failedTests] {
            const TranslatedOp& op = block_.ops[i];
            if (failedTests) {
                mov(rax, reinterpret_cast<uintptr_t>(&block_.handOvers));
                add(dword[rax], 1);
            }
            if (i > 0)
                mov(field(l_.ir), block_.ops[i - 1].ir);
            mov(word[rbx + l_.registers + 14], op.pc);
            storePsw();
            mov(rdi, rbx);
            mov(rsi, reinterpret_cast<uintptr_t>(&op));
            lea(rdx, ptr[r12 + plans_[i].rest]);
            mov(ecx, op.ir);
            pop(r13);
            pop(r12);
            pop(rbx);
            mov(rax, reinterpret_cast<uintptr_t>(i == 0 ? firstThreaded_ : reinterpret_cast<const void*>(op.handler)));
            jmp(rax);
        });
    }

    // The run ends after instruction i, which went to pc spending `spent`
    // instead of its trace's spend. The word read ahead there is memory's
    // when nothing was stored since it was read.
    Label& leave(unsigned i, uint16_t pc, int32_t spent) {
        return stub([this, i, pc, spent] {
            wordAt(eax, pc);
            leaveWith(i, pc, spent);
        });
    }

    // The rest of a leave, with the word read ahead in eax.
    void leaveWith(unsigned i, uint16_t pc, int32_t spent) {
        mov(field(l_.ir), block_.ops[i].ir);
        mov(word[rbx + l_.registers + 14], pc);
        shl(eax, 16);
        or_(eax, pc);
        mov(r9d, eax);
        storePsw();
        mov(eax, r9d);
        add(qword[rbx + l_.count], i + 1);
        lea(rdx, ptr[r12 + (plans_[i].rest - spent)]);
        restoreAndReturn();
    }

    // Where the word read ahead after a storing instruction i comes from:
    // a byte store into it leaves the prefetch as it was read, before the
    // store. The block's copy holds it when an instruction of the block
    // follows; else it is read into r10d before the store.
    bool savesAhead(unsigned i) const { return i + 1 == block_.count && block_.ops[i].nextPc != block_.pc; }
    uint16_t knownAhead(unsigned i) const { return i + 1 < block_.count ? block_.ops[i + 1].ir : block_.ops[0].ir; }
    void saveAhead(unsigned i) {
        if (!savesAhead(i))
            return;
        const uint16_t pc = block_.ops[i].nextPc;
        mov(r11, qword[rbx + l_.pageBase + 8 * (pc >> 13)]);
        movzx(r10d, word[r11 + pc]);
    }

    // The store of instruction i, at host address `host`, into a line of
    // translated code ends the run after it.
    void noteStore(unsigned i, const Reg64& host) {
        mov(rax, host);
        sub(rax, qword[rbx + l_.memoryBase]);
        shr(rax, codeLineShift);
        add(rax, qword[rbx + l_.codeLines]);
        cmp(byte[rax], 0);
        jne(stub([this, i] {
            mov(byte[rbx + l_.codeStored], 1);
            if (savesAhead(i))
                mov(eax, r10d);
            else
                mov(eax, knownAhead(i));
            leaveWith(i, block_.ops[i].nextPc, plans_[i].spend);
        }));
    }

    // The host address of bus address a's page into `base` (through eax):
    // the byte at a is [base + a].
    void pageOf(const Reg64& base, const Reg32& a) {
        mov(eax, a);
        shr(eax, 13);
        mov(base, qword[rbx + l_.pageBase + rax * 8]);
    }

    // A store to a, plain (the fused path's `plainStore`), through eax.
    void testPlainStore(const Reg32& a, Label& otherwise) {
        mov(eax, a);
        sub(ax, word[rbx + l_.storeFloor]);
        cmp(ax, word[rbx + l_.storeSpan]);
        jae(otherwise);
    }

    // The store of `value` (cx or dl) at host address r9, bus address edi:
    // through the page's plane mode when it has one, merged into the old
    // value as the fused path's `planeMerge` merges it. Uses eax, esi, r11.
    void storeThroughPlanes(bool byteStore) {
        Label plain, stored, secondMode;
        mov(eax, edi);
        shr(eax, 13);
        bt(dword[rbx + l_.planePages], eax);
        jnc(plain);
        mov(r11, qword[rbx + l_.planeModes]);
        movzx(eax, byte[r11 + rax]);
        if (byteStore)
            movzx(esi, dl);
        else
            movzx(esi, cx);
        cmp(eax, 1);
        jne(secondMode);
        // Plane mode 1: each 2-bit field that the value sets replaces the old one.
        mov(eax, esi);
        shr(eax, 1);
        or_(eax, esi);
        and_(eax, 0x5555);
        lea(eax, ptr[rax + rax * 2]);
        Label merge;
        jmp(merge);
        L(secondMode);
        cmp(eax, 2);
        jne(plain); // any other mode stores the value as it is
        // Plane mode 2: each 4-bit field that the value sets replaces the old one.
        mov(eax, esi);
        mov(r11d, esi);
        shr(r11d, 1);
        or_(eax, r11d);
        shr(r11d, 1);
        or_(eax, r11d);
        shr(r11d, 1);
        or_(eax, r11d);
        and_(eax, 0x1111);
        imul(eax, eax, 0xF);
        L(merge);
        not_(eax);
        if (byteStore) {
            movzx(r11d, byte[r9]);
            and_(r11d, eax);
            or_(r11d, esi);
            mov(byte[r9], r11b);
        } else {
            movzx(r11d, word[r9]);
            and_(r11d, eax);
            or_(r11d, esi);
            mov(word[r9], r11w);
        }
        jmp(stored);
        L(plain);
        if (byteStore)
            mov(byte[r9], dl);
        else
            mov(word[r9], cx);
        L(stored);
    }

    // The called form: its handler, then the boundary's tests.
    void callHandler(unsigned i) {
        const TranslatedOp& op = block_.ops[i];
        if (i > 0)
            mov(field(l_.ir), block_.ops[i - 1].ir); // a refusal leaves ir as it was
        mov(word[rbx + l_.registers + 14], op.pc);
        storePsw();
        mov(rdi, rbx);
        mov(esi, op.ir);
        mov(edx, op.ahead);
        mov(ecx, op.pc);
        mov(rax, reinterpret_cast<uintptr_t>(l_.handler(op.ir)));
        call(rax);
        movzx(r13d, field(l_.psw));
        swapFlags(r13d, r8d);
        // The outcome: the charge in rax, the word read ahead and pc in rdx.
        Label& refused = stub([this, i] { calledExit(i, false); });
        Label& left = stub([this, i] { calledExit(i, true); });
        cmp(rax, 1); // notPlain
        je(refused);
        add(r12, rax);
        sub(r12, costFetch);
        jl(left);
        mov(r8, rdx);
        shr(r8, 32);
        cmp(r8d, op.nextPc);
        jne(left);
        cmp(byte[rbx + l_.codeStored], 0);
        jne(left);
    }

    // A called form refused, or ran and left the run.
    void calledExit(unsigned i, bool ran) {
        if (i + (ran ? 1 : 0) > 0)
            add(qword[rbx + l_.count], i + (ran ? 1 : 0));
        mov(rax, rdx);
        shr(rax, 32);
        if (!ran)
            mov(word[rbx + l_.registers + 14], ax);
        movzx(ecx, dx);
        shl(ecx, 16);
        or_(eax, ecx);
        if (!ran)
            bts(rax, 32); // exitRefused
        mov(rdx, r12);
        restoreAndReturn();
    }

    void writeUnary(unsigned i) {
        const TranslatedOp& op = block_.ops[i];
        const NativeForm& f = plans_[i].form;
        const unsigned n = op.ir & 7;
        if (f.mode != 0) {
            clearWordInMemory(i);
            return;
        }
        const Address d = f.byte ? regByte(n) : reg(n);
        switch (static_cast<UnaryOp>(f.operation)) {
        case UnaryOp::clr:
            mov(d, 0);
            and_(r13d, ~017u);
            or_(r13d, keptZ);
            break;
        case UnaryOp::com:
            xor_(d, -1); // an immediate of all ones is one byte, sign-extended
            gather(017, keptC);
            break;
        case UnaryOp::inc:
            inc(d);
            gather(keptN | keptZ | keptV);
            break;
        case UnaryOp::dec:
            dec(d);
            gather(keptN | keptZ | keptV);
            break;
        case UnaryOp::neg:
            neg(d);
            gather(017);
            break;
        case UnaryOp::adc:
            bt(r13d, 1);
            adc(d, 0);
            gather(017);
            break;
        case UnaryOp::sbc:
            bt(r13d, 1);
            sbb(d, 0);
            gather(017);
            break;
        case UnaryOp::tst:
            cmp(d, 0);
            gather(017);
            break;
        default:
            break;
        }
    }

    // A store at edi, before anything changes: plain, and for a word not
    // at the prefetch's address, which its write would invalidate.
    void testStore(bool byteStore, uint16_t prefetch, Label& otherwise) {
        testPlainStore(edi, otherwise);
        if (!byteStore) {
            mov(eax, edi);
            and_(eax, ~1u);
            cmp(eax, prefetch);
            je(otherwise);
        }
    }

    // The destination at edi, on register n in mode 1, 2 or 4 (its step
    // `step`): the register stepped, address set, and the host address of
    // the byte or word into r9 (through eax and r8).
    void destinationAt(unsigned n, unsigned mode, int step, bool byteAccess) {
        if (mode == 2) {
            lea(eax, ptr[rdi + step]);
            mov(reg(n), ax);
        } else if (mode == 4) {
            mov(reg(n), di);
        }
        mov(field(l_.address), di);
        pageOf(r8, edi);
        if (byteAccess) {
            lea(r9, ptr[r8 + rdi]);
        } else {
            mov(eax, edi);
            and_(eax, ~1u);
            lea(r9, ptr[r8 + rax]);
        }
    }

    // clr of the word at (r), (r)+ or -(r): as a word mov of zero, with
    // clr's condition codes; latch and dataIn stay as they were.
    void clearWordInMemory(unsigned i) {
        const TranslatedOp& op = block_.ops[i];
        const unsigned n = op.ir & 7;
        const unsigned mode = plans_[i].form.mode;
        Label& otherwise = handOver(i, true);
        movzx(edi, reg(n));
        if (mode == 4)
            sub(di, 2);
        testStore(false, op.pc, otherwise);
        saveAhead(i);
        destinationAt(n, mode, 2, false);
        xor_(ecx, ecx);
        and_(r13d, ~017u);
        or_(r13d, keptZ);
        mov(field(l_.dataOut), cx);
        storeThroughPlanes(false);
        noteStore(i, r9);
    }

    // The operation of a two-operand form on the source in ecx (cl) and the
    // destination operand d, with its condition codes.
    void operate(BinaryOp op, bool byteForm, const Operand& d) {
        const Reg& source = byteForm ? static_cast<const Reg&>(cl) : static_cast<const Reg&>(cx);
        switch (op) {
        case BinaryOp::mov:
            break;
        case BinaryOp::cmp:
            cmp(source, d);
            gather(017);
            break;
        case BinaryOp::bit:
            test(d, source);
            gather(keptN | keptZ | keptV);
            break;
        case BinaryOp::bic:
            not_(ecx);
            and_(d, source);
            gather(keptN | keptZ | keptV);
            break;
        case BinaryOp::bis:
            or_(d, source);
            gather(keptN | keptZ | keptV);
            break;
        case BinaryOp::add:
            add(d, source);
            gather(017);
            break;
        case BinaryOp::sub:
            sub(d, source);
            gather(017);
            break;
        }
    }

    void writeBinary(unsigned i) {
        const TranslatedOp& op = block_.ops[i];
        const NativeForm& f = plans_[i].form;
        const BinaryOp bop = static_cast<BinaryOp>(f.operation);
        const bool b = f.byte;
        const unsigned sr = (op.ir >> 6) & 7;
        const unsigned dr = op.ir & 7;
        const unsigned sm = f.sourceMode;
        const unsigned dm = f.mode;
        const bool immediate = sm == 2 && sr == 7;
        const bool sourceMemory = sm != 0 && !immediate;
        auto step = [b](unsigned n) { return (b && n < 6) ? 1 : 2; };
        // The prefetch's address while the destination's chain runs.
        const uint16_t prefetch = static_cast<uint16_t>(op.pc + (immediate ? 2 : 0));
        Label& otherwise = handOver(i, true);

        // The tests, before anything changes: the source's address in esi,
        // the destination's in edi.
        if (sourceMemory) {
            movzx(esi, reg(sr));
            if (sm == 4)
                sub(si, step(sr));
            cmp(esi, ioPageStart);
            jae(otherwise);
            cmp(esi, op.pc); // a prefetch hit
            je(otherwise);
        }
        const bool reads = bop == BinaryOp::cmp || bop == BinaryOp::bit;
        const bool writesWord = bop == BinaryOp::mov && !b;
        if (dm != 0) {
            movzx(edi, reg(dr));
            int delta = 0;
            if (sourceMemory && sr == dr)
                delta = sm == 2 ? step(sr) : sm == 4 ? -step(sr) : 0;
            if (dm == 4)
                delta -= step(dr);
            if (delta != 0)
                add(di, delta);
            if (reads) {
                cmp(edi, ioPageStart);
                jae(otherwise);
                cmp(edi, prefetch);
                je(otherwise);
            } else {
                testStore(b, prefetch, otherwise);
            }
        }

        // The source into ecx, and latch.
        if (sm == 0) {
            if (sr == 7)
                mov(ecx, op.pc);
            else
                movzx(ecx, reg(sr));
        } else if (immediate) {
            mov(ecx, op.ahead);
            mov(field(l_.address), op.pc);
            mov(field(l_.dataIn), cx);
        } else {
            if (sm == 2) {
                lea(eax, ptr[rsi + step(sr)]);
                mov(reg(sr), ax);
            } else if (sm == 4) {
                mov(reg(sr), si);
            }
            mov(field(l_.address), si);
            pageOf(r8, esi);
            if (b) {
                mov(cl, byte[r8 + rsi]);
                mov(byte[rbx + l_.dataIn], cl);
                movzx(ecx, field(l_.dataIn));
            } else {
                mov(eax, esi);
                and_(eax, ~1u);
                movzx(ecx, word[r8 + rax]);
                mov(field(l_.dataIn), cx);
            }
        }
        mov(field(l_.latch), cx);

        if (dm == 0) {
            const Address d = b ? regByte(dr) : reg(dr);
            if (bop == BinaryOp::mov) {
                if (b) {
                    movsx(edx, cl);
                    mov(reg(dr), dx);
                    test(cl, cl);
                } else {
                    mov(reg(dr), cx);
                    test(cx, cx);
                }
                gather(keptN | keptZ | keptV);
            } else {
                operate(bop, b, d);
            }
            return;
        }

        // A memory destination at edi.
        if (!reads)
            saveAhead(i);
        destinationAt(dr, dm, step(dr), b);
        if (writesWord) {
            test(cx, cx);
            gather(keptN | keptZ | keptV);
            mov(field(l_.dataOut), cx);
            storeThroughPlanes(false);
            noteStore(i, r9);
            return;
        }
        if (reads) {
            if (b) {
                movzx(edx, byte[r9]);
                mov(byte[rbx + l_.dataIn], dl);
                operate(bop, true, dl);
            } else {
                movzx(edx, word[r9]);
                mov(field(l_.dataIn), dx);
                operate(bop, false, dx);
            }
            return;
        }
        if (b) {
            if (bop == BinaryOp::mov) {
                test(cl, cl);
                gather(keptN | keptZ | keptV);
                movzx(edx, cl);
            } else {
                movzx(edx, byte[r9]);
                operate(bop, true, dl);
                movzx(edx, dl);
            }
            mov(field(l_.dataIn), dx);
            storeThroughPlanes(true);
        } else {
            movzx(edx, word[r9]);
            operate(bop, false, dx);
            mov(field(l_.dataIn), dx);
            mov(word[r9], dx);
        }
        noteStore(i, r9);
    }

    void writeBranch(unsigned i) {
        const TranslatedOp& op = block_.ops[i];
        const unsigned condition = branchCondition(op.ir);
        const uint16_t target = jumpTarget(plans_[i].form, op);
        const bool takenInTrace = op.nextPc == target;
        if (condition == branch_conditions::br)
            return; // always taken, as in the trace
        Label& otherWay = takenInTrace ? leave(i, op.pc, costFetch) : leave(i, target, 2 * costFetch);
        const SingleFlag single = singleFlag(condition);
        if (single.bit != 0) {
            test(r13d, single.bit);
            // Taken when the bit is as takenWhenSet says.
            if (takenInTrace == single.takenWhenSet)
                jz(otherWay);
            else
                jnz(otherWay);
        } else {
            mov(eax, keptTakenTable[condition]);
            bt(eax, r13d);
            if (takenInTrace)
                jnc(otherWay);
            else
                jc(otherWay);
        }
    }

    // ash #count,R: the immediate as its chain leaves address and dataIn;
    // the value shifted in a 64-bit register, V from the sign bits shifted
    // through (cpu/extended_arithmetic.h arithmeticShift).
    void writeShift(unsigned i) {
        const TranslatedOp& op = block_.ops[i];
        const unsigned r = (op.ir >> 6) & 7;
        const int count = shiftCount(op.ahead);
        mov(field(l_.address), op.pc);
        mov(field(l_.dataIn), op.ahead);
        xor_(r8d, r8d); // C
        xor_(r9d, r9d); // V
        if (count > 0) {
            movzx(eax, reg(r));
            shl(rax, count);
            mov(ecx, eax);
            bt(eax, 16);
            setc(r8b);
            const uint64_t signs = (uint64_t{2} << count) - 1;
            mov(rdx, rax);
            shr(rdx, 15);
            mov(r11, signs);
            and_(rdx, r11);
            test(rdx, rdx);
            setnz(r9b);
            cmp(rdx, r11);
            setne(r11b);
            movzx(r11d, r11b);
            and_(r9d, r11d);
        } else if (count < 0) {
            movsx(eax, reg(r));
            bt(eax, -count - 1);
            setc(r8b);
            sar(eax, std::min(-count, 31));
            mov(ecx, eax);
        } else {
            movzx(ecx, reg(r));
        }
        mov(reg(r), cx);
        movzx(eax, cx);
        shr(eax, 15);
        shl(eax, 3); // N
        test(cx, cx);
        setz(dl);
        movzx(edx, dl);
        lea(eax, ptr[rax + rdx * 4]); // Z
        lea(eax, ptr[rax + r8 * 2]);  // C
        or_(eax, r9d);                // V
        and_(r13d, ~017u);
        or_(r13d, eax);
    }

    void writeSob(unsigned i) {
        const TranslatedOp& op = block_.ops[i];
        const uint16_t target = jumpTarget(plans_[i].form, op);
        dec(reg((op.ir >> 6) & 7));
        if (op.nextPc == target)
            jz(leave(i, op.pc, costFetch));
        else
            jnz(leave(i, target, 2 * costFetch));
    }

    TranslatedBlock& block_;
    const NativeLayout& l_;
    const void* firstThreaded_;
    std::vector<Plan> plans_;
    std::list<Stub> stubs_;
};

bool hostHasFlagInstructions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0x80000001, &a, &b, &c, &d) || (c & 1) == 0) // lahf in 64-bit mode
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || (b & (1u << 8)) == 0) // BMI2: pext
        return false;
    return true;
}

} // namespace

bool nativeCodeRuns() {
    static const bool runs = hostHasFlagInstructions();
    return runs;
}

NativeOutcome compileNativeBlock(TranslatedBlock& block, const NativeLayout& layout, TranslatedCode& code) {
    if (!code.memory || !nativeCodeRuns() || block.count == 0)
        return NativeOutcome::declined;
    // Written into plain memory first, so that the code memory is writable
    // only for the copy, and only as far as the code reaches.
    size_t size = 0;
    try {
        BlockWriter writer(code.scratch.data(), code.scratch.size(), block, layout,
                           reinterpret_cast<const void*>(block.ops[0].handler));
        if (!writer.plan())
            return NativeOutcome::declined;
        writer.write();
        size = writer.getSize();
    } catch (const Xbyak::Error&) {
        return NativeOutcome::declined; // more code than the room: the block stays threaded
    }
    const std::span<uint8_t> bytes = code.memory->bytes();
    if (code.nativeUsed + size > bytes.size())
        retireNativeCode(code);
    if (size > bytes.size())
        return NativeOutcome::declined;
    const size_t from = code.nativeUsed;
    if (!code.memory->makeWritable(from, from + size)) {
        dropNativeCode(code);
        return NativeOutcome::failed;
    }
    std::memcpy(bytes.data() + from, code.scratch.data(), size);
    if (!code.memory->makeExecutable(from, from + size)) {
        dropNativeCode(code);
        return NativeOutcome::failed;
    }
    block.threadedFirst = block.ops[0].handler;
    block.ops[0].handler = reinterpret_cast<void (*)()>(bytes.data() + from);
    code.nativeUsed = (from + size + 63) & ~size_t{63};
    ++code.nativeBlocks;
    return NativeOutcome::compiled;
}

#else

bool nativeCodeRuns() { return false; }

NativeOutcome compileNativeBlock(TranslatedBlock&, const NativeLayout&, TranslatedCode&) {
    return NativeOutcome::declined;
}

#endif

void retireNativeBlock(TranslatedBlock& block) {
    if (block.threadedFirst != nullptr) {
        block.ops[0].handler = block.threadedFirst;
        block.threadedFirst = nullptr;
    }
}

void retireNativeCode(TranslatedCode& code) {
    for (TranslatedBlock& block : code.blocks) {
        retireNativeBlock(block);
        block.nativeNever = false;
    }
    code.nativeUsed = 0;
}

void dropNativeCode(TranslatedCode& code) {
    retireNativeCode(code);
    code.memory.reset();
    ++code.nativeFailures;
}

} // namespace korvalith
