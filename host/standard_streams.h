// The program's standard streams, made safe at start: a descriptor 0, 1 or
// 2 that the caller left closed is opened on /dev/null (else the next file
// the program opens would take its number and receive the console), and a
// write that the system refuses (a reader that stopped reading, a file size
// limit) fails with an error the program reports, instead of killing it
// with SIGPIPE or SIGXFSZ before its files are written.
#pragma once

#include <string>

namespace korvalith {

constexpr char standardOutputFailedText[] = "korvalith: can't write to standard output: %s\n";

// Before anything else opens a file.
void openClosedStandardDescriptors();

void ignoreWriteSignals();

// standardOutputFailedText with the reason, on standard error.
void reportStandardOutputFailure(const std::string& reason);

// Writes the text to standard output at once; the system's reason when it
// could not, else empty.
std::string writeStandardOutput(const std::string& text);

} // namespace korvalith
