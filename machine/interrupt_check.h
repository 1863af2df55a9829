// The check made at every instruction boundary: the interrupt controller's
// requests and the PPI's VIRQ against the processor's mode and priority.
#pragma once

namespace korvalith {

struct Board;

// Latch an unmasked request, then in USER mode take the highest HALT-mode
// event through 0170, or else deliver the PPI's VIRQ through 0274 when the
// priority bit allows it.
void interruptCheck(Board& board);
// Whether interruptCheck would change anything now: an unmasked request not
// latched as it stands (its vector, PPIB's bit, the event), a HALT-mode cause
// waiting in USER mode, or VIRQ with the priority bit clear. Otherwise the
// check changes nothing and may be skipped.
bool interruptCheckActs(const Board& board);

} // namespace korvalith
