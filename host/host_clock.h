// What the two hosts, window and headless, both take from the system: the
// local time for the machine's clock, and the report of a fatal error.
#pragma once

#include <string>

#include "bus/io_page.h"

namespace korvalith {

constexpr char fatalErrorCaption[] = "System Error!";

// The host's local time, as the machine's clock registers take it.
LocalTime hostLocalTime();

// "System Error!" and the text, each on a line of its own, on standard error.
void printFatalError(const std::string& text);

} // namespace korvalith
