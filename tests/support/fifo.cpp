#include "tests/support/fifo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvalith {

TestFifo::TestFifo(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::remove(path_);
    if (::mkfifo(path_.c_str(), 0600) != 0)
        ADD_FAILURE() << "cannot make the FIFO " << path_ << ": " << std::strerror(errno);
}

TestFifo::~TestFifo() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

// Opening the writing end meets a reader waiting in its open; closing it
// again gives the reader the end of the file. Without a reader the open fails
// at once, and the guard tries again.
void TestFifo::release() {
    int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
}

} // namespace korvalith
