/*
 * Reads the system's local time and writes fatal errors to standard error.
 */
#include "host/host_clock.h"

#include <cstdio>
#include <ctime>

namespace korvalith {

LocalTime hostLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm counts months from 0 and years from 1900, hence the two additions.
    return LocalTime{local.tm_sec,  local.tm_min,     local.tm_hour,       local.tm_wday,
                     local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

void printFatalError(const std::string& text) {
    std::fprintf(stderr, "%s\n%s\n", fatalErrorCaption, text.c_str());
    std::fflush(stderr);
}

} // namespace korvalith
