/*
 * Points descriptor 1 at /dev/null; if that cannot be opened, output stays as it was.
 */
#include "fuzz/fuzz_input.h"

#include <fcntl.h>
#include <unistd.h>

namespace korvalith {

void silenceStandardOutput() {
    std::fflush(stdout);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

} // namespace korvalith
