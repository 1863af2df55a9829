// The mnemonic table, the operand parser and the encoder.
#include "tools/instruction_set.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "cpu/instruction_forms.h"

namespace korvalith {

namespace {

// Turns a mnemonic and its operand text into the one to three words of a PDP-11 instruction. A
// table built at compile time from the processor's instruction forms gives a mnemonic its base
// opcode and a Kind, and the Kind selects the encoding case. Operand text is first parsed into a
// 6-bit field and an unevaluated expression; the Encoder then ORs the field into the first word
// and appends the expression's value as an extension word. Extension words must be added in memory
// order, since PC-relative values depend on how many words precede them. Both passes take the same
// path, and the final one adds checks.
enum class Kind : uint8_t {
    NoOperands, // HALT, WAIT, ..., NOP, FLOAT, the condition codes
    Transfer,   // HALT-mode register transfers: a fixed operand text or none
    Return,     // RTS [r]
    Jump,       // JMP d
    Call,       // JSR [r,]d
    Single,     // ooooDD
    Mark,       // MARK n
    Double,     // ooSSDD
    Push,       // PUSH s = MOV s,-(SP)
    Pop,        // POP d = MOV (SP)+,d
    And,        // AND #m,d = BIC #~m,d
    SourceReg,  // MUL, DIV, ASH, ASHC: s,r
    RegDest,    // XOR: r,d
    Sob,        // SOB r,target
    Branch,     // target
    Code,       // EMT, TRAP [n]
};

struct Mnemonic {
    char name[8];
    uint16_t opcode;
    Kind kind;
    const char* fixedText = nullptr;
};

// Forms whose operands are written and encoded alike share a Kind, as MUL and ASH do. A Syntax
// value that takes operands needs its own case here, because the default makes its mnemonic refuse
// them.
constexpr Kind kindOf(Syntax syntax) {
    switch (syntax) {
    case Syntax::transfer:
        return Kind::Transfer;
    case Syntax::jumpTarget:
        return Kind::Jump;
    case Syntax::returnRegister:
        return Kind::Return;
    case Syntax::single:
        return Kind::Single;
    case Syntax::branchTarget:
        return Kind::Branch;
    case Syntax::callTarget:
        return Kind::Call;
    case Syntax::markCount:
        return Kind::Mark;
    case Syntax::twoOperand:
        return Kind::Double;
    case Syntax::sourceRegister:
    case Syntax::shiftRegister:
        return Kind::SourceReg;
    case Syntax::registerDestination:
        return Kind::RegDest;
    case Syntax::sobTarget:
        return Kind::Sob;
    case Syntax::trapCode:
        return Kind::Code;
    default: // no operands: HALT ... FLOAT, MFPT
        return Kind::NoOperands;
    }
}

// Usable at compile time, unlike strcmp. The loop stops at the first difference or at the end of
// `a`, so the last comparison is true just when both strings ended together: "MOV" against "MOVB"
// compares 0 with 'B' and fails.
constexpr bool sameName(const char* a, const char* b) {
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// The instruction list's names: each form's (the first form of a name
// counts: RD is 000020), its alternative, and each alias in both sizes.
// The flag codes name themselves (see findMnemonic); the codes the
// processor does not decode have no name.
template <class Add>
constexpr void forEachMnemonic(Add add) {
    for (size_t i = 0; i < instructionFormCount; ++i) {
        const InstructionForm& form = instructionForms[i];
        if (form.syntax == Syntax::undefinedCode || form.syntax == Syntax::conditions)
            continue;
        // Looks back over the earlier forms, so a name shared by several forms enters the table
        // once, with the opcode of the first.
        bool seen = false;
        for (size_t j = 0; j < i; ++j)
            seen = seen || sameName(instructionForms[j].mnemonic, form.mnemonic);
        if (!seen)
            add(form.mnemonic, "", form.first, kindOf(form.syntax), form.fixedText);
        if (form.alternative)
            add(form.alternative, "", form.first, kindOf(form.syntax), nullptr);
    }
    // An alias is matched by operation, not by opcode, so one alias entry yields a name for the
    // word form and one with the suffix B for the byte form.
    for (const OperandAlias& alias : operandAliases) {
        for (const InstructionForm& form : instructionForms) {
            if (form.operation != alias.operation)
                continue;
            const char* suffix = form.byte ? "B" : "";
            switch (alias.fixed) {
            case AliasField::destination:
                // The fixed operand goes into the opcode here, so the encoder has just one operand
                // left to fill in. For PUSH the destination -(SP) is field 046, which makes MOV's
                // 0010000 into 0010046.
                add(alias.name, suffix, static_cast<uint16_t>(form.first | alias.field), Kind::Push, nullptr);
                break;
            case AliasField::source:
                // The source field sits six bits up: (SP)+ is 026, so POP becomes 0010000 | 02600
                // = 0012600.
                add(alias.name, suffix, static_cast<uint16_t>(form.first | alias.field << 6), Kind::Pop, nullptr);
                break;
            case AliasField::complementedMask:
                // Nothing is merged for AND: its source is always immediate, and the encoder adds
                // that field together with the complemented mask.
                add(alias.name, suffix, form.first, Kind::And, nullptr);
                break;
            }
        }
    }
}

// A first run of forEachMnemonic that just counts. The table below is filled by a second run of
// the same function, so its size and its contents cannot disagree.
constexpr size_t mnemonicCount = [] {
    size_t count = 0;
    forEachMnemonic([&](const char*, const char*, uint16_t, Kind, const char*) { ++count; });
    return count;
}();

// Name and suffix are joined into the entry's own 8-byte array, which leaves room for seven
// characters and the terminator. Since this is a constant expression, a longer name stops the
// build instead of overrunning the array.
constexpr std::array<Mnemonic, mnemonicCount> mnemonics = [] {
    std::array<Mnemonic, mnemonicCount> table{};
    size_t n = 0;
    forEachMnemonic([&](const char* name, const char* suffix, uint16_t opcode, Kind kind, const char* fixedText) {
        Mnemonic& entry = table[n++];
        size_t length = 0;
        for (const char* part : {name, suffix})
            for (; *part; ++part)
                entry.name[length++] = *part;
        entry.name[length] = 0;
        entry.opcode = opcode;
        entry.kind = kind;
        entry.fixedText = fixedText;
    });
    return table;
}();

// The condition-code operations other than NOP, CCC and SCC: "CL" or "SE"
// and any non-empty set of the letters C, V, Z, N, each at most once, in
// any order (the flag codes' own names have them in the order C, V, Z, N).
bool conditionCodeOpcode(const std::string& name, uint16_t& opcode) {
    // Two letters of prefix and one to four flag letters.
    if (name.size() < 3 || name.size() > 6)
        return false;
    uint16_t base;
    if (name.compare(0, 2, "CL") == 0)
        base = 0000240;
    else if (name.compare(0, 2, "SE") == 0)
        base = 0000260;
    else
        return false;
    uint16_t flags = 0;
    for (size_t i = 2; i < name.size(); ++i) {
        // A letter's position here is its bit number in the opcode: C is 1, V is 2, Z is 4 and N
        // is 8. CLVC therefore gives 0000240 | 2 | 1 = 0000243, and SEZ gives 0000264.
        const char* letters = "CVZN";
        const char* found = std::strchr(letters, name[i]);
        // strchr also finds the terminating zero, so a zero character in the name must be refused
        // by itself; it would otherwise count as a fifth flag, bit 020, and turn a clear into a
        // set.
        if (!found || name[i] == 0)
            return false;
        uint16_t bit = uint16_t(1u << (found - letters));
        // A repeated letter, as in CLCC, makes the name invalid.
        if (flags & bit)
            return false;
        flags |= bit;
    }
    opcode = base | flags;
    return true;
}

// Tries the table first, then the names conditionCodesName gives to the flag codes, then the flag
// letters in free order. The first match wins, and `found` keeps its old value when there is none.
bool findMnemonic(std::string_view text, Mnemonic& found) {
    std::string name = upperCase(text);
    for (const Mnemonic& mnemonic : mnemonics) {
        if (name == mnemonic.name) {
            found = mnemonic;
            return true;
        }
    }
    const InstructionForm& flagCodes = formOf(0000240);
    for (uint32_t code = flagCodes.first; code <= flagCodes.last; ++code) {
        char flagName[8];
        conditionCodesName(static_cast<uint16_t>(code), flagName);
        if (name == flagName) {
            // The name stays empty because the encoder uses just the opcode, the kind and the
            // fixed text of what is found.
            found = Mnemonic{"", static_cast<uint16_t>(code), Kind::NoOperands};
            return true;
        }
    }
    uint16_t opcode;
    if (conditionCodeOpcode(name, opcode)) {
        found = Mnemonic{"", opcode, Kind::NoOperands};
        return true;
    }
    return false;
}

// One parsed operand: its 6-bit field and, when it has an extension word,
// the expression of it. A relative operand's expression is its target.
struct Operand {
    // Mode in bits 3 to 5, register in bits 0 to 2, not yet shifted to its place in the
    // instruction.
    unsigned field = 0;
    bool hasWord = false;
    bool relative = false;
    // A view into the caller's operand text, so that text must outlive the Operand. It is kept
    // unevaluated because a relative value needs the address of its extension word, known only
    // when the word is added.
    std::string_view expression;
};

bool registerOf(std::string_view text, unsigned& number) { return isRegisterName(trim(text), &number); }

// "(Rn)" exactly, blanks allowed inside.
bool parenthesizedRegister(std::string_view text, unsigned& number) {
    text = trim(text);
    // Three characters is the shortest text with something between the parentheses.
    if (text.size() < 3 || text.front() != '(' || text.back() != ')')
        return false;
    return registerOf(text.substr(1, text.size() - 2), number);
}

// The position of the '(' that opens the parentheses closing `text`, or npos.
size_t openingOfFinalGroup(std::string_view text) {
    if (text.empty() || text.back() != ')')
        return std::string_view::npos;
    // Scans backwards, counting the closing parentheses still to be matched. "TAB(R1)" gives 3,
    // "(A)(R1)" gives 3 as well, and text whose last ')' has no partner gives npos.
    int depth = 0;
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] == ')')
            ++depth;
        else if (text[i] == '(' && --depth == 0)
            return i;
    }
    return std::string_view::npos;
}

