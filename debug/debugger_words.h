// The words of a prompt line: the numbers and addresses in them, and the
// way the prompt shows a machine value and an address, in the form it
// reads them back: hexadecimal, with the octal a PDP-11 user thinks in
// beside it ("0200 (001000)"), the address space first where one applies
// ("u:0200 (001000)"), and the program's label after it where it has one.
//
// Numbers are read as everywhere a user types one (base/number_text.h):
// bare ones hexadecimal, counts decimal.
//
// An address may name its space: u:ADDR through USER mode's map, h:ADDR
// through HALT mode's, p:ADDR physical RAM; a bare address means what the
// command makes of it (the current mode's map to look at, either mode to
// stop in). In place of a number it may be a program's label, NAME or
// NAME+N or NAME-N, from the symbol file the debugger has loaded; a name
// stands for an address of the symbols' space (USER mode's, unless they
// were loaded for HALT mode) unless the word names another. A word that
// reads as a number is a number: a label that is also a hexadecimal number
// (ADD, BEEF) is written NAME+0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/number_text.h"
#include "base/result.h"
#include "tools/symbol_file.h"

namespace korvalith {

enum class AddressSpace : uint8_t {
    bare,     // no space named
    user,     // u: through USER mode's map
    halt,     // h: through HALT mode's map
    physical, // p: physical RAM
};

// The space of a mode: `halt` or `user`.
inline AddressSpace modeSpace(bool haltMode) { return haltMode ? AddressSpace::halt : AddressSpace::user; }

struct SpacedAddress {
    AddressSpace space = AddressSpace::bare;
    uint32_t value = 0; // a 16-bit bus address, or a physical RAM address
};

// The labels of the program being debugged, and the mode whose bus
// addresses they are.
struct DebugSymbols {
    ProgramSymbols symbols;
    AddressSpace space = AddressSpace::user;
    std::string file; // where they were read from; empty: none are loaded
};

// The blank-separated words of a line.
std::vector<std::string_view> splitWords(std::string_view line);

// A count (steps, words, instructions): bare numbers decimal.
Result<uint64_t> readCount(std::string_view word);

// A value to store: a number (bare hexadecimal) or a label's address.
Result<uint32_t> readValue(std::string_view word, const DebugSymbols& symbols);

// An address with its space, as above; a bus address above 0177777 or a
// physical one beyond the RAM is refused with the reason.
Result<SpacedAddress> readAddress(std::string_view word, const DebugSymbols& symbols);

// "1F0A (017412)": a 16-bit value, 4 hexadecimal and 6 octal digits.
std::string showWord(uint16_t value);
// "0A (012)": a byte, 2 hexadecimal and 3 octal digits.
std::string showByte(uint8_t value);
// "01F0A0 (00770240)": a physical address, 6 hexadecimal and 8 octal digits.
std::string showPhysical(uint32_t address);
// An address as readAddress reads it: "u:0242 (001102)", "0242 (001102)"
// for a bare one, "p:01F0A0 (00770240)".
std::string showAddress(SpacedAddress address);
// The same, with " NAME" or " NAME+N" after it when a label of the
// symbols' space lies at or below it (a bare address counts as theirs):
// the nearest one, but past the last label only within 01000 bytes of it.
std::string showPlace(SpacedAddress address, const DebugSymbols& symbols);
// Only the label part: " NAME+N", or empty.
std::string placeOf(SpacedAddress address, const DebugSymbols& symbols);

} // namespace korvalith
