#include "host/signals.h"

#include <signal.h>

#include <initializer_list>

namespace korvalith {

namespace {

// A signal handler reaches nothing but process-wide objects, and of those
// only a flag of this type is safe to set from it: these two are the
// program's only global state, written by the handlers, read and cleared
// by the host's loop.
volatile sig_atomic_t breakInRequested = 0;
volatile sig_atomic_t endingSignal = 0;

void askForPrompt(int) { breakInRequested = 1; }

// The first signal is the one the run ends with.
void endRun(int signal) {
    if (!endingSignal)
        endingSignal = signal;
}

// No SA_RESTART: a wait on the console returns at the signal, so the loop
// sees it at once.
void handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
}

} // namespace

void installSignalHandlers(bool interruptBreaksIn) {
    handle(SIGINT, interruptBreaksIn ? askForPrompt : endRun);
    // Every other signal whose default ends the process, but for the faults
    // (after which nothing can go on) and the two that a write refused
    // raises (ignored: host/standard_streams.h): closing the terminal
    // (SIGHUP), Ctrl-\, a timer or a CPU limit running out, a user's signal.
    for (const int signal :
         {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
        handle(signal, endRun);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        handle(signal, endRun);
}

bool takeBreakInRequest() {
    if (!breakInRequested)
        return false;
    breakInRequested = 0;
    return true;
}

int terminationSignal() { return endingSignal; }

} // namespace korvalith