// Tests the special forms first and ends with the PC-relative case, which takes whatever text is
// left, so a new form has to be tested before that. Symbols are not looked at: whether there is an
// extension word depends on the spelling alone, which keeps instruction lengths equal in both
// passes.
bool parseOperand(std::string_view text, Operand& operand, std::string& error) {
    text = trim(text);
    const std::string shown(text);
    if (text.empty()) {
        error = "missing operand";
        return false;
    }
    unsigned reg = 0;
    // Mode 0: the field is just the register number. Testing this first means a register name is
    // not taken for a symbol.
    if (registerOf(text, reg)) {
        operand.field = reg;
        return true;
    }
    // The '@' is removed and remembered. In the forms below that allow it, it selects the deferred
    // mode, whose field is 010 higher than the plain one.
    bool deferred = false;
    if (text.front() == '@') {
        deferred = true;
        text = trim(text.substr(1));
        if (text.empty()) {
            error = "bad operand '" + shown + "'";
            return false;
        }
    }
    if (text.front() == '#') {
        // Immediate and absolute are autoincrement modes on the PC, (PC)+ and @(PC)+: the
        // processor reads the next word through register 7 and steps over it.
        operand.field = deferred ? 037 : 027;
        operand.hasWord = true;
        operand.expression = trim(text.substr(1));
        return true;
    }
    // The group must open at position 0, so that the first and the last parenthesis are a pair. In
    // "(#A)(R1)" the final group opens at 4, and the text goes on to the indexed case.
    if (text.size() > 3 && text.substr(0, 2) == "(#" && openingOfFinalGroup(text) == 0) {
        if (deferred) {
            error = "bad operand '" + shown + "': an absolute address cannot be deferred";
            return false;
        }
        operand.field = 037;
        operand.hasWord = true;
        // Drops the "(#" and the closing parenthesis: from "(#100)", six characters long, it takes
        // three from position 2, "100".
        operand.expression = trim(text.substr(2, text.size() - 3));
        return true;
    }
    // Reached with a register name only if an '@' was removed, since a plain register has already
    // returned. @R3 is field 013.
    if (registerOf(text, reg)) { // @Rn
        operand.field = 010 | reg;
        return true;
    }
    if (text.back() == '+') {
        if (parenthesizedRegister(text.substr(0, text.size() - 1), reg)) {
            // (R2)+ becomes 022 and @(R2)+ becomes 032.
            operand.field = (deferred ? 030 : 020) | reg;
            return true;
        }
        error = "bad operand '" + shown + "'";
        return false;
    }
    // Only a register in parentheses makes this autodecrement, as -(SP) = 046. "-4(R5)" is taken
    // by the indexed case, and "-(TAB)" ends up as a relative expression.
    if (text.front() == '-' && parenthesizedRegister(text.substr(1), reg)) {
        operand.field = (deferred ? 050 : 040) | reg;
        return true;
    }
    if (parenthesizedRegister(text, reg)) {
        // The register-deferred mode has no deferred variant of its own, so an index of zero is
        // used and the operand takes an extension word, which plain (Rn) does not.
        if (deferred) { // @(Rn) is @0(Rn)
            operand.field = 070 | reg;
            operand.hasWord = true;
            operand.expression = "0";
        } else {
            operand.field = 010 | reg;
        }
        return true;
    }
    size_t open = openingOfFinalGroup(text);
    // Something must stand before the group to be the index: "TAB+2(R3)" splits at 5 into "TAB+2"
    // and R3, field 063. A group that holds no register is part of an expression.
    if (open != std::string_view::npos && open > 0 && parenthesizedRegister(text.substr(open), reg)) {
        operand.field = (deferred ? 070 : 060) | reg;
        operand.hasWord = true;
        operand.expression = trim(text.substr(0, open));
        return true;
    }
    // Index mode on the PC. The expression is the target itself; addOperand turns it into a
    // distance.
    operand.field = deferred ? 077 : 067;
    operand.hasWord = true;
    operand.relative = true;
    operand.expression = text;
    return true;
}

