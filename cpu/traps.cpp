// Traps, the bus-error trap, HALT mode, the returns and the HALT-mode
// instructions.
//
// A trap pushes PSW, then PC, and loads PC and PSW from its vector pair:
//   start (in decode or busErrorTrap)  push psw at sp - 2
//   trapPushPc                         push pc at sp - 4
//   trapReadVector                     read the vector word
//   loadVectorPc                       pc = vector word; read vector + 2
//   loadVectorPsw                      psw = that word; prefetch, refill
// HALT-mode entry keeps pc and psw in PC' and PSW' instead of the stack and
// joins the sequence at loadVectorPc.
#include "cpu/cpu.h"

namespace korvalith {

void Cpu::startTrap(uint16_t vector) {
    latch = vector;
    sp() = static_cast<uint16_t>(sp() - 2);
    address = sp();
    dataOut = psw;
    busOp = slots.writeWord;
    nextStep = &Cpu::trapPushPc;
}

void Cpu::trapPushPc() {
    budget -= costCycle + costMedium;
    sp() = static_cast<uint16_t>(sp() - 2);
    address = sp();
    dataOut = pc();
    nextStep = &Cpu::trapReadVector;
}

void Cpu::trapReadVector() {
    budget -= costCycle + costMedium;
    address = latch;
    busOp = slots.readWord;
    nextStep = &Cpu::loadVectorPc;
}

void Cpu::loadVectorPc() {
    budget -= costLong;
    pc() = dataIn;
    address = static_cast<uint16_t>(latch + 2);
    nextStep = &Cpu::loadVectorPsw;
}

// All sixteen bits: the vector decides the mode the handler runs in.
void Cpu::loadVectorPsw() {
    budget -= costLong;
    psw = dataIn;
    busOp = slots.prefetch;
    nextStep = &Cpu::refill;
}

// Installed by a read slot in place of the instruction's next step; the rest
// of the instruction is abandoned, its register side effects kept.
void Cpu::busErrorTrap() {
    budget -= 8 * costLong + costCycle + costShort;
    startTrap(004);
}

void Cpu::trap004() { startTrap(004); }
void Cpu::trap010() { startTrap(010); }
void Cpu::bpt() { startTrap(014); }
void Cpu::iot() { startTrap(020); }
void Cpu::emt() { startTrap(030); }
void Cpu::trapInstruction() { startTrap(034); }

// Bit 8 is set before the vector is read, so the vector comes from the HALT
// map whatever mode the processor was in.
void Cpu::enterHaltMode(uint16_t vector) {
    latch = vector;
    address = vector;
    savedPsw = psw;
    savedPc = pc();
    psw = static_cast<uint16_t>(psw | pswHalt);
    busOp = slots.readWord;
    nextStep = &Cpu::loadVectorPc;
}

// Called by the machine at an instruction boundary: two pushes straight
// through the writeWord slot, then the HALT-mode entry through 0274.
void Cpu::enterVectoredInterrupt() {
    sp() = static_cast<uint16_t>(sp() - 2);
    dataOut = psw;
    address = sp();
    slots.writeWord(*this);
    sp() = static_cast<uint16_t>(sp() - 2);
    dataOut = pc();
    address = sp();
    slots.writeWord(*this);
    budget -= 8 * costFetch;
    enterHaltMode(0274);
}

void Cpu::halt() { enterHaltMode(static_cast<uint16_t>(haltVectorBase | 0170)); }

// rti and rtt alike.
void Cpu::rti() {
    address = sp();
    sp() = static_cast<uint16_t>(sp() + 2);
    busOp = slots.readWord;
    nextStep = &Cpu::rtiPopPc;
}

void Cpu::rtiPopPc() {
    budget -= costLong;
    pc() = dataIn;
    address = sp();
    sp() = static_cast<uint16_t>(sp() + 2);
    nextStep = &Cpu::rtiPopPsw;
}

// Only a return into the top 8 KB (the firmware's area) may change the mode;
// any other return keeps bit 8 and the upper byte.
void Cpu::rtiPopPsw() {
    budget -= costLong;
    if (pc() >= 0160000)
        psw = dataIn & 0777;
    else
        psw = static_cast<uint16_t>((psw & 0177400) | (dataIn & 0377));
    busOp = slots.prefetch;
    nextStep = &Cpu::refill;
}

// start and step: resume the context kept in PC' and PSW'. The changed pc
// makes the step loop refill the prefetch.
void Cpu::start() {
    pc() = savedPc;
    psw = savedPsw;
}

void Cpu::urd() {
    address = r[5];
    r[5] = static_cast<uint16_t>(r[5] + 2);
    busOp = slots.readWordUser;
    nextStep = &Cpu::urdStep;
}

void Cpu::urdStep() {
    budget -= costCycle;
    r[0] = dataIn;
    psw = static_cast<uint16_t>((psw & ~016u) | (r[0] & 0100000 ? pswN : 0) | (r[0] == 0 ? pswZ : 0));
    closeInstruction();
}

void Cpu::uwr() {
    r[5] = static_cast<uint16_t>(r[5] - 2);
    address = r[5];
    dataOut = r[0];
    psw = static_cast<uint16_t>((psw & ~016u) | (r[0] & 0100000 ? pswN : 0) | (r[0] == 0 ? pswZ : 0));
    busOp = slots.writeWordUser;
    nextStep = &Cpu::closeAfterWrite;
}

void Cpu::rdpc() { r[0] = savedPc; }
void Cpu::rdps() { r[0] = savedPsw; }
void Cpu::wrpc() { savedPc = r[0]; }
void Cpu::wrps() { savedPsw = r[0]; }

void Cpu::noOperation() {}

} // namespace korvalith
