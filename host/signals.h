// Ctrl-C and the signals that end the run. What SIGINT means is chosen once,
// when the handlers are installed: where the console monitor can break in
// (the console is a terminal, or --monitor was given) it asks for the
// prompt; elsewhere it ends the run, as SIGTERM always does, and so does
// every other signal whose default is to end the process (SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, ..., the real-time ones), the faults
// aside. Either way the handler
// only notes the signal; the host's loop looks at the notes between frames
// and while the prompt waits, and ends the run in order (the window
// released, the console flushed, the trace put in place) with status 128 +
// the signal's number.
#pragma once

namespace korvalith {

void installSignalHandlers(bool interruptBreaksIn);

// A Ctrl-C has asked for the prompt since the last call (and the note is
// taken).
bool takeBreakInRequest();

// The signal that ends the run (the first of them to come), or 0.
int terminationSignal();

} // namespace korvalith