// Holds what stays the same while one instruction is encoded. It refers to the caller's symbol
// table and error string, so it must not outlive them. Methods that return false have left their
// message in that string.
class Encoder {
public:
    Encoder(const SymbolTable& symbols, uint32_t address, bool finalPass, std::string& error)
        : symbols_(symbols), address_(address), finalPass_(finalPass), error_(error) {}

    // Evaluates an expression; in the final pass it must be defined.
    bool value(std::string_view text, int64_t& result) {
        ExpressionValue value;
        if (!evaluateExpression(text, symbols_, address_, value, error_))
            return false;
        // In the first pass an undefined symbol is let through: the value may be wrong then, but
        // only the number of words matters.
        if (!value.defined && finalPass_) {
            error_ = "undefined symbol '" + value.undefinedName + "'";
            return false;
        }
        result = value.value;
        return true;
    }

    // A value that must fit in `low`..`high` (checked in the final pass).
    bool valueIn(std::string_view text, int64_t low, int64_t high, const char* what, int64_t& result) {
        if (!value(text, result))
            return false;
        // Not checked earlier, as a value may still rest on undefined symbols.
        if (finalPass_ && (result < low || result > high)) {
            error_ = std::string(what) + " out of range: " + std::to_string(result);
            return false;
        }
        return true;
    }

