// The two passes over the source, the directives and the image.
//
// Pass 1 learns every label's address: the size of each statement follows
// from its syntax, and the expressions that move the location counter
// (.org, .blkw, .blkb, ". =") must use names defined above them. Pass 2
// evaluates everything again with all labels known and places the bytes.
// A pass-1 error ends the assembly after pass 1, so a wrong line is reported
// once.
#include "tools/assembler.h"

#include "tools/expression.h"
#include "tools/instruction_set.h"

#include <algorithm>
#include <cstdio>

namespace korvalith {

namespace {

// Turns assembly source text into a memory image, a symbol list and an optional listing. assemble
// builds an Assembly and calls run, which sends the source through pass; pass cuts it into lines,
// and statement hands their parts to the label, assignment, directive or instruction code. Those
// methods share the location counter, the symbol table and the per-line state that doLine resets.
// Bytes of the final pass go through place into placed_, from which run fills the image at the
// end. Failures go through report into errors_, and an assembly with an error gives no image.
// Addresses stay below 0200000, which is 65536.
constexpr uint32_t addressSpace = 0200000;

// `digits` is a minimum width filled with zeros, so 010 prints as 000010; a larger value takes the
// digits it needs.
std::string octal(uint32_t value, int digits = 6) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*o", digits, value);
    return text;
}

// The state of one assembly. run is meant to be called once per object: errors_, placed_, highest_
// and the symbols are not cleared between passes, so a second run would start from the leftovers
// of the first.
class Assembly {
public:
    Assembly(std::string_view source, const AssemblyOptions& options) : source_(source), options_(options) {}

