// A recursive-descent evaluator over the text of one expression.
#include "tools/expression.h"

#include <cctype>

namespace korvalith {

namespace {

// Values are kept well inside 64 bits so no operation can overflow; the
// places that store a value check its range for a word or a byte.
constexpr int64_t valueLimit = int64_t(1) << 40;

// The cast matters because the <cctype> functions are undefined for negative values, and a plain
// char holding a non-ASCII byte may be negative.
bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Works for letters beyond F as well: 'G' gives 16 and 'Z' gives 35, so the caller's test against
// the radix rejects them. The argument must be alphanumeric.
int digitValue(char c) {
    if (isDigit(c))
        return c - '0';
    return std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

// Parses and computes in one walk, with no tree in between: each precedence level calls the next
// tighter one for its operands and folds them into `result` as it goes. Parsing methods return
// false once error_ holds a message, and callers pass that straight up. An undefined name is not a
// failure; it counts as 0 and clears `defined`, so the caller can decide whether that matters yet.
// An instance serves one call of parse, because position_ and error_ are not reset.
class Parser {
public:
    Parser(std::string_view text, const SymbolTable& symbols, uint32_t locationCounter)
        : text_(text), symbols_(symbols), locationCounter_(locationCounter) {}

    bool parse(ExpressionValue& result, std::string& error) {
        skipBlanks();
        if (atEnd())
            return fail("empty expression", error);
        // A complete expression must use up the whole text. If error_ is still empty here, parseOr
        // succeeded and something was left over, as in "1 2", so text_[position_] is a valid
        // character to show.
        if (!parseOr(result) || !(skipBlanks(), atEnd())) {
            if (error_.empty())
                error_ = "unexpected '" + std::string(1, text_[position_]) + "' in expression";
            error = error_;
            return false;
        }
        return true;
    }

private:
    // A view and a reference, not copies: the text and the table must outlive the parser.
    std::string_view text_;
    const SymbolTable& symbols_;
    uint32_t locationCounter_;
    // Only moves forward. Where more than one character decides a case, the code looks ahead
    // before advancing.
    size_t position_ = 0;
    std::string error_;

    bool fail(std::string message, std::string& error) {
        error = std::move(message);
        return false;
    }
    // Keeps the first message, which names the innermost cause, and returns false so that a
    // failing step can be written as one return statement.
    bool fail(std::string message) {
        if (error_.empty())
            error_ = std::move(message);
        return false;
    }
    bool atEnd() const { return position_ >= text_.size(); }
    // Yields '\0' past the end, so operator tests fail there by themselves and need no separate
    // atEnd() check.
    char peek(size_t ahead = 0) const { return position_ + ahead < text_.size() ? text_[position_ + ahead] : '\0'; }
    void skipBlanks() {
        while (!atEnd() && (text_[position_] == ' ' || text_[position_] == '\t'))
            ++position_;
    }

    // The left side's name is kept when both sides are undefined, so A+B with neither defined
    // reports A. The numeric values are left to the caller.
    static void combineDefined(ExpressionValue& into, const ExpressionValue& from) {
        if (!from.defined && into.defined) {
            into.defined = false;
            into.undefinedName = from.undefinedName;
        }
    }

    // Runs after each addition or subtraction. Operands near 2^40 in size give a sum near 2^41 at
    // most, which int64_t holds easily, so testing afterwards is early enough.
    bool checkRange(ExpressionValue& value) {
        if (value.value > valueLimit || value.value < -valueLimit)
            return fail("value too large");
        return true;
    }

    bool parseOr(ExpressionValue& result) {
        if (!parseAnd(result))
            return false;
        for (;;) {
            skipBlanks();
            if (peek() != '|' && peek() != '!')
                return true;
            ++position_;
            ExpressionValue right;
            if (!parseAnd(right))
                return false;
            result.value |= right.value;
            combineDefined(result, right);
        }
    }

    bool parseAnd(ExpressionValue& result) {
        if (!parseSum(result))
            return false;
        for (;;) {
            skipBlanks();
            if (peek() != '&')
                return true;
            ++position_;
            ExpressionValue right;
            if (!parseSum(right))
                return false;
            result.value &= right.value;
            combineDefined(result, right);
        }
    }

    // The loop makes the operators left-associative: 7-2-1 is folded as (7-2)-1 = 4. Recursing for
    // the right side instead would give 7-(2-1) = 6.
    bool parseSum(ExpressionValue& result) {
        if (!parseProduct(result))
            return false;
        for (;;) {
            skipBlanks();
            char op = peek();
            if (op != '+' && op != '-')
                return true;
            ++position_;
            ExpressionValue right;
            if (!parseProduct(right))
                return false;
            result.value = op == '+' ? result.value + right.value : result.value - right.value;
            combineDefined(result, right);
            if (!checkRange(result))
                return false;
        }
    }

    bool parseProduct(ExpressionValue& result) {
        if (!parseUnary(result))
            return false;
        for (;;) {
            skipBlanks();
            char op = peek();
            if (op != '*' && op != '/')
                return true;
            ++position_;
            ExpressionValue right;
            if (!parseUnary(right))
                return false;
            // Must come before the division below: an undefined divisor reads as 0, and
            // `result.defined` has to be false already for that not to be reported as a division
            // by zero.
            combineDefined(result, right);
            if (op == '*') {
                // Both factors are below 2^40 in size: check before multiplying.
                if (right.value != 0 && (result.value > valueLimit / (right.value < 0 ? -right.value : right.value) ||
                                         result.value < -valueLimit / (right.value < 0 ? -right.value : right.value)))
                    return fail("value too large");
                result.value *= right.value;
            } else if (right.value == 0) {
                // With A still undefined, 5/A yields a provisional 0 and parsing goes on. With all
                // operands defined, a zero divisor is a real error.
                if (result.defined)
                    return fail("division by zero");
                result.value = 0;
            } else {
                // Integer division truncates toward zero, so -7/2 is -3.
                result.value /= right.value;
            }
        }
    }

    bool parseUnary(ExpressionValue& result) {
        skipBlanks();
        char c = peek();
        // "^C" is the complement operator and is recognized here; "^" with another letter falls
        // through to parsePrimary as a radix prefix.
        if (c == '-' || c == '+' || c == '~' ||
            (c == '^' && std::toupper(static_cast<unsigned char>(peek(1))) == 'C')) {
            position_ += c == '^' ? 2 : 1;
            // Recursion lets prefixes stack and applies the innermost first: -~0 complements 0 to
            // -1, then negates it to 1.
            if (!parseUnary(result))
                return false;
            if (c == '-')
                result.value = -result.value;
            if (c == '~' || c == '^')
                result.value = ~result.value;
            return true;
        }
        return parsePrimary(result);
    }

    // Sets `defined` only when a name turns out undefined, so it relies on callers passing a fresh
    // ExpressionValue whose flag starts true. The order of the tests matters, because "$" can
    // begin either a hexadecimal number or a name.
    bool parsePrimary(ExpressionValue& result) {
        skipBlanks();
        if (atEnd())
            return fail("missing operand in expression");
        char c = peek();
        if (c == '(' || c == '<') {
            char close = c == '(' ? ')' : '>';
            ++position_;
            // A group restarts at the loosest level, so <1+2>*3 gives 9. The closing character
            // must match the kind of the opening one.
            if (!parseOr(result))
                return false;
            skipBlanks();
            if (peek() != close)
                return fail(std::string("missing '") + close + "'");
            ++position_;
            return true;
        }
        if (c == '\'') {
            if (position_ + 1 >= text_.size())
                return fail("missing character after '");
            result.value = static_cast<unsigned char>(text_[position_ + 1]);
            position_ += 2;
            return true;
        }
        if (c == '"') {
            if (position_ + 2 >= text_.size())
                return fail("missing characters after \"");
            // The first character lands in the low byte: "AB is 0101 | 0102 << 8 = 041101. No
            // closing quote is expected.
            result.value = static_cast<unsigned char>(text_[position_ + 1]) |
                           static_cast<unsigned char>(text_[position_ + 2]) << 8;
            position_ += 3;
            return true;
        }
        if (c == '^') {
            char radixLetter = char(std::toupper(static_cast<unsigned char>(peek(1))));
            int radix = radixLetter == 'X'   ? 16
                        : radixLetter == 'D' ? 10
                        : radixLetter == 'O' ? 8
                        : radixLetter == 'B' ? 2
                                             : 0;
            if (radix == 0)
                return fail("unknown radix '^" + std::string(1, peek(1)) + "'");
            position_ += 2;
            return parseDigits(radix, result);
        }
        // "$" with a hexadecimal digit after it is always a number: $A is 10, while $G goes on to
        // parseSymbol.
        if (c == '$' && isHexDigit(peek(1))) {
            ++position_;
            return parseDigits(16, result);
        }
        if (isDigit(c))
            return parseNumberOrLocalLabel(result);
        if (isSymbolStart(c))
            return parseSymbol(result);
        return fail("unexpected '" + std::string(1, c) + "' in expression");
    }

    // Digits of the given radix up to the first character that cannot
    // continue a number; a letter or digit out of the radix is an error.
    bool parseDigits(int radix, ExpressionValue& result) {
        size_t start = position_;
        int64_t value = 0;
        // Letters outside the radix are read too, so that ^B102 or $1G fails as one bad number
        // instead of stopping early and leaving a stray character.
        while (!atEnd() && std::isalnum(static_cast<unsigned char>(peek()))) {
            int digit = digitValue(peek());
            if (digit >= radix)
                return fail("bad number '" + std::string(numberText(start)) + "'");
            value = value * radix + digit;
            // Checked on every digit: the value is at most 2^40 before the next step, so
            // multiplying by 16 cannot overflow.
            if (value > valueLimit)
                return fail("number too large");
            ++position_;
        }
        if (position_ == start)
            return fail("missing digits in number");
        result.value = value;
        return true;
    }

    // Used for messages only: takes in the letters, digits and dots that follow, so the whole
    // faulty token is shown.
    std::string_view numberText(size_t start) const {
        size_t end = start;
        while (end < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '.'))
            ++end;
        return text_.substr(start, end - start);
    }

    // The digits are scanned first because what follows them decides the meaning: 10 is octal 8,
    // 10. is decimal 10, and 10$ is a local label. 12A and 18 are rejected, the second because 8
    // is not an octal digit.
    bool parseNumberOrLocalLabel(ExpressionValue& result) {
        size_t start = position_;
        size_t end = start;
        while (end < text_.size() && isDigit(text_[end]))
            ++end;
        if (end < text_.size() && text_[end] == '$') {
            position_ = end + 1;
            return lookUp(text_.substr(start, end + 1 - start), result);
        }
        bool decimal = end < text_.size() && text_[end] == '.';
        if (end < text_.size() && !decimal &&
            (std::isalpha(static_cast<unsigned char>(text_[end])) || text_[end] == '_'))
            return fail("bad number '" + std::string(numberText(start)) + "'");
        int radix = decimal ? 10 : 8;
        int64_t value = 0;
        for (size_t i = start; i < end; ++i) {
            int digit = text_[i] - '0';
            if (digit >= radix)
                return fail("bad number '" + std::string(numberText(start)) + "' (octal)");
            value = value * radix + digit;
            if (value > valueLimit)
                return fail("number too large");
        }
        position_ = decimal ? end + 1 : end;
        // The dot ends the number, so 10.5 is an error and not a fraction.
        if (decimal && !atEnd() && isSymbolChar(peek()))
            return fail("bad number '" + std::string(numberText(start)) + "'");
        result.value = value;
        return true;
    }

    bool parseSymbol(ExpressionValue& result) {
        size_t start = position_;
        ++position_;
        while (!atEnd() && isSymbolChar(peek()))
            ++position_;
        std::string_view name = text_.substr(start, position_ - start);
        // Tested only after the full name has been read, so .A is an ordinary symbol and only a
        // lone dot is the location counter.
        if (name == ".") {
            result.value = locationCounter_;
            return true;
        }
        if (isRegisterName(name))
            return fail("register " + upperCase(name) + " in an expression");
        return lookUp(name, result);
    }

    // A missing symbol and one whose entry is still waiting for its value are treated alike: the
    // value is 0, the name is recorded and parsing continues.
    bool lookUp(std::string_view name, ExpressionValue& result) {
        const Symbol* symbol = symbols_.find(name);
        if (symbol && symbol->defined) {
            result.value = symbol->value;
            return true;
        }
        result.value = 0;
        result.defined = false;
        result.undefinedName = upperCase(name);
        return true;
    }
};

} // namespace

bool isSymbolStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$'; }

bool isSymbolChar(char c) { return isSymbolStart(c) || isDigit(c); }

bool isLocalLabel(std::string_view name) {
    if (name.size() < 2 || name.back() != '$')
        return false;
    for (size_t i = 0; i + 1 < name.size(); ++i)
        if (!isDigit(name[i]))
            return false;
    return true;
}

// SP and R6 both give 6, PC and R7 both give 7. 8 stands for no match, and `number` is written
// only on success.
bool isRegisterName(std::string_view name, unsigned* number) {
    std::string upper = upperCase(name);
    unsigned value = 8;
    if (upper.size() == 2 && upper[0] == 'R' && upper[1] >= '0' && upper[1] <= '7')
        value = unsigned(upper[1] - '0');
    else if (upper == "SP")
        value = 6;
    else if (upper == "PC")
        value = 7;
    if (value == 8)
        return false;
    if (number)
        *number = value;
    return true;
}

std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

namespace {

// The blank at the end of the text is the character a constant names: ' x
// with x a blank, or "xy with y a blank.
bool endsInQuotedBlank(std::string_view text) {
    const size_t n = text.size();
    return (n >= 2 && text[n - 2] == '\'') || (n >= 3 && text[n - 3] == '"');
}

} // namespace

// Trailing blanks go one at a time until the rest ends in a quoted blank: a quote followed by two
// blanks keeps one of them, since that blank is the constant's character.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t') && !endsInQuotedBlank(text))
        text.remove_suffix(1);
    return text;
}

// In stretch 3, 1$ becomes "1$@3", so the same label can recur in other stretches. "@" is not a
// symbol character, so such a key cannot equal an ordinary name's. The result depends on
// localScope at the time of the call.
std::string SymbolTable::keyOf(std::string_view name) const {
    std::string key = upperCase(name);
    if (isLocalLabel(key))
        key += "@" + std::to_string(localScope);
    return key;
}

// Returns null for an unknown name. The pointer refers into the map and stays valid until that
// entry is erased.
const Symbol* SymbolTable::find(std::string_view name) const {
    auto found = symbols.find(keyOf(name));
    return found == symbols.end() ? nullptr : &found->second;
}

// `result` is reset first, so nothing from an earlier evaluation leaks in. On success `defined`
// must still be checked; on failure the value may be partial.
bool evaluateExpression(std::string_view text, const SymbolTable& symbols, uint32_t locationCounter,
                        ExpressionValue& result, std::string& error) {
    result = ExpressionValue{};
    Parser parser(text, symbols, locationCounter);
    return parser.parse(result, error);
}

} // namespace korvalith
