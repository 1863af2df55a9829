/*
 * Gathers console text in memory and passes it to a C stream in batches. Formatted and plain text
 * end in the same append, which flushes by itself only when a stream is set and 65536 bytes are
 * held; without a stream the text stays until it is taken.
 */
#include "machine/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace korvalith {

namespace {

// A guest that floods the console is written out in pieces of this size
// instead of growing the held text without end.
constexpr size_t flushThreshold = 65536;

} // namespace

void Console::write(std::string_view text) {
    held_.append(text);
    if (stream_ && held_.size() >= flushThreshold)
        flush();
}

void Console::print(const char* format, ...) {
    char small[256];
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    // This call uses up its argument list, so the longer path formats from the copy: 255
    // characters fit beside the terminator, 256 do not.
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (size_t(length) < sizeof small) {
        write(std::string_view(small, size_t(length)));
    } else {
        std::string text(size_t(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(size_t(length));
        write(text);
    }
    va_end(again);
}

void Console::flush() {
    if (!stream_ || held_.empty())
        return;
    // After one failure the stream is not tried again, but the held text is still dropped.
    if (!writeFailed_) {
        errno = 0;
        const size_t written = std::fwrite(held_.data(), 1, held_.size(), stream_);
        if (written != held_.size() || std::fflush(stream_) != 0) {
            writeFailed_ = true;
            writeErrno_ = errno ? errno : EIO;
        }
    }
    held_.clear();
}

std::string Console::writeFailure() const { return writeFailed_ ? std::strerror(writeErrno_) : ""; }

std::string Console::take() {
    std::string text;
    text.swap(held_);
    return text;
}

} // namespace korvalith
