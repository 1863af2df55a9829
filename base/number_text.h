// The one way a number a user types is read: at the monitor's prompt, in
// the debugger's commands, in pdp11asm's options and in --input scripts.
//
// The same marks say the base everywhere:
//
//   0x1F  0X1F  $1F   hexadecimal
//   0o17  0O17        octal
//   31.               decimal (a final point, as in the assembler's source)
//
// A number without a mark keeps the reading of the place it is typed in:
// hexadecimal at the prompt (as the dump beside it shows values), decimal
// for counts, decimal or C's 0-prefixed octal for pdp11asm's options and a
// script's key numbers. Digits of either case; nothing else in the word, no
// blanks, no sign (the signed reading takes one '-' or '+' first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace korvalith {

enum class BareNumbers : uint8_t {
    hexadecimal,     // the monitor's and the debugger's addresses and values
    decimal,         // counts: steps, words, frames, motion
    decimalOrCOctal, // decimal, but 0-prefixed octal (017) as C reads it
};

// The value of `word`, or why it is not a number: "'12g' is not a number
// (...)", the reason naming the word and the forms it could take; a value
// beyond 64 bits is refused too.
Result<uint64_t> readNumber(std::string_view word, BareNumbers bare);

// The same, with one '-' or '+' allowed first; beyond the range of int64_t
// refused.
Result<int64_t> readSignedNumber(std::string_view word, BareNumbers bare);

// How numbers are written where `bare` is the reading: a few words for a
// usage line ("hexadecimal (1F, 0x1F, $1F), octal 0o17, decimal 31.").
std::string numberForms(BareNumbers bare);

} // namespace korvalith
