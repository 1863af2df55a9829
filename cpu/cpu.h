// The processor core: a PDP-11-family processor with a HALT mode, run as a
// state machine of bus cycles.
//
// The core never executes an instruction in one call. Each instruction is a
// chain of small execute steps; a step does the internal work that follows one
// bus cycle and names the next bus cycle (`busOp`) and the next step
// (`nextStep`). The machine drives the core with a loop that, per pass, calls
// the pending bus operation and then the pending step (see `runPass`).
//
// Bus cycles go through twelve slots that the machine installs in `slots`;
// the core knows nothing about the bus beyond the slot contract written at
// `BusSlots` below.
#pragma once

#include <cstdint>

#include "cpu/bus.h"
#include "cpu/instruction_forms.h"

namespace korvalith {

class Cpu;
struct ExtendedCosts; // cpu/extended_arithmetic.h

// An execute step: runs after one bus cycle and names the next one.
using Step = void (Cpu::*)();
// A bus slot: one bus cycle, carried out by the machine the core runs on.
using BusSlot = void (*)(Cpu&);

// The twelve bus slots, in their fixed order. All use `address` as the bus
// address; word slots ignore its bit 0.
//
//   fetch          pc += 2; ir = prefetchWord; prefetchAddress = pc;
//                  prefetchWord = word at pc
//   prefetch       prefetchWord = word at pc; prefetchAddress = pc
//   readWord       prefetch hit (address == prefetchAddress): dataIn =
//                  prefetchWord, prefetchAddress = pc, prefetchWord = word at
//                  pc, and the slot may charge time; otherwise dataIn = word
//                  at address
//   readWordSource as readWord (source of cmp, bit, bic, bis, add, sub)
//   readWordMove   as readWord (source of mov)
//   writeWord      a write to prefetchAddress makes it odd (invalid);
//                  word at address = dataOut
//   rmwWord        dataIn = word at address (no prefetch-hit test); then
//                  busOp = the bus's word write-back, nextStep =
//                  afterReadStep. The write-back invalidates a matching
//                  prefetch and stores dataIn at address
//   readByte       prefetch hit as readWord (the whole word goes to dataIn);
//                  otherwise low byte of dataIn = byte at address
//   readByteSource as readByte
//   rmwByte        low byte of dataIn = byte at address; busOp = the byte
//                  write-back (stores the low byte of dataIn), nextStep =
//                  afterReadStep
//   readWordUser   dataIn = word at address in the USER map (urd)
//   writeWordUser  word at address in the USER map = dataOut (uwr)
//
// A read slot may replace `nextStep` with `&Cpu::busErrorTrap` to abort the
// instruction into the bus-error trap.
struct BusSlots {
    BusSlot fetch = nullptr;
    BusSlot prefetch = nullptr;
    BusSlot readWord = nullptr;
    BusSlot readWordSource = nullptr;
    BusSlot readWordMove = nullptr;
    BusSlot writeWord = nullptr;
    BusSlot rmwWord = nullptr;
    BusSlot readByte = nullptr;
    BusSlot readByteSource = nullptr;
    BusSlot rmwByte = nullptr;
    BusSlot readWordUser = nullptr;
    BusSlot writeWordUser = nullptr;
};

// PSW bits that the core acts on.
constexpr uint16_t pswC = 01;
constexpr uint16_t pswV = 02;
constexpr uint16_t pswZ = 04;
constexpr uint16_t pswN = 010;
constexpr uint16_t pswT = 020;     // stored only: there is no trace trap
constexpr uint16_t pswP = 0200;    // masks the machine's vectored interrupt
constexpr uint16_t pswHalt = 0400; // HALT mode when set, USER mode when clear

class Cpu {
public:
    // --- Processor state. Only the low 16 bits of every register count. ---
    uint16_t ir = 0;           // the instruction being executed
    uint16_t prefetchWord = 0; // the instruction-stream word read ahead
    uint16_t r[8] = {};        // R0-R7; R6 is sp, R7 is pc
    uint16_t psw = 0;
    uint16_t dataIn = 0;          // last read; also the result of a read-modify-write
    uint16_t dataOut = 0;         // data for the next write
    uint16_t latch = 0;           // source operand, vector address, mfps byte
    uint16_t address = 0;         // bus address of the next bus cycle
    uint16_t prefetchAddress = 0; // where prefetchWord came from; odd = invalid
    uint16_t savedPc = 0;         // PC'
    uint16_t savedPsw = 0;        // PSW'
    uint16_t indexBase = 0;       // register value an index word is added to

    // Cycle budget in cost units; steps and slots subtract their costs.
    int32_t budget = 0;
    // The cost table, set by the machine.
    int32_t costAdjust = 0;
    int32_t costTick = 0;
    int32_t costShort = 0;
    int32_t costMedium = 0;
    int32_t costFetch = 0;
    int32_t costCycle = 0;
    int32_t costLong = 0;

