// Symbols and expressions of the cross-assembler's source language.
//
// Numbers are octal unless they end in "." (decimal) or start with "$" or
// "^X" (hexadecimal); "^D", "^O" and "^B" name decimal, octal and binary.
// 'A is the code of one character, "AB two characters (A in the low byte).
// Operators, from the loosest to the tightest: | (or !), &, + and -, * and /,
// then the unary -, + and ~ (or ^C); parentheses or angle brackets group.
// "." is the location counter. Names are not case-sensitive.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace korvalith {

struct Symbol {
    int64_t value = 0;
    bool defined = true; // false: an assignment whose value waits for a later symbol
    bool isLabel = false;
    int line = 0; // where it was first defined
};

struct SymbolTable {
    std::map<std::string, Symbol> symbols;
    // Local labels ("1$") belong to the stretch between two ordinary labels;
    // each ordinary label opens the next stretch.
    int localScope = 0;

    // The table's key of a name as written: upper case, local labels
    // qualified by their stretch.
    std::string keyOf(std::string_view name) const;
    const Symbol* find(std::string_view name) const;
};

struct ExpressionValue {
    int64_t value = 0;
    bool defined = true;       // false when a symbol in it is not defined (yet)
    std::string undefinedName; // the first such symbol, as written
};

// Evaluates `text` as one expression. Returns false with `error` set when
// the text is not a well-formed expression (or divides by zero).
bool evaluateExpression(std::string_view text, const SymbolTable& symbols, uint32_t locationCounter,
                        ExpressionValue& result, std::string& error);

// Names: a letter, "_", "." or "$" first (a "$" only when no hexadecimal
// digit follows), then letters, digits, "_", "." and "$"; or digits and "$"
// for a local label.
bool isSymbolStart(char c);
bool isSymbolChar(char c);
bool isLocalLabel(std::string_view name);
bool isRegisterName(std::string_view name, unsigned* number = nullptr);
std::string upperCase(std::string_view text);
std::string_view trim(std::string_view text);

} // namespace korvalith