    bool registerOperand(std::string_view text, unsigned& number) {
        if (registerOf(text, number))
            return true;
        error_ = "register expected, not '" + std::string(trim(text)) + "'";
        return false;
    }

    // Adds the operand's field at `shift` and its extension word, if any.
    bool addOperand(const Operand& operand, unsigned shift, EncodedInstruction& out) {
        // The shift is 6 for a field in the source position and 0 for one in the low six bits.
        out.words[0] = uint16_t(out.words[0] | operand.field << shift);
        if (!operand.hasWord)
            return true;
        // `count` is the number of words already placed, so a source has to be added before a
        // destination. For an instruction at 01000 with two extension words, the source's is at
        // 01002 and the destination's at 01004.
        const uint32_t wordAddress = address_ + 2 * uint32_t(out.count);
        int64_t word = 0;
        // The range admits a 16-bit number written either signed or unsigned.
        if (!valueIn(operand.expression, -0177777, 0177777, "value", word))
            return false;
        // The processor adds the word to the PC after fetching it, when the PC points just past
        // it. With the target 02000 and the extension word at 01002, the value is 02000 - 01004 =
        // 0774.
        if (operand.relative)
            word -= int64_t(wordAddress) + 2;
        out.words[out.count++] = uint16_t(word);
        return true;
    }