    uint16_t haltVectorBase = 0; // OR-ed with 0170 for the halt instruction
    // The machine the core runs on: its slots reach their own record here,
    // and the core reports to it what it cannot do.
    Bus* bus = nullptr;

    Step nextStep = &Cpu::decode;
    Step afterReadStep = nullptr;
    BusSlot busOp = nullptr;
    BusSlots slots;

    uint16_t& sp() { return r[6]; }
    uint16_t& pc() { return r[7]; }
    bool inHaltMode() const { return (psw & pswHalt) != 0; }

    // One pass of the step loop: the pending bus operation, then the pending
    // step, then the refill rule (a completed instruction that left pc away
    // from the prefetch gets a prefetch and a refill step). Returns true when
    // the pass ended at an instruction boundary.
    bool runPass();
    bool atInstructionBoundary() const { return busOp == slots.fetch; }

    // --- Named steps that the machine and its slots install or call. ---
    void decode();
    void refill();
    void busErrorTrap();
    void loadVectorPc();
    void loadVectorPsw();

    // HALT-mode entry through a vector: saves pc and psw in PC' and PSW',
    // sets PSW bit 8 and reads the new pc and psw from the vector pair.
    void enterHaltMode(uint16_t vector);
    // The machine's vectored interrupt at an instruction boundary: pushes psw
    // and pc through the writeWord slot, then enters HALT mode through 0274.
    void enterVectoredInterrupt();

    // The remaining steps of the instruction chains, by the files that
    // implement them.

    // cpu.cpp: the closing steps and the unrealized-instruction path.
    void closeAfterWrite();
    void closeAfterRmw();
    void closeAfterCall();
    void closeInstruction(); // no charge: busOp = fetch, nextStep = decode
    void unrealized();

    // decode.cpp: the high-byte table and the handlers it jumps to.
    static Step decodeEntry(uint8_t highByte);
    template <Step S0, Step S1, Step S2, Step S3>
    void bySubOperation(); // by bits 6-7, in a high byte several forms share
    template <unsigned Quarter>
    void byLowCode(); // by bits 0-5, in a quarter (bits 6-15) several forms share
    template <UnaryOp Op, bool Byte>
    void unary();
    template <BinaryOp Op, unsigned SourceMode, bool Byte>
    void binary();
    template <BinaryOp Op, bool Byte>
    void binaryDestination();
    void jmp();
    void jsr();
    void sxt();
    void mfps();
    void mtps();
    void mul();
    void div();
    void ash();
    void ashc();
    void xorOp();

    // addressing.h: the addressing chains, one per access kind.
    template <AccessKind K>
    void startChain(unsigned mode, unsigned reg);
    template <AccessKind K>
    void issue();
    template <AccessKind K>
    void pointerStep();
    template <AccessKind K>
    void indexStep();
    template <AccessKind K>
    void indexPointerStep();

    // operations.h: the operation steps of the one- and two-operand
    // instructions with a memory operand.
    template <UnaryOp Op, bool Byte>
    void unaryReadStep();
    template <UnaryOp Op, bool Byte>
    void unaryModifyStep();
    template <BinaryOp Op, bool Byte>
    void binarySourceStep();
    template <BinaryOp Op, bool Byte>
    void binaryReadStep();
    template <BinaryOp Op, bool Byte>
    void binaryModifyStep();

    // execute.cpp: the operation steps that are not generic, and the
    // extended arithmetic shared by register and memory forms.
    void moveByteStep();
    void xorStep();
    void mtpsStep();
    void mulStep();
    void divStep();
    void ashStep();
    void ashcStep();
    // The arithmetic itself is cpu/extended_arithmetic.h.
    ExtendedCosts extendedCosts() const;
    void multiply(uint16_t source);
    void divide(uint16_t source);
    void shiftArithmetic(uint16_t source);
    void shiftArithmeticCombined(uint16_t source);
    void branch();
    void sob();
    void mark();
    void markPop();
    void rts();
    void rtsPop();
    void jsrPush();
    void conditionCodes();

    // traps.cpp: traps, returns, HALT mode and the HALT-mode instructions.
    void startTrap(uint16_t vector);
    void trapPushPc();
    void trapReadVector();
    void trap004();
    void trap010();
    void bpt();
    void iot();
    void emt();
    void trapInstruction();
    void halt();
    void rti();
    void rtiPopPc();
    void rtiPopPsw();
    void start();
    void urd();
    void urdStep();
    void uwr();
    void rdpc();
    void rdps();
    void wrpc();
    void wrps();
    void noOperation();
};

} // namespace korvalith
