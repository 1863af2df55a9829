// The program's standard streams, made safe at start: a descriptor 0, 1 or
// 2 that the caller left closed is opened on /dev/null (else the next file
// the program opens would take its number and receive the console), and a
// write that the system refuses (a reader that stopped reading, a file size
// limit) fails with an error the program reports, instead of killing it
// with SIGPIPE or SIGXFSZ before its files are written.
//
// The console's stream onto standard output gives up a write once a signal
// that ends the run is noted: a reader that stopped reading (a stalled
// pipe, a terminal held by Ctrl-S) then delays the run's end by at most one
// short wait, not until the reader reads again.
#pragma once

#include <cstdio>
#include <string>

namespace korvalith {

class Console;

constexpr char standardOutputFailedText[] = "korvalith: can't write to standard output: %s\n";

// Before anything else opens a file.
void openClosedStandardDescriptors();

void ignoreWriteSignals();

// A stream onto `descriptor` whose writes wait for the descriptor to take
// bytes, a pipe's atomic piece at a time, and fail with EINTR as soon as
// `giveUp` says so (it is asked before each piece and at least every
// `giveUpWaitMilliseconds` while the descriptor takes nothing). Unbuffered,
// as standard output is. Null when the system cannot make one.
constexpr int giveUpWaitMilliseconds = 100;
FILE* openGivingUpStream(int descriptor, bool (*giveUp)());

// The console's stream failed other than by giving up (at a signal, at the
// window's close): that failure is the run's to report.
bool consoleFailedOnItsOwn(const Console& console);

// standardOutputFailedText with the reason, on standard error.
void reportStandardOutputFailure(const std::string& reason);

// Writes the text to standard output at once; the system's reason when it
// could not, else empty.
std::string writeStandardOutput(const std::string& text);

} // namespace korvalith
