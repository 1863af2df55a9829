/*
 * Prepares descriptors 0 to 2, turns two fatal write signals into ordinary errors, and reports
 * failed output as text.
 */
#include "host/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace korvalith {

void openClosedStandardDescriptors() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        // Only EBADF means closed. Going up from 0 matters: when 1 is tested, 0 is already open,
        // so the lowest free number is 1.
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        // open takes the lowest free number: the one just found closed.
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            ::dup2(opened, descriptor);
            ::close(opened);
        }
    }
}

void ignoreWriteSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void reportStandardOutputFailure(const std::string& reason) {
    std::fprintf(stderr, standardOutputFailedText, reason.c_str());
}

std::string writeStandardOutput(const std::string& text) {
    // Cleared so that an older error isn't reported; EIO stands in when the stream fails without
    // setting errno.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return {};
    return std::strerror(errno ? errno : EIO);
}

} // namespace korvalith
