// The processor's instructions as the cross-assembler knows them: the
// mnemonic table and the operand syntax.
//
// Operands (Rn is R0-R7, SP or PC; E an expression):
//   Rn  (Rn) or @Rn  (Rn)+  @(Rn)+  -(Rn)  @-(Rn)  E(Rn)  @E(Rn)  @(Rn) = @0(Rn)
//   #E immediate, @#E or (#E) absolute, E or (E) PC-relative, @E or @(E)
//   PC-relative deferred.
// Beside the standard mnemonics the table takes the disassembler's own
// names: PUSH s (MOV s,-(SP)), POP d (MOV (SP)+,d), AND #m,d (BIC #~m,d),
// OR (BIS), the condition-code names of any flag set (CLCV, SEVN ...), RD,
// FLOAT, and the fixed operand texts of the HALT-mode register transfers
// ("PC',R0" ...), which may also be left out.
#pragma once

#include "tools/expression.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvalith {

struct EncodedInstruction {
    uint16_t words[3] = {};
    int count = 0; // words used: 1, 2 or 3
};

bool isInstructionMnemonic(std::string_view mnemonic);

// Encodes one instruction placed at `address`. The number of words follows
// from the operands' syntax alone, so the first pass (finalPass false)
// learns it even while symbols are undefined; the final pass also checks
// that every symbol is defined and every value and target is in range.
// Returns false with `error` set when the instruction is wrong.
bool encodeInstruction(std::string_view mnemonic, std::string_view operandText, uint32_t address,
                       const SymbolTable& symbols, bool finalPass, EncodedInstruction& result, std::string& error);

// Splits an operand list at the commas outside parentheses and character
// constants.
int splitOperands(std::string_view text, std::string_view* parts, int maxParts);

// Where a ';' starts a comment in `text`, or npos: one inside a character
// constant ('; or "x;) does not.
size_t commentStart(std::string_view text);

} // namespace korvalith
