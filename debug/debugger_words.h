// The words of a debugger command line, the numbers in them, and the way
// the debugger shows a machine value: hexadecimal, as the monitor reads and
// prints numbers, with the octal a PDP-11 user thinks in beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalith {

// The blank-separated words of a line.
std::vector<std::string_view> splitWords(std::string_view line);

// A number as the debugger reads it: hexadecimal digits, optionally after
// "0x"; octal digits after "0o" ("0o177560"). Upper and lower case alike.
// None when the word is not such a number or does not fit in 32 bits.
std::optional<uint32_t> parseNumber(std::string_view word);

// "1F0A (017412)": a 16-bit value, 4 hexadecimal and 6 octal digits.
std::string showWord(uint16_t value);
// "0A (012)": a byte, 2 hexadecimal and 3 octal digits.
std::string showByte(uint8_t value);
// "01F0A0 (00770240)": a physical address, 6 hexadecimal and 8 octal digits.
std::string showPhysical(uint32_t address);

} // namespace korvalith
