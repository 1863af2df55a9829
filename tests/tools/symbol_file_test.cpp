// The symbol file: what the assembler writes, what the reader takes back,
// and what it says of a bad line.
#include "tools/symbol_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "tools/assembler.h"

namespace korvalith {

namespace {

// Takes labels from the assembler through the text form and back through the parser. The assigned
// name LIMIT and the local label 1$ drop out on the way, so three symbols are left of five names.
TEST(SymbolFile, WhatTheAssemblerWritesReadsBack) {
    const AssemblyResult program = assemble("limit = 10\n"
                                            "start: mov #limit,r0\n"
                                            "loop:  sob r0,loop\n"
                                            "1$:    br 1$\n"
                                            "       .org 02000\n"
                                            "high:  halt\n",
                                            01000);
    ASSERT_TRUE(program.ok()) << program.errorText();
    const std::string text = symbolFileText(program.labels, "prog.s");
    EXPECT_EQ(text, "; pdp11asm symbols of prog.s\n"
                    "; octal address, label\n"
                    "001000 START\n"
                    "001004 LOOP\n"
                    "002000 HIGH\n");
    const SymbolFileRead read = parseSymbolFile(text, "prog.sym");
    // The streamed part is evaluated only when the check fails, so errors[0] is not touched after
    // a good read.
    ASSERT_TRUE(read.ok()) << read.errors[0];
    EXPECT_EQ(read.symbols.addresses.size(), 3u);
    // Lookup ignores case: the file holds LOOP and START in capitals.
    EXPECT_EQ(read.symbols.find("loop"), 01004);
    EXPECT_EQ(read.symbols.find("Start"), 01000);
    // An unknown name gives nullopt and not 0, which would be a valid address.
    EXPECT_EQ(read.symbols.find("LIMIT"), std::nullopt);
}

// An address belongs to the nearest label at or below it, with the distance in bytes. There is no
// upper limit to that distance: 077776 is LOOP + 076756, because DATA only starts at 0100000. Of
// the two labels at 001000, BEGIN is the one expected.
TEST(SymbolFile, PlaceOfAnAddress) {
    const SymbolFileRead read = parseSymbolFile("001000 START\n001000 BEGIN\n001020 LOOP\n100000 DATA\n", "p.sym");
    ASSERT_TRUE(read.ok());
    const struct {
        uint16_t address;
        const char* name; // nullptr: below every label
        uint16_t offset;
    } rows[] = {
        {0776, nullptr, 0}, {01000, "BEGIN", 0},      {01002, "BEGIN", 2},  {01017, "BEGIN", 017},
        {01020, "LOOP", 0}, {077776, "LOOP", 076756}, {0100000, "DATA", 0}, {0177777, "DATA", 077777},
    };
    for (const auto& row : rows) {
        const auto place = read.symbols.placeOf(row.address);
        // Below the first label there is no place at all, so there is nothing to compare.
        if (!row.name) {
            EXPECT_FALSE(place) << row.address;
            continue;
        }
        ASSERT_TRUE(place) << row.address;
        EXPECT_EQ(place->name, row.name) << row.address;
        EXPECT_EQ(place->offset, row.offset) << row.address;
    }
}

TEST(SymbolFile, CommentsBlanksAndLineEnds) {
    // One text with many layouts: CR LF and bare LF, blank lines, an indented comment, tabs as
    // separators, an address without leading zeros, and a last line with trailing blanks and no
    // line end.
    const SymbolFileRead read = parseSymbolFile("; head\r\n\r\n   ; indented comment\n\t1000\tGO.1$_\r\n  7 X  ", "s");
    ASSERT_TRUE(read.ok()) << read.errors[0];
    EXPECT_EQ(read.symbols.find("go.1$_"), 01000);
    EXPECT_EQ(read.symbols.find("x"), 7);
    EXPECT_TRUE(parseSymbolFile("", "s").ok());
}

TEST(SymbolFile, BadLinesAreNamedWithTheirNumbers) {
    // 001008 fails on the digit 8, while 0200000 is good octal but one past the 16-bit range. A
    // comment needs a line of its own: after a name it counts as extra text.
    const struct {
        const char* line;
        const char* error;
    } rows[] = {
        {"START 001000", "bad address 'START' (octal digits only)"},
        {"001008 X", "bad address '001008' (octal digits only)"},
        {"0200000 X", "address '0200000' is larger than 0177777"},
        {"1000000 X", "address '1000000' is larger than 0177777"},
        {"001000", "no name after the address"},
        {"001000   ", "no name after the address"},
        {"001000 9LIVES", "bad name '9LIVES'"},
        {"001000 A-B", "bad name 'A-B'"},
        {"001000 A B", "more than an address and a name"},
        {"001000 A ; comment", "more than an address and a name"},
    };
    for (const auto& row : rows) {
        const SymbolFileRead read = parseSymbolFile(std::string("; head\n001000 OK\n") + row.line + "\n", "p.sym");
        ASSERT_EQ(read.errors.size(), 1u) << row.line;
        EXPECT_EQ(read.errors[0], std::string("p.sym:3: ") + row.error) << row.line;
        EXPECT_EQ(read.symbols.find("OK"), 01000) << "the good lines are kept";
    }
    // A name twice, in any case, with any address: the second is wrong.
    const SymbolFileRead twice = parseSymbolFile("001000 LOOP\nbad\n002000 loop\n", "t.sym");
    ASSERT_EQ(twice.errors.size(), 2u);
    EXPECT_EQ(twice.errors[0], "t.sym:2: bad address 'bad' (octal digits only)");
    EXPECT_EQ(twice.errors[1], "t.sym:3: 'LOOP' is listed twice (first on line 1)");
    EXPECT_EQ(twice.symbols.find("loop"), 01000);
}

// The path as passed in starts each message. A file that cannot be opened and a folder are
// reported without a line number; a bad line inside a readable file is reported with one.
TEST(SymbolFile, FilesThatCannotBeRead) {
    char pattern[] = "/tmp/symbol_file_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string directory = pattern;
    std::ofstream(directory + "/ok.sym") << "001000 START\n";
    const SymbolFileRead ok = readSymbolFile(directory + "/ok.sym");
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.symbols.find("start"), 01000);

    const SymbolFileRead missing = readSymbolFile(directory + "/none.sym");
    ASSERT_EQ(missing.errors.size(), 1u);
    EXPECT_EQ(missing.errors[0], directory + "/none.sym: No such file or directory");
    const SymbolFileRead folder = readSymbolFile(directory);
    ASSERT_EQ(folder.errors.size(), 1u);
    EXPECT_EQ(folder.errors[0], directory + ": not a regular file");
    // The second line has name and address the wrong way round.
    std::ofstream(directory + "/bad.sym") << "001000 START\nSTART 001000\n";
    const SymbolFileRead bad = readSymbolFile(directory + "/bad.sym");
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0], directory + "/bad.sym:2: bad address 'START' (octal digits only)");
    std::system(("rm -rf '" + directory + "'").c_str());
}

} // namespace

} // namespace korvalith