    bool operand(std::string_view text, Operand& result) { return parseOperand(text, result, error_); }

    // A branch displacement: the target's distance from the word after the
    // instruction, in words, modulo the 16-bit address space.
    bool displacement(std::string_view text, int64_t& words) {
        int64_t target = 0;
        if (!valueIn(text, -0177777, 0177777, "branch target", target))
            return false;
        // The cut to 16 bits lets a branch wrap around the address space: from 0177776 to 0 the
        // difference is -0200000, which becomes 0.
        int16_t distance = int16_t(uint16_t(target - int64_t(address_) - 2));
        // Must come before the halving, which would drop the odd bit unnoticed.
        if (finalPass_ && (distance & 1)) {
            error_ = "odd branch target";
            return false;
        }
        // A branch to its own address has the distance -2, hence -1 word.
        words = distance / 2;
        return true;
    }

    std::string& error() { return error_; }
    bool finalPass() const { return finalPass_; }

private:
    const SymbolTable& symbols_;
    uint32_t address_;
    bool finalPass_;
    std::string& error_;
};

std::string withoutBlanks(std::string_view text) {
    std::string result;
    for (char c : text)
        if (c != ' ' && c != '\t')
            result += c;
    return upperCase(result);
}

// Returns true when the count is wrong and the error is set, so callers leave with false on true.
// The text for equal limits covers 0, 1 and 2 only.
bool wrongCount(int count, int low, int high, std::string& error) {
    if (count >= low && count <= high)
        return false;
    if (high == 0)
        error = "no operands expected";
    else if (low == high)
        error = low == 1 ? "one operand expected" : "two operands expected";
    else
        error = "wrong number of operands";
    return true;
}

} // namespace

// The result counts every operand found, even those past `maxParts` that are not stored, so a
// caller can notice a surplus. Parts are untrimmed views into `text`. Blank text has no operands,
// while "A," has two, the second empty.
int splitOperands(std::string_view text, std::string_view* parts, int maxParts) {
    text = trim(text);
    if (text.empty())
        return 0;
    int count = 0;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // After a symbol character the apostrophe belongs to a name, as in "PC',R0". Elsewhere it
        // starts a one-character constant, and that character is skipped: "',,R0" splits into "',"
        // and "R0".
        if (c == '\'' && !(i > 0 && isSymbolChar(text[i - 1]))) {
            ++i;
        } else if (c == '"') {
            // A double quote introduces two characters, and neither may act as a separator or a
            // bracket.
            i += 2;
        } else if (c == '(' || c == '<') {
            // Angle brackets group like parentheses, and commas inside either do not split.
            ++depth;
        } else if (c == ')' || c == '>') {
            --depth;
        } else if (c == ',' && depth == 0) {
            if (count < maxParts)
                parts[count] = text.substr(start, i - start);
            ++count;
            start = i + 1;
        }
    }
    if (count < maxParts)
        parts[count] = text.substr(std::min(start, text.size()));
    return count + 1;
}

