#include "host/standard_streams.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "host/signals.h"

namespace korvalith {

namespace {

struct GivingUp {
    int descriptor;
    bool (*giveUp)();
};

// A descriptor that polls writable takes a piece of PIPE_BUF bytes without
// blocking (a pipe has a free page; a file always takes it), so a wait is
// in poll, which the signal and the timeout both end. Only a descriptor that
// takes nothing now gives up: the lines of the run's orderly end still go
// out where the reader reads. The stream takes a write function's short
// count for a failure, so it writes all or fails, with errno set.
ssize_t writeUnlessGivenUp(void* cookie, const char* data, size_t size) {
    const GivingUp& g = *static_cast<const GivingUp*>(cookie);
    size_t written = 0;
    while (written < size) {
        pollfd ready{g.descriptor, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, 0);
        if (polled > 0) {
            const ssize_t done = ::write(g.descriptor, data + written, std::min(size - written, size_t(PIPE_BUF)));
            if (done > 0)
                written += size_t(done);
            else if (done < 0 && errno != EINTR && errno != EAGAIN)
                break;
            continue;
        }
        if (polled < 0 && errno != EINTR)
            break;
        if (g.giveUp()) {
            errno = EINTR;
            break;
        }
        ::poll(&ready, 1, giveUpWaitMilliseconds);
    }
    return ssize_t(written);
}

int closeGivingUp(void* cookie) {
    delete static_cast<GivingUp*>(cookie);
    return 0;
}

} // namespace

FILE* openGivingUpStream(int descriptor, bool (*giveUp)()) {
    auto* cookie = new GivingUp{descriptor, giveUp};
    FILE* stream = ::fopencookie(cookie, "w", {nullptr, writeUnlessGivenUp, nullptr, closeGivingUp});
    if (!stream) {
        delete cookie;
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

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

// A write gives up with EINTR only when it was asked to (the stream retries
// an interrupted write itself).
bool consoleFailedOnItsOwn(const Console& console) {
    return console.writeFailed() && console.writeErrorNumber() != EINTR;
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
