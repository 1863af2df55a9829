/*
 * Reads a typed word as a number in two steps: the marks around it, or else the caller's
 * BareNumbers, choose the base, and then the bare digits are added up with a check for overflow.
 * The signed reading takes off its sign and goes through the same steps, so both accept the same
 * forms. A refusal is worded in one place and quotes the word as it was typed.
 */
#include "base/number_text.h"

namespace korvalith {

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Above every base used here, so the caller's one comparison with the base also refuses
    // characters that are no digit at all.
    return 99;
}

// The digits alone, in `base`; false when one is not a digit of it, or the
// value would not fit in 64 bits (`tooLarge` then set).
bool readDigits(std::string_view digits, unsigned base, uint64_t& value, bool& tooLarge) {
    if (digits.empty())
        return false;
    value = 0;
    for (char c : digits) {
        const unsigned digit = unsigned(digitValue(c));
        if (digit >= base)
            return false;
        // Checked before multiplying, since the product itself would wrap. In decimal, after
        // 1844674407370955161 a 5 still fits (the largest 64-bit value), but a 6 lowers the limit
        // to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / base) {
            tooLarge = true;
            return false;
        }
        value = value * base + digit;
    }
    return true;
}

// `letter` must be lower case; its capital is worked out from it.
bool hasPrefix(std::string_view word, char letter) {
    return word.size() >= 2 && word[0] == '0' && (word[1] == letter || word[1] == letter - 'a' + 'A');
}

} // namespace

namespace {

enum class Reading { value, notANumber, tooLarge };

// Marks are tested before `bare`, so under decimalOrCOctal "017" is 15 but "017." is 17. A lone
// "0" stays decimal, as taking its zero off would leave no digits. "0x" alone is refused for that
// reason.
Reading readMagnitude(std::string_view word, BareNumbers bare, uint64_t& value) {
    unsigned base = 10;
    std::string_view digits = word;
    if (hasPrefix(word, 'x')) {
        base = 16;
        digits.remove_prefix(2);
    } else if (!word.empty() && word[0] == '$') {
        base = 16;
        digits.remove_prefix(1);
    } else if (hasPrefix(word, 'o')) {
        base = 8;
        digits.remove_prefix(2);
    } else if (!word.empty() && word.back() == '.') {
        digits.remove_suffix(1);
    } else if (bare == BareNumbers::hexadecimal) {
        base = 16;
    } else if (bare == BareNumbers::decimalOrCOctal && word.size() > 1 && word[0] == '0') {
        base = 8;
        digits.remove_prefix(1);
    }
    bool tooLarge = false;
    if (readDigits(digits, base, value, tooLarge))
        return Reading::value;
    return tooLarge ? Reading::tooLarge : Reading::notANumber;
}

Error refused(Reading reading, std::string_view word, BareNumbers bare) {
    if (reading == Reading::tooLarge)
        return failure("'" + std::string(word) + "' is beyond 64 bits");
    return failure("'" + std::string(word) + "' is not a number (" + numberForms(bare) + ")");
}

} // namespace

Result<uint64_t> readNumber(std::string_view word, BareNumbers bare) {
    uint64_t value = 0;
    const Reading reading = readMagnitude(word, bare, value);
    if (reading != Reading::value)
        return refused(reading, word, bare);
    return value;
}

Result<int64_t> readSignedNumber(std::string_view word, BareNumbers bare) {
    const bool negative = !word.empty() && word[0] == '-';
    std::string_view magnitude = word;
    if (!word.empty() && (word[0] == '-' || word[0] == '+'))
        magnitude.remove_prefix(1);
    uint64_t value = 0;
    Reading reading = readMagnitude(magnitude, bare, value);
    // The negative side reaches one further: 2^63 is allowed after '-' only.
    if (reading == Reading::value && value > (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX)))
        reading = Reading::tooLarge;
    if (reading != Reading::value)
        return refused(reading, word, bare);
    // Negated while unsigned, where wrapping is defined; 2^63 has no positive int64_t to negate.
    return negative ? int64_t(0 - value) : int64_t(value);
}

std::string numberForms(BareNumbers bare) {
    switch (bare) {
    case BareNumbers::hexadecimal:
        return "hexadecimal 1F, 0x1F or $1F; octal 0o17; decimal 31.";
    case BareNumbers::decimal:
        return "decimal 31 or 31.; hexadecimal 0x1F or $1F; octal 0o17";
    case BareNumbers::decimalOrCOctal:
        break;
    }
    return "decimal 31 or 31.; hexadecimal 0x1F or $1F; octal 0o17 or 017";
}

} // namespace korvalith
