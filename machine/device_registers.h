// Where the machine meets its two devices of their own, the floppy
// controller and the keyboard matrix: their registers in the I/O page and the
// interrupt requests they raise.
#pragma once

namespace korvalith {

struct Machine;

// Puts the devices' register handlers into the I/O page tables (before the
// even byte writes are tied to the word handlers).
void installDeviceHandlers(Machine& machine);
// The frame's scan of the keyboard matrix; raises request line 4 when a row changed.
void scanKeyboard(Machine& machine);

} // namespace korvalith