    AssemblyResult run() {
        AssemblyResult result;
        result.origin = options_.origin;
        result.fill = options_.fill;
        // Added in 64 bits so that a huge length cannot wrap round and pass the test. An image may
        // end exactly at 0200000: origin 0177776 with length 2 is accepted.
        const uint64_t end = uint64_t(options_.origin) + options_.length.value_or(0);
        if (options_.origin >= addressSpace || end > addressSpace) {
            report(0, "the image (origin " + octal(options_.origin) + ", length " +
                          std::to_string(options_.length.value_or(0)) + ") runs past 0177777");
        } else {
            pass(false);
            // The final pass takes its label addresses from pass 1, so it runs only when pass 1
            // had no error. This also keeps errors_ in line order, since just one of the passes
            // can add to it.
            if (errors_.empty())
                pass(true);
        }
        result.errors = errors_;
        if (!result.ok())
            return result;

        // Without a given length the image reaches from the origin to the end of the highest byte
        // placed or reserved, so a trailing .blkb counts. If nothing lies above the origin the
        // length is 0.
        uint32_t length = options_.length.value_or(highest_ > options_.origin ? highest_ - options_.origin : 0);
        result.image.assign(length, options_.fill);
        // Written in source order over an image full of the fill value, which is what makes the
        // later byte win and leaves reserved room as fill.
        for (const auto& [address, byte] : placed_)
            if (address - options_.origin < length)
                result.image[address - options_.origin] = byte;
        for (const auto& [key, symbol] : symbols_.symbols) {
            if (!symbol.defined || key.find('@') != std::string::npos)
                continue;
            // Values are cut to 16 bits here: a name assigned -1 is returned as 0177777.
            result.symbols.emplace_back(key, uint16_t(symbol.value));
            if (symbol.isLabel)
                result.labels.emplace_back(key, uint16_t(symbol.value));
        }
        // The labels arrive in name order from the map; a stable sort by address keeps that order
        // among labels at the same address.
        std::stable_sort(result.labels.begin(), result.labels.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        result.firstOrg = firstOrg_;
        if (options_.listing)
            result.listing = listing_ + symbolListing(result);
        return result;
    }

private:
    std::string_view source_;
    // Held by reference, as source_ is a view: the caller's options and text must both outlive
    // this object.
    const AssemblyOptions& options_;
    SymbolTable symbols_;
    std::vector<AssemblyMessage> errors_;
    // Every byte placed, in order: a later one at the same address wins.
    std::vector<std::pair<uint32_t, uint8_t>> placed_;
    // Not reset between the passes; it only grows.
    uint32_t highest_ = 0; // end of everything placed or reserved
    // Reset for each pass. Once it is true, setLocation no longer changes firstOrg_.
    bool anythingPlaced_ = false;
    std::optional<uint32_t> firstOrg_;

    bool final_ = false;
    uint32_t location_ = 0;
    int lineNumber_ = 0;
    // Set by the first fail on a line. It silences later messages for that line and tells doLine
    // to restore the location counter.
    bool lineFailed_ = false;
    bool ended_ = false;
    bool fitReported_ = false;
    // Entry n - 1 belongs to line n. It is filled in pass 1 and read in the final pass, so both
    // passes must number the lines alike.
    std::vector<uint32_t> lineEnds_; // the location counter after each line in pass 1

    // What the current line placed, for the listing.
    uint32_t lineStart_ = 0;
    std::vector<uint8_t> lineBytes_;
    bool lineIsWords_ = false;
    std::string lineValue_;
    std::string listing_;

    void report(int line, std::string text) { errors_.push_back({options_.fileName, line, std::move(text)}); }

    // Keeps only the first message of a line, because later ones tend to follow from it. Returns
    // false so that a caller can write "return fail(...)".
    bool fail(std::string text) {
        if (!lineFailed_)
            report(lineNumber_, std::move(text));
        lineFailed_ = true;
        return false;
    }

    // Both passes must begin from the same state, or labels would land elsewhere the second time:
    // the location counter goes back to the origin and the local stretches are counted from 0
    // again. The symbols stay, since the final pass needs them.
    void pass(bool finalPass) {
        final_ = finalPass;
        location_ = options_.origin;
        anythingPlaced_ = false;
        symbols_.localScope = 0;
        ended_ = false;
        lineNumber_ = 0;
        size_t start = 0;
        while (start <= source_.size() && !ended_) {
            size_t end = source_.find('\n', start);
            if (end == std::string_view::npos)
                end = source_.size();
            std::string_view line = source_.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            ++lineNumber_;
            // Text that ends in a newline leaves an empty piece after it, which is not a line of
            // its own and gets no listing row.
            if (!(end == source_.size() && line.empty()))
                doLine(line);
            start = end + 1;
        }
    }

    void doLine(std::string_view line) {
        lineFailed_ = false;
        fitReported_ = false;
        // The address shown in the listing. setLocation moves it, so a .org line shows the new
        // location and not the old one.
        lineStart_ = location_;
        lineBytes_.clear();
        lineIsWords_ = false;
        lineValue_.clear();
        statement(line);
        // A line that fails in the final pass still takes the room it took
        // in the first, so the labels below it stay where they were.
        if (!final_)
            lineEnds_.push_back(location_);
        else if (lineFailed_ && size_t(lineNumber_) <= lineEnds_.size())
            location_ = lineEnds_[size_t(lineNumber_) - 1];
        if (final_ && options_.listing)
            listLine(line);
    }

    // Reads a name at `position` (letters, digits, "_", ".", "$").
    static std::string_view nameAt(std::string_view text, size_t& position) {
        size_t start = position;
        while (position < text.size() && isSymbolChar(text[position]))
            ++position;
        return text.substr(start, position - start);
    }

    static size_t skipBlanks(std::string_view text, size_t position) {
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t'))
            ++position;
        return position;
    }

    // Takes any number of labels off the front, then at most one assignment or operation. The loop
    // ends at the first name that neither ":" nor "=" follows, and leaves `position` before it, so
    // that the name is read again as the operation.
    void statement(std::string_view text) {
        size_t position = 0;
        for (;;) { // labels and an assignment
            size_t at = skipBlanks(text, position);
            size_t after = at;
            std::string_view name = nameAt(text, after);
            if (name.empty())
                break;
            size_t next = skipBlanks(text, after);
            if (next < text.size() && text[next] == ':') {
                if (!defineLabel(name))
                    return;
                position = next + 1;
                // A second colon is accepted and means the same as one; likewise "==" below means
                // the same as "=".
                if (position < text.size() && text[position] == ':')
                    ++position;
                continue;
            }
            if (next < text.size() && text[next] == '=') {
                ++next;
                if (next < text.size() && text[next] == '=')
                    ++next;
                std::string_view expression = text.substr(next);
                expression = trim(expression.substr(0, commentStart(expression)));
                assign(name, expression);
                return;
            }
            break;
        }

        size_t at = skipBlanks(text, position);
        size_t after = at;
        std::string_view operation = nameAt(text, after);
        std::string_view rest = text.substr(after);
        if (operation.empty()) {
            std::string_view remainder = trim(rest.substr(0, commentStart(rest)));
            if (!remainder.empty())
                fail("unexpected '" + std::string(remainder) + "'");
            return;
        }
        // The name must end at a blank, a comment or the end of the line, so "mov#1,r0" is
        // rejected here and not split into a mnemonic and its operands.
        if (after < text.size() && text[after] != ' ' && text[after] != '\t' && text[after] != ';') {
            fail("unexpected '" + std::string(trim(text.substr(at))) + "'");
            return;
        }
        const std::string upper = upperCase(operation);
        // Strings are dispatched before the comment is cut off, because a ";" between the
        // delimiters is text. asciiDirective finds the comment itself.
        if (upper == ".ASCII" || upper == ".ASCIZ") {
            asciiDirective(rest, upper == ".ASCIZ");
            return;
        }
        rest = trim(rest.substr(0, commentStart(rest)));
        if (upper[0] == '.')
            directive(upper, rest);
        else
            instruction(operation, rest);
    }

    // Pass 1 enters the label with the current location. The final pass changes nothing and only
    // checks that the label comes out at the same address; a difference would mean that code
    // already placed refers to the wrong spot.
    bool defineLabel(std::string_view name) {
        if (isRegisterName(name))
            return fail("register name '" + upperCase(name) + "' used as a label");
        if (name == ".")
            return fail("'.' used as a label");
        if (name[0] >= '0' && name[0] <= '9' && !isLocalLabel(name))
            return fail("bad label '" + std::string(name) + "'");
        // An ordinary label opens a new stretch before its key is made. Both passes do this in the
        // same order, so a "1$" gets the same key in each.
        if (!isLocalLabel(name))
            ++symbols_.localScope;
        const std::string key = symbols_.keyOf(name);
        auto found = symbols_.symbols.find(key);
        if (!final_) {
            // An assigned name higher up counts as a definition too, so a label cannot take over a
            // name set with "=".
            if (found != symbols_.symbols.end())
                return fail("doubly defined label '" + upperCase(name) + "' (first defined on line " +
                            std::to_string(found->second.line) + ")");
            symbols_.symbols[key] = Symbol{location_, true, true, lineNumber_};
        } else if (found == symbols_.symbols.end() || found->second.value != location_) {
            return fail("label '" + upperCase(name) + "' moved between the passes");
        }
        return true;
    }

    // Sets a name or, for ".", the location counter. A name may be assigned again, and lines below
    // see the newer value, but it may not replace a label.
    void assign(std::string_view name, std::string_view expression) {
        ExpressionValue value;
        std::string error;
        if (!evaluateExpression(expression, symbols_, location_, value, error)) {
            fail(error);
            return;
        }
        if (name == ".") {
            // The counter needs its value in pass 1 already, or the labels below would have no
            // address.
            if (!value.defined) {
                fail("'.' set from '" + value.undefinedName + "', which is not defined above");
                return;
            }
            setLocation(value.value);
            return;
        }
        if (isRegisterName(name)) {
            fail("register name '" + upperCase(name) + "' cannot be assigned");
            return;
        }
        if (isLocalLabel(name) || (name[0] >= '0' && name[0] <= '9')) {
            fail("bad name '" + std::string(name) + "' for an assignment");
            return;
        }
        const std::string key = symbols_.keyOf(name);
        auto found = symbols_.symbols.find(key);
        if (found != symbols_.symbols.end() && found->second.isLabel) {
            fail("doubly defined '" + upperCase(name) + "': a label on line " + std::to_string(found->second.line));
            return;
        }
        // Pass 1 stores a value that is not known yet as undefined. With "x = y" above "y = 5", x
        // stays undefined in pass 1 and becomes 5 in the final pass, when y is in the table.
        if (final_ && !value.defined) {
            fail("undefined symbol '" + value.undefinedName + "'");
            return;
        }
        // A reassignment keeps the line of the first definition, which is the one the messages
        // about duplicates quote.
        int line = found != symbols_.symbols.end() ? found->second.line : lineNumber_;
        symbols_.symbols[key] = Symbol{value.value, value.defined, false, line};
        lineValue_ = "=" + octal(uint32_t(value.value) & 0177777);
    }

    // Accepts 0200000 itself, one past the last address, as the counter may stand there after the
    // last byte; placing a byte there fails in place.
    bool setLocation(int64_t value) {
        if (value < 0 || value > int64_t(addressSpace))
            return fail("location " + std::to_string(value) + " outside 0-0200000");
        location_ = uint32_t(value);
        lineStart_ = location_;
        // Each move before the first byte overwrites the previous one, so the last of several .org
        // lines at the top is kept.
        if (final_ && !anythingPlaced_)
            firstOrg_ = location_;
        return true;
    }

    // A value the first pass needs: defined by the lines above.
    bool earlyValue(std::string_view text, const char* what, int64_t& result) {
        ExpressionValue value;
        std::string error;
        if (!evaluateExpression(text, symbols_, location_, value, error))
            return fail(error);
        if (!value.defined)
            return fail(std::string(what) + " uses '" + value.undefinedName + "', which is not defined above");
        result = value.value;
        return true;
    }

    // For values that may refer to labels further down. Pass 1 lets an undefined name through and
    // skips the range check, since the value does not affect the size; the final pass insists on
    // both. Empty text counts as 0.
    bool lateValue(std::string_view text, int64_t limit, int64_t& result) {
        if (trim(text).empty()) {
            result = 0;
            return true;
        }
        ExpressionValue value;
        std::string error;
        if (!evaluateExpression(text, symbols_, location_, value, error))
            return fail(error);
        if (final_ && !value.defined)
            return fail("undefined symbol '" + value.undefinedName + "'");
        // The range runs from -limit to limit, so signed and unsigned notations both fit: in a
        // byte, -1 and 0377 are accepted and both store 0377.
        if (final_ && (value.value < -limit || value.value > limit))
            return fail("value " + std::to_string(value.value) + " does not fit in " +
                        (limit == 0377 ? "a byte" : "a word"));
        result = value.value;
        return true;
    }

    // Places one byte at the location counter and advances it.
    bool place(uint8_t byte) {
        if (location_ >= addressSpace)
            return fail("location counter past 0177777");
        // Pass 1 only counts. The byte is stored, and checked against the image's range, in the
        // final pass alone.
        if (final_) {
            if (!fits(location_))
                return false;
            placed_.emplace_back(location_, byte);
            lineBytes_.push_back(byte);
        }
        ++location_;
        highest_ = std::max(highest_, location_);
        anythingPlaced_ = true;
        return true;
    }

    // Advances the counter without placing bytes, so the room keeps the fill value unless another
    // line places something there. A count of 0 is allowed and changes nothing.
    bool reserve(int64_t count) {
        if (count < 0)
            return fail("negative size " + std::to_string(count));
        if (location_ + uint64_t(count) > addressSpace)
            return fail("location counter past 0177777");
        if (final_ && count > 0) {
            if (!fits(location_))
                return false;
            const uint32_t last = location_ + uint32_t(count) - 1;
            // Checking both ends is enough for a contiguous block. When the tail sticks out, the
            // message names the first address beyond the image: with an image of 01000-01377,
            // reserving 020 bytes at 01370 reports 01400.
            if (options_.length && last >= options_.origin + *options_.length &&
                !fits(options_.origin + *options_.length))
                return false;
        }
        location_ += uint32_t(count);
        highest_ = std::max(highest_, location_);
        anythingPlaced_ = anythingPlaced_ || count > 0;
        return true;
    }

    bool fits(uint32_t address) {
        const uint32_t origin = options_.origin;
        // Without a given length there is no upper bound here, because the image grows to hold
        // what is placed; only addresses below the origin are refused.
        const bool inside = address >= origin && (!options_.length || address < origin + *options_.length);
        if (inside)
            return true;
        if (!fitReported_) {
            std::string range =
                options_.length ? octal(origin) + "-" + octal(origin + *options_.length - 1) : "from " + octal(origin);
            fail("address " + octal(address) + " does not fit in the image (" + range + ")");
        }
        fitReported_ = true;
        return false;
    }

    // Low byte first: 012700 is stored as 0300 and then 025. The odd-address test runs in both
    // passes, so pass 1 already reports it.
    bool placeWord(uint16_t word) {
        if (location_ & 1)
            return fail("word at odd address " + octal(location_));
        lineIsWords_ = true;
        return place(uint8_t(word)) && place(uint8_t(word >> 8));
    }

    // Splits twice: the first call has no room for results and only gives the count, the second
    // fills a vector of that size. A negative count gives an empty list.
    std::vector<std::string_view> items(std::string_view text) {
        int count = splitOperands(text, nullptr, 0);
        std::vector<std::string_view> parts(size_t(std::max(count, 0)));
        splitOperands(text, parts.data(), count);
        return parts;
    }

    void directive(const std::string& name, std::string_view rest) {
        int64_t value = 0;
        if (name == ".WORD" || name == ".BYTE") {
            const bool word = name == ".WORD";
            std::vector<std::string_view> parts = items(rest);
            // A bare .word or .byte still places one item, and lateValue turns its empty text into
            // 0.
            if (parts.empty())
                parts.push_back("");
            for (std::string_view part : parts) {
                if (!lateValue(part, word ? 0177777 : 0377, value))
                    return;
                if (!(word ? placeWord(uint16_t(value)) : place(uint8_t(value))))
                    return;
            }
        } else if (name == ".EVEN") {
            // Skips one byte by reserving it, so that byte shows the image's fill value and not
            // necessarily 0.
            if (location_ & 1)
                reserve(1);
        } else if (name == ".BLKW" || name == ".BLKB") {
            // Without an operand one unit is reserved. The size must be known in pass 1, hence
            // earlyValue.
            value = 1;
            if (!rest.empty() && !earlyValue(rest, name.c_str(), value))
                return;
            if (name == ".BLKW" && (location_ & 1)) {
                fail("word at odd address " + octal(location_));
                return;
            }
            // The count is in words for .blkw and in bytes for .blkb: ".blkw 3" moves the counter
            // by 6.
            reserve(name == ".BLKW" ? 2 * value : value);
        } else if (name == ".ORG") {
            if (earlyValue(rest, ".ORG", value))
                setLocation(value);
        } else if (name == ".END") {
            // The loop in pass tests this before the next line, so the .end line itself is still
            // listed and everything below it is ignored.
            ended_ = true;
        } else if (name == ".TITLE" || name == ".SBTTL" || name == ".IDENT" || name == ".LIST" || name == ".NLIST" ||
                   name == ".ENABL" || name == ".DSABL") {
            // Listing controls of other assemblers: nothing to do here.
        } else {
            fail("unknown directive '" + name + "'");
        }
    }

    // .ascii /text/<expression>"more": any delimiter but ';' and '<'.
    void asciiDirective(std::string_view rest, bool terminated) {
        size_t position = 0;
        // Each round places one piece, and pieces follow each other with or without blanks. For
        // /AB/<15>"C" the bytes are 0101, 0102, 015 and 0103. A ";" between pieces starts the
        // comment.
        for (;;) {
            position = skipBlanks(rest, position);
            if (position >= rest.size() || rest[position] == ';')
                break;
            if (rest[position] == '<') {
                size_t close = rest.find('>', position);
                if (close == std::string_view::npos) {
                    fail("missing '>'");
                    return;
                }
                int64_t value = 0;
                if (!lateValue(rest.substr(position + 1, close - position - 1), 0377, value) || !place(uint8_t(value)))
                    return;
                position = close + 1;
                continue;
            }
            const char delimiter = rest[position];
            // The search starts after the opening delimiter, so two in a row make an empty string
            // that places nothing.
            size_t close = rest.find(delimiter, position + 1);
            if (close == std::string_view::npos) {
                fail(std::string("unterminated string (no closing ") + delimiter + ")");
                return;
            }
            for (size_t i = position + 1; i < close; ++i)
                if (!place(uint8_t(rest[i])))
                    return;
            position = close + 1;
        }
        // One zero byte ends the whole directive, not each piece; a piece that failed has already
        // returned.
        if (terminated)
            place(0);
    }

    void instruction(std::string_view mnemonic, std::string_view operands) {
        if (!isInstructionMnemonic(mnemonic)) {
            fail("unknown mnemonic '" + upperCase(mnemonic) + "'");
            return;
        }
        if (location_ & 1) {
            fail("instruction at odd address " + octal(location_));
            return;
        }
        EncodedInstruction encoded;
        std::string error;
        // The encoder gets the address of the instruction's first word, before any word is placed.
        // The number of words must be the same in both passes, because every label below depends
        // on it.
        if (!encodeInstruction(mnemonic, operands, location_, symbols_, final_, encoded, error)) {
            fail(error);
            return;
        }
        for (int i = 0; i < encoded.count; ++i)
            if (!placeWord(encoded.words[i]))
                return;
    }

    // Writes one row with line number, address or assigned value, code and source text, then
    // further rows for code that does not fit in the first.
    void listLine(std::string_view source) {
        std::vector<std::string> cells;
        // Joins the stored bytes back into words, low byte first, so the listing shows the numbers
        // as the source means them.
        if (lineIsWords_)
            for (size_t i = 0; i + 1 < lineBytes_.size(); i += 2)
                cells.push_back(octal(uint32_t(lineBytes_[i] | lineBytes_[i + 1] << 8)));
        else
            for (uint8_t byte : lineBytes_)
                cells.push_back(octal(byte, 3));
        const size_t perLine = lineIsWords_ ? 3 : 5;
        char head[32];
        std::snprintf(head, sizeof head, "%5d  ", lineNumber_);
        std::string first = head;
        // Both forms are eight characters wide, six digits and two blanks or "=", six digits and a
        // blank, so the code column lines up.
        first += lineValue_.empty() ? octal(lineStart_ & 0177777) + "  " : lineValue_ + " ";
        size_t index = 0;
        std::string code;
        for (; index < cells.size() && index < perLine; ++index)
            code += cells[index] + " ";
        // Three words take 21 characters and five bytes take 20; padding to 22 starts the source
        // text in the same column either way.
        code.resize(std::max<size_t>(code.size(), 22), ' ');
        listing_ += first + code + std::string(source) + "\n";
        // The address of the first cell not shown yet: after three words from 01000 the next row
        // begins with 001006.
        uint32_t address = lineStart_ + uint32_t(index * (lineIsWords_ ? 2 : 1));
        while (index < cells.size()) {
            std::string more = "       " + octal(address & 0177777) + "  ";
            for (size_t n = 0; n < perLine && index < cells.size(); ++n, ++index) {
                more += cells[index] + " ";
                address += lineIsWords_ ? 2 : 1;
            }
            listing_ += more + "\n";
        }
    }

    static std::string symbolListing(const AssemblyResult& result) {
        std::string text = "\nSymbols\n";
        // Values start at a fixed column for names shorter than 12 characters; longer names get a
        // single blank.
        for (const auto& [name, value] : result.symbols)
            text += "  " + name + std::string(name.size() < 12 ? 12 - name.size() : 1, ' ') + octal(value) + "\n";
        return text;
    }
};

} // namespace

std::string AssemblyMessage::formatted() const { return fileName + ":" + std::to_string(line) + ": error: " + text; }

uint8_t AssemblyResult::byte(uint32_t address) const {
    // The lower bound is tested first because the subtraction is unsigned and would wrap below the
    // origin. After a failed assembly the image is empty, so every address reads as fill.
    if (address < origin || address - origin >= image.size())
        return fill;
    return image[address - origin];
}

uint16_t AssemblyResult::word(uint32_t address) const {
    // An odd address is rounded down to its word, so 01001 reads the same word as 01000. Each half
    // is looked up on its own, and one outside the image reads as fill.
    address &= ~1u;
    return uint16_t(byte(address) | byte(address + 1) << 8);
}

// The keys are in upper case, so the name is converted before comparing. The result is empty for
// an unknown name and after a failed assembly, when no symbols were copied.
std::optional<uint16_t> AssemblyResult::symbol(std::string_view name) const {
    const std::string key = upperCase(name);
    for (const auto& [symbolName, value] : symbols)
        if (symbolName == key)
            return value;
    return std::nullopt;
}

std::string AssemblyResult::errorText() const {
    std::string text;
    for (const AssemblyMessage& message : errors)
        text += message.formatted() + "\n";
    return text;
}

// The Assembly lives only for this call, while the caller's source and options are still alive.
AssemblyResult assemble(std::string_view source, const AssemblyOptions& options) {
    return Assembly(source, options).run();
}

AssemblyResult assemble(std::string_view source, uint32_t origin) {
    AssemblyOptions options;
    options.origin = origin;
    return assemble(source, options);
}

} // namespace korvalith
