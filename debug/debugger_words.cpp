/*
 * Turns the words of a prompt line into numbers and addresses, and formats values for the console.
 * readAddress first strips a space prefix, then hands the rest to numberOrLabel, which readValue
 * uses too; the range checks come last, once label and offset are added up. In the other direction
 * showPlace joins the address text to the label text of placeOf. Nothing is kept between calls:
 * the loaded symbols come in as an argument.
 */
#include "debug/debugger_words.h"

#include <cstdio>

#include "bus/memory_map.h"

namespace korvalith {

namespace {

// Octal, so 512 bytes: with the last label at 1000 hexadecimal, 11FF still shows as +1FF and 1200
// shows no label.
constexpr uint16_t lastLabelReach = 01000;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The value is passed twice, so a format needs exactly two unsigned conversions, here hexadecimal
// and then octal.
std::string shown(const char* format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value, value);
    return text;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// "u:", "h:" or "p:" at the word's start, in either case.
AddressSpace spaceOf(std::string_view& word) {
    // The word loses its first two characters only when the prefix is known; "z:10" stays whole
    // and comes back as bare.
    if (word.size() < 2 || word[1] != ':')
        return AddressSpace::bare;
    AddressSpace space = AddressSpace::bare;
    switch (lower(word[0])) {
    case 'u':
        space = AddressSpace::user;
        break;
    case 'h':
        space = AddressSpace::halt;
        break;
    case 'p':
        space = AddressSpace::physical;
        break;
    default:
        return AddressSpace::bare;
    }
    word.remove_prefix(2);
    return space;
}

// A word a label could begin: a letter, '_', '.' or '$' first.
bool looksLikeALabel(std::string_view word) {
    // Reads the first character unchecked, so the word must not be empty; numberOrLabel returns
    // before this for an empty one.
    const char c = word[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.' || c == '$';
}

// A number, or a label with an optional offset: the address and whether
// it came from a label.
Result<uint64_t> numberOrLabel(std::string_view word, const DebugSymbols& symbols, bool& label) {
    label = false;
    // The number is tried first, so a label spelled like one is found only when an offset keeps
    // the word from reading as a number.
    const Result<uint64_t> number = readNumber(word, BareNumbers::hexadecimal);
    if (number || word.empty())
        return number;
    // The search starts at the second character, so a leading sign never splits off an empty name.
    // Without a sign, the name is the whole word.
    const size_t sign = word.find_first_of("+-", 1);
    const std::string_view name = word.substr(0, sign);
    const std::optional<uint16_t> at = symbols.symbols.find(name);
    if (!at) {
        if (!looksLikeALabel(word))
            return number.failed();
        if (symbols.file.empty())
            return failure(number.error() + ", and no symbol file is loaded for names (y FILE)");
        return failure(number.error() + ", nor a label of " + symbols.file);
    }
    label = true;
    if (sign == std::string_view::npos)
        return uint64_t(*at);
    const Result<uint64_t> offset = readNumber(word.substr(sign + 1), BareNumbers::hexadecimal);
    if (!offset)
        return failure("the offset of " + std::string(word) + ": " + offset.error());
    // With this limit the 64-bit sum below cannot wrap.
    if (*offset > UINT32_MAX)
        return failure("the offset of " + std::string(word) + " is beyond 32 bits");
    if (word[sign] == '+')
        return uint64_t(*at) + *offset;
    // The subtraction is unsigned and would wrap: for a label at 10 hexadecimal, NAME-10 gives 0
    // and NAME-11 is refused.
    if (*offset > *at)
        return failure(std::string(word) + " lies below address 0");
    return uint64_t(*at) - *offset;
}

} // namespace

std::vector<std::string_view> splitWords(std::string_view line) {
    // The words are views into the line, valid only as long as its characters are.
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at]))
            ++at;
        const size_t start = at;
        while (at < line.size() && !isBlank(line[at]))
            ++at;
        // Blanks at the end of the line leave an empty stretch here, which is not a word.
        if (at > start)
            words.push_back(line.substr(start, at - start));
    }
    return words;
}

Result<uint64_t> readCount(std::string_view word) { return readNumber(word, BareNumbers::decimal); }

Result<uint32_t> readValue(std::string_view word, const DebugSymbols& symbols) {
    bool label = false;
    const Result<uint64_t> value = numberOrLabel(word, symbols, label);
    if (!value)
        return value.failed();
    // A label plus an offset can pass 32 bits even when the offset alone fits.
    if (*value > UINT32_MAX)
        return failure("'" + std::string(word) + "' is beyond 32 bits");
    return uint32_t(*value);
}

Result<SpacedAddress> readAddress(std::string_view word, const DebugSymbols& symbols) {
    SpacedAddress address;
    address.space = spaceOf(word);
    bool label = false;
    const Result<uint64_t> value = numberOrLabel(word, symbols, label);
    if (!value)
        return value.failed();
    // A label brings its symbols' space only when no prefix was typed; a plain number stays bare.
    if (label && address.space == AddressSpace::bare)
        address.space = symbols.space;
    if (address.space == AddressSpace::physical && *value >= ramBytes)
        return failure("physical address " + std::string(word) + " is beyond the 4 MB of RAM (up to 3FFFFF)");
    if (address.space != AddressSpace::physical && *value > 0177777)
        return failure("bus address " + std::string(word) + " is beyond 16 bits (up to FFFF)");
    address.value = uint32_t(*value);
    return address;
}

std::string showWord(uint16_t value) { return shown("%04X (%06o)", value); }

std::string showByte(uint8_t value) { return shown("%02X (%03o)", value); }

std::string showPhysical(uint32_t address) { return shown("%06X (%08o)", address); }

std::string showAddress(SpacedAddress address) {
    switch (address.space) {
    case AddressSpace::bare:
        break;
    case AddressSpace::user:
        return "u:" + showWord(uint16_t(address.value));
    case AddressSpace::halt:
        return "h:" + showWord(uint16_t(address.value));
    case AddressSpace::physical:
        return "p:" + showPhysical(address.value);
    }
    return showWord(uint16_t(address.value));
}

std::string placeOf(SpacedAddress address, const DebugSymbols& symbols) {
    // A bare address is looked up as if it were in the symbols' space; one from another space gets
    // no label.
    if (address.space != AddressSpace::bare && address.space != symbols.space)
        return "";
    const std::optional<ProgramSymbols::Place> place = symbols.symbols.placeOf(uint16_t(address.value));
    if (!place)
        return "";
    // Past the last label, only as far as a program's tail may reach.
    if (address.value > symbols.symbols.byAddress.back().first && place->offset >= lastLabelReach)
        return "";
    if (place->offset == 0)
        return " " + place->name;
    char offset[16];
    // The offset is hexadecimal without a prefix, the form in which numberOrLabel reads it back.
    std::snprintf(offset, sizeof offset, "+%X", unsigned(place->offset));
    return " " + place->name + offset;
}

std::string showPlace(SpacedAddress address, const DebugSymbols& symbols) {
    return showAddress(address) + placeOf(address, symbols);
}

} // namespace korvalith
