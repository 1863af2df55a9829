#include "base/console.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace korvalith {

namespace {

// A guest that floods the console is written out in pieces of this size
// instead of growing the held text without end.
constexpr size_t flushThreshold = 65536;

// The digits of `value`, lowest first, in base 8, 10 or 16; none for 0.
size_t lowDigitsFirst(char* digits, unsigned value, char conversion) {
    const char* const digitSet = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    size_t count = 0;
    if (conversion == 'u') {
        for (; value != 0; value /= 10)
            digits[count++] = digitSet[value % 10];
    } else {
        const unsigned shift = conversion == 'o' ? 3 : 4;
        for (; value != 0; value >>= shift)
            digits[count++] = digitSet[value & ((1u << shift) - 1)];
    }
    return count;
}

// The text of `format` with its conversions filled in, as vsnprintf
// writes it, when every conversion is of an unsigned int (u, o, x, X) with
// at most the '0' flag, a width and a precision, and the text fits in
// `size`; -1 otherwise. The machine's hottest lines (the warnings that show
// pc) are of this kind, and they come thousands of times a frame when a
// program runs astray; vsnprintf costs far more per line.
int formatUnsigned(char* out, size_t size, const char* format, va_list arguments) {
    size_t length = 0;
    for (const char* f = format;;) {
        const char* const percent = std::strchr(f, '%');
        const size_t text = percent ? size_t(percent - f) : std::strlen(f);
        if (size - length < text)
            return -1;
        std::memcpy(out + length, f, text);
        length += text;
        if (!percent)
            return int(length);
        f = percent + 1;
        if (*f == '%') {
            if (length == size)
                return -1;
            out[length++] = *f++;
            continue;
        }
        bool zeros = false;
        for (; *f == '0'; ++f)
            zeros = true;
        size_t width = 0;
        for (; *f >= '0' && *f <= '9'; ++f) {
            width = width * 10 + size_t(*f - '0');
            if (width > size)
                return -1;
        }
        size_t precision = 1;
        bool precise = false;
        if (*f == '.') {
            precise = true;
            precision = 0;
            for (++f; *f >= '0' && *f <= '9'; ++f) {
                precision = precision * 10 + size_t(*f - '0');
                if (precision > size)
                    return -1;
            }
        }
        const char conversion = *f++;
        if (conversion != 'u' && conversion != 'o' && conversion != 'x' && conversion != 'X')
            return -1;
        char digits[sizeof(unsigned) * 3];
        size_t count = lowDigitsFirst(digits, va_arg(arguments, unsigned), conversion);
        // A zero has one digit, or none at a precision of 0.
        const size_t shown = std::max(count, precision);
        // The '0' flag pads with zeros only where no precision is given.
        const size_t padding = width > shown ? width - shown : 0;
        const size_t leadingZeros = shown - count + (zeros && !precise ? padding : 0);
        const size_t spaces = zeros && !precise ? 0 : padding;
        if (size - length < spaces + leadingZeros + count)
            return -1;
        for (size_t i = 0; i < spaces; ++i)
            out[length++] = ' ';
        for (size_t i = 0; i < leadingZeros; ++i)
            out[length++] = '0';
        while (count > 0)
            out[length++] = digits[--count];
    }
}

// The general case, by vsnprintf.
void printFormatted(Console& console, const char* format, va_list arguments) {
    char small[256];
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (size_t(length) < sizeof small) {
        console.write(std::string_view(small, size_t(length)));
    } else {
        std::string text(size_t(length) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.resize(size_t(length));
        console.write(text);
    }
    va_end(again);
}

} // namespace

void Console::write(std::string_view text) {
    if (muted_ || text.empty())
        return;
    atLineStart_ = text.back() == '\n';
    if (copy_)
        copy_->append(text);
    held_.append(text);
    if (stream_ && held_.size() >= flushThreshold)
        flush();
}

void Console::print(const char* format, ...) {
    char small[256];
    va_list arguments;
    va_start(arguments, format);
    va_list general;
    va_copy(general, arguments);
    const int length = formatUnsigned(small, sizeof small, format, arguments);
    va_end(arguments);
    if (length >= 0)
        write(std::string_view(small, size_t(length)));
    else
        printFormatted(*this, format, general);
    va_end(general);
}

void Console::flush() {
    if (!stream_ || held_.empty())
        return;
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