// Follows the same quoting rules as splitOperands, and the two must stay in step. Nesting does not
// matter here: a ';' within parentheses still starts a comment.
size_t commentStart(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ';')
            return i;
        if (c == '\'' && !(i > 0 && isSymbolChar(text[i - 1])))
            ++i;
        else if (c == '"')
            i += 2;
    }
    return std::string_view::npos;
}

bool isInstructionMnemonic(std::string_view mnemonic) {
    Mnemonic found;
    return findMnemonic(mnemonic, found);
}

bool encodeInstruction(std::string_view mnemonicText, std::string_view operandText, uint32_t address,
                       const SymbolTable& symbols, bool finalPass, EncodedInstruction& out, std::string& error) {
    Mnemonic mnemonic;
    // Cleared before anything can fail. A later failure can leave a partly built instruction in
    // `out`, so callers have to go by the return value.
    out = EncodedInstruction{};
    if (!findMnemonic(mnemonicText, mnemonic)) {
        error = "unknown mnemonic '" + upperCase(mnemonicText) + "'";
        return false;
    }
    out.words[0] = mnemonic.opcode;
    out.count = 1;
    std::string_view parts[3];
    const int count = splitOperands(operandText, parts, 3);
    Encoder encoder(symbols, address, finalPass, error);
    Operand source, destination;
    unsigned reg = 0;
    int64_t number = 0;

    switch (mnemonic.kind) {
    case Kind::NoOperands:
        return !wrongCount(count, 0, 0, error);
    case Kind::Transfer:
        // The operand text adds nothing to the opcode; it is only compared, without regard to
        // blanks or letter case.
        if (count == 0 || withoutBlanks(operandText) == mnemonic.fixedText)
            return true;
        error = std::string("operands must be ") + mnemonic.fixedText + " or none";
        return false;
    case Kind::Return:
        if (wrongCount(count, 0, 1, error))
            return false;
        // RTS alone returns through the PC, the counterpart of a JSR without a register: 0000207.
        if (count == 0)
            reg = 7;
        else if (!encoder.registerOperand(parts[0], reg))
            return false;
        out.words[0] = uint16_t(out.words[0] | reg);
        return true;
    case Kind::Jump:
    case Kind::Single:
        if (wrongCount(count, 1, 1, error))
            return false;
        return encoder.operand(parts[0], destination) && encoder.addOperand(destination, 0, out);
    case Kind::Call:
        if (wrongCount(count, 1, 2, error))
            return false;
        // With one operand the link register is the PC, so "JSR X" means "JSR PC,X". The target is
        // the last part in either case.
        if (count == 1)
            reg = 7;
        else if (!encoder.registerOperand(parts[0], reg))
            return false;
        out.words[0] = uint16_t(out.words[0] | reg << 6);
        return encoder.operand(parts[count - 1], destination) && encoder.addOperand(destination, 0, out);
    case Kind::Mark:
        if (wrongCount(count, 1, 1, error))
            return false;
        if (!encoder.valueIn(parts[0], 0, 077, "mark count", number))
            return false;
        // The mask matters in the first pass, when an unchecked value could spill into the opcode
        // bits.
        out.words[0] = uint16_t(out.words[0] | (number & 077));
        return true;
    case Kind::Double:
        if (wrongCount(count, 2, 2, error))
            return false;
        // The source is added first, because its extension word precedes the destination's and
        // moves the latter's address by two.
        return encoder.operand(parts[0], source) && encoder.operand(parts[1], destination) &&
               encoder.addOperand(source, 6, out) && encoder.addOperand(destination, 0, out);
    case Kind::Push:
        if (wrongCount(count, 1, 1, error))
            return false;
        // The destination -(SP) is already in the opcode, so "PUSH #5" gives 0012746 and 5.
        return encoder.operand(parts[0], source) && encoder.addOperand(source, 6, out);
    case Kind::Pop:
        if (wrongCount(count, 1, 1, error))
            return false;
        return encoder.operand(parts[0], destination) && encoder.addOperand(destination, 0, out);
    case Kind::And: {
        if (wrongCount(count, 2, 2, error))
            return false;
        std::string_view mask = trim(parts[0]);
        // BIC needs the complement of the mask, which can be formed here only for a constant, not
        // for the contents of a register or of memory.
        if (mask.empty() || mask.front() != '#') {
            error = "AND takes an immediate mask (#m), as BIC #~m";
            return false;
        }
        if (!encoder.operand(parts[1], destination))
            return false;
        if (!encoder.valueIn(mask.substr(1), -0177777, 0177777, "value", number))
            return false;
        out.words[0] = uint16_t(out.words[0] | 027 << 6);
        // "AND #0377,R0" becomes 0042700 and 0177400. The mask word goes in before the destination
        // is added, so a relative destination is reckoned from the third word.
        out.words[out.count++] = uint16_t(~number);
        return encoder.addOperand(destination, 0, out);
    }
    case Kind::SourceReg:
        if (wrongCount(count, 2, 2, error))
            return false;
        if (!encoder.operand(parts[0], source) || !encoder.registerOperand(parts[1], reg))
            return false;
        // The register goes to bits 6 to 8 although it is written second, and the source takes the
        // low six bits: "MUL #3,R1" gives 0070127 and 3.
        out.words[0] = uint16_t(out.words[0] | reg << 6);
        return encoder.addOperand(source, 0, out);
    case Kind::RegDest:
        if (wrongCount(count, 2, 2, error))
            return false;
        if (!encoder.registerOperand(parts[0], reg) || !encoder.operand(parts[1], destination))
            return false;
        // Here the written order matches the fields: "XOR R1,(R2)" is 0074112.
        out.words[0] = uint16_t(out.words[0] | reg << 6);
        return encoder.addOperand(destination, 0, out);
    case Kind::Sob: {
        if (wrongCount(count, 2, 2, error))
            return false;
        if (!encoder.registerOperand(parts[0], reg) || !encoder.displacement(parts[1], number))
            return false;
        if (finalPass && (number > 0 || number < -077)) {
            error = "sob target out of range (0 to 63 words back)";
            return false;
        }
        // SOB only goes back, and the processor subtracts its offset, so the displacement is
        // stored negated: -3 words is kept as 3.
        out.words[0] = uint16_t(out.words[0] | reg << 6 | (-number & 077));
        return true;
    }
    case Kind::Branch:
        if (wrongCount(count, 1, 1, error))
            return false;
        if (!encoder.displacement(parts[0], number))
            return false;
        if (finalPass && (number < -128 || number > 127)) {
            error = "branch target out of range (" + std::to_string(number) + " words)";
            return false;
        }
        // Keeps the low eight bits, so that the sign of a backward branch does not run into the
        // opcode: -1 is stored as 0377.
        out.words[0] = uint16_t(out.words[0] | (number & 0377));
        return true;
    case Kind::Code:
        if (wrongCount(count, 0, 1, error))
            return false;
        if (count == 1 && !encoder.valueIn(parts[0], 0, 0377, "code", number))
            return false;
        // Without an operand `number` is still 0, which makes that the default code.
        out.words[0] = uint16_t(out.words[0] | (number & 0377));
        return true;
    }
    return false;
}

} // namespace korvalith
