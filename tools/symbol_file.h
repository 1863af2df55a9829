// The symbol file that pdp11asm writes beside its output (prog.sym beside
// prog.dsk or prog.bin), and its reader, for any tool that wants a
// program's labels: a debugger that takes names for addresses, a listing
// that shows name+offset.
//
// The format is plain text, one label a line, sorted by address:
//
//   ; pdp11asm symbols of prog.s
//   001000 START
//   001012 LOOP
//
// A line is an address in octal (one to six digits, at most 0177777), blanks,
// and a name (letters, digits, '.', '$' and '_', not starting with a digit).
// Names are not case-sensitive; the assembler writes them in upper case.
// Blank lines and lines whose first non-blank character is ';' are comments.
// Several names may share an address; a name listed twice is an error.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvalith {

struct ProgramSymbols {
    std::map<std::string, uint16_t> addresses;               // by name, in upper case
    std::vector<std::pair<uint16_t, std::string>> byAddress; // sorted by address, then name

    // The address of a name, in any case.
    std::optional<uint16_t> find(std::string_view name) const;

    // The label nearest at or below `address`, and how far above it the
    // address lies: what "START+4" is made of. None below the lowest label.
    struct Place {
        std::string name;
        uint16_t offset = 0;
    };
    std::optional<Place> placeOf(uint16_t address) const;

    void add(const std::string& name, uint16_t address);
};

struct SymbolFileRead {
    ProgramSymbols symbols;
    // "FILE:LINE: WHAT", one for each bad line, in line order; or one
    // "FILE: REASON" when the file cannot be read.
    std::vector<std::string> errors;

    bool ok() const { return errors.empty(); }
};

// The text of a symbol file listing `labels` (names and addresses, in any
// order); `source` names the program in the head comment.
std::string symbolFileText(const std::vector<std::pair<std::string, uint16_t>>& labels, std::string_view source);

// Reads the text of a symbol file; `fileName` is used in the messages.
SymbolFileRead parseSymbolFile(std::string_view text, std::string_view fileName);

// Reads and parses the named file.
SymbolFileRead readSymbolFile(const std::string& path);

} // namespace korvalith
