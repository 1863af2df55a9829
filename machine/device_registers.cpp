// The floppy controller's and the keyboard matrix's registers:
//
//   0161040 FDDBR   read: next sector-buffer byte      write: ignored
//   0161056 FDDBCR  read: rewind, 0101                 write: 020 raises line 1
//   0161064 KBDR    read: next matrix row              write: default
//   0161066 KBDCR   read: default                      write: back to row 0
//   0161070 FDDMSR  read: controller status            write: default
//   0161072 FDDDR   read: next result byte             write: next command byte
//   0161076 FDDCR   read: 0                            write: transfer size, 020 resets
#include "machine/device_registers.h"

#include "machine/machine.h"

namespace korvalith {

namespace {

void raiseFloppyIf(Machine& m, bool request) {
    if (request)
        raiseInterruptRequest(m, irqFloppy);
}

uint16_t readFddBrRegister(Machine& m) { return readFddBr(*m.floppy); }
uint16_t readFddBcrRegister(Machine& m) { return readFddBcr(*m.floppy); }
void writeFddBcrRegister(Machine& m, uint16_t v) { raiseFloppyIf(m, writeFddBcr(*m.floppy, v)); }
uint16_t readFddMsrRegister(Machine& m) { return readFddMsr(*m.floppy); }
uint16_t readFddDrRegister(Machine& m) { return readFddDr(*m.floppy); }
void writeFddDrRegister(Machine& m, uint16_t v) { raiseFloppyIf(m, writeFddDr(*m.floppy, v)); }
uint16_t readFddCrRegister(Machine& m) { return readFddCr(*m.floppy); }
void writeFddCrRegister(Machine& m, uint16_t v) { writeFddCr(*m.floppy, v); }
void ignoreWrite(Machine&, uint16_t) {}

uint16_t readKbdrRegister(Machine& m) { return readKbdr(m.keyboard); }
void writeKbdcrRegister(Machine& m, uint16_t v) { writeKbdcr(m.keyboard, v); }

} // namespace

void installDeviceHandlers(Machine& m) {
    IoPage& io = *m.io;
    auto at = [](uint16_t address) { return address & 07777u; };
    io.read[at(FDDBR)] = readFddBrRegister;
    io.writeWord[at(FDDBR)] = ignoreWrite;
    io.read[at(FDDBCR)] = readFddBcrRegister;
    io.writeWord[at(FDDBCR)] = writeFddBcrRegister;
    io.read[at(FDDMSR)] = readFddMsrRegister;
    io.read[at(FDDDR)] = readFddDrRegister;
    io.writeWord[at(FDDDR)] = writeFddDrRegister;
    io.read[at(FDDCR)] = readFddCrRegister;
    io.writeWord[at(FDDCR)] = writeFddCrRegister;
    io.read[at(KBDR)] = readKbdrRegister;
    io.writeWord[at(KBDCR)] = writeKbdcrRegister;
}

void scanKeyboard(Machine& m) {
    if (scanKeyMatrix(m.keyboard, std::span<const uint8_t, 256>(m.hostState->keys.currentKeys)))
        raiseInterruptRequest(m, irqKeyboard);
}

} // namespace korvalith
