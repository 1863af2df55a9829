// A two-pass cross-assembler for the PK-11/16's processor (a PDP-11 with
// EIS and the HALT-mode instructions), as a library.
//
// Source is MACRO-11-like, one statement a line:
//   [label: ...] [operation [operands]] [; comment]
//   name = expression          . = expression (same as .org)
// Labels: ordinary names, and local labels "1$:" that live between two
// ordinary labels. Directives: .word, .byte, .ascii, .asciz, .even, .blkw,
// .blkb, .org, .end (and .title, .sbttl, .ident, .list, .nlist, .enabl,
// .dsabl, which are read and ignored). Expressions and numbers are those of
// tools/expression.h; instructions and operands those of
// tools/instruction_set.h, which also take the disassembler's notation, so a
// listing line can be assembled again.
//
// Use from a test:
//   AssemblyResult program = assemble("start: mov #1234, r0\n halt\n", 01000);
//   ASSERT_TRUE(program.ok()) << program.errorText();
//   program.word(01000);          // 012700
//   program.symbol("start");      // 01000
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvalith {

struct AssemblyOptions {
    std::string fileName = "source"; // used in the messages
    uint32_t origin = 0;             // bus address of the image's first byte
    // The image's size in bytes. Without it the image ends after the highest
    // byte the source places.
    std::optional<uint32_t> length;
    uint8_t fill = 0;     // value of every byte the source does not place
    bool listing = false; // produce `AssemblyResult::listing`
};

struct AssemblyMessage {
    std::string fileName;
    int line = 0;
    std::string text;

    // "FILE:LINE: error: TEXT"
    std::string formatted() const;
};

struct AssemblyResult {
    uint32_t origin = 0;
    std::vector<uint8_t> image;          // image[i] is the byte at origin + i
    std::vector<AssemblyMessage> errors; // in line order; empty on success
    std::string listing;
    std::vector<std::pair<std::string, uint16_t>> symbols; // names in upper case, sorted
    // The ordinary labels alone (no assigned names, no local labels), by
    // address and then by name: what a symbol file lists.
    std::vector<std::pair<std::string, uint16_t>> labels;
    // Where .org or ". =" put the location counter last before anything was
    // placed or reserved (a source that begins with ".org 01000" says 01000):
    // the program's own idea of its load address.
    std::optional<uint32_t> firstOrg;

    bool ok() const { return errors.empty(); }
    // The byte or little-endian word at a bus address; fill outside the image.
    uint8_t byte(uint32_t address) const;
    uint16_t word(uint32_t address) const;
    // The value of a label or assigned name (not case-sensitive).
    std::optional<uint16_t> symbol(std::string_view name) const;
    // Every message formatted, one a line.
    std::string errorText() const;

    uint8_t fill = 0;
};

AssemblyResult assemble(std::string_view source, const AssemblyOptions& options);
// Shorthand for tests: the image runs from `origin` to the last byte placed.
AssemblyResult assemble(std::string_view source, uint32_t origin = 0);

} // namespace korvalith
