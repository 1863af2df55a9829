/*
 * Turns a program's labels into symbol file text and back, and answers lookups by name or by
 * address. Reading runs from readSymbolFile, which checks the path and loads the whole file, to
 * parseSymbolFile, which hands each line to readLine and passes accepted entries to
 * ProgramSymbols::add. That call fills both containers, a map for find and a sorted vector for
 * placeOf, so entries have to go in through it. Problems are collected as messages in the result.
 */
#include "tools/symbol_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace korvalith {

namespace {

constexpr char headText[] = "; pdp11asm symbols of ";
constexpr char formatText[] = "; octal address, label\n";

// Changes only ASCII a to z, whatever the locale. Storing and looking up both go through it, which
// makes names case-insensitive.
std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return result;
}

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '$' ||
           c == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string octal(uint16_t value) {
    // A 16-bit value needs at most six octal digits, so eight bytes hold the text and its
    // terminator; 512 becomes "001000".
    char text[8];
    std::snprintf(text, sizeof text, "%06o", unsigned(value));
    return text;
}

// What is wrong with one line of a symbol file, or empty; `name` and
// `address` are its entry when it has one.
std::string readLine(std::string_view line, std::string& name, std::optional<uint16_t>& address) {
    size_t at = 0;
    while (at < line.size() && isBlank(line[at]))
        ++at;
    // The empty result also stands for a good entry; the caller tells the two apart by `address`,
    // which stays unset here.
    if (at == line.size() || line[at] == ';')
        return "";
    const size_t numberStart = at;
    uint32_t value = 0;
    while (at < line.size() && !isBlank(line[at])) {
        if (line[at] < '0' || line[at] > '7')
            return "bad address '" +
                   std::string(line.substr(numberStart, line.find_first_of(" \t", at) - numberStart)) +
                   "' (octal digits only)";
        value = value * 8 + uint32_t(line[at] - '0');
        // Tested after each digit, so `value` cannot overflow. 177777 passes as 65535, 200000
        // fails at its sixth digit with 65536, and a seventh digit is refused even after leading
        // zeros.
        if (at - numberStart >= 6 || value > 0177777)
            return "address '" + std::string(line.substr(numberStart, line.find_first_of(" \t", at) - numberStart)) +
                   "' is larger than 0177777";
        ++at;
    }
    while (at < line.size() && isBlank(line[at]))
        ++at;
    if (at == line.size())
        return "no name after the address";
    const size_t nameStart = at;
    while (at < line.size() && !isBlank(line[at]))
        ++at;
    const std::string_view word = line.substr(nameStart, at - nameStart);
    // The word holds at least one character, because the end of the line was ruled out above, so
    // word[0] exists.
    if ((word[0] >= '0' && word[0] <= '9') || !std::all_of(word.begin(), word.end(), isNameChar))
        return "bad name '" + std::string(word) + "'";
    while (at < line.size() && isBlank(line[at]))
        ++at;
    // A comment after the name is refused too: ';' counts only as the first non-blank character.
    if (at != line.size())
        return "more than an address and a name";
    // Set only once the whole line has passed, so a bad line leaves both outputs untouched.
    name = upper(word);
    address = uint16_t(value);
    return "";
}

} // namespace

std::optional<uint16_t> ProgramSymbols::find(std::string_view name) const {
    auto found = addresses.find(upper(name));
    if (found == addresses.end())
        return std::nullopt;
    return found->second;
}

std::optional<ProgramSymbols::Place> ProgramSymbols::placeOf(uint16_t address) const {
    // The first entry above the address; the one before it is the nearest
    // at or below, and of several names at that address the first by name.
    auto above = std::upper_bound(byAddress.begin(), byAddress.end(), address,
                                  [](uint16_t value, const auto& entry) { return value < entry.first; });
    // Also taken when there are no labels; std::prev below needs an entry before `above`.
    if (above == byAddress.begin())
        return std::nullopt;
    const uint16_t at = std::prev(above)->first;
    // With A and B at 512 and LOOP at 522, address 516 finds LOOP above, steps back to B, then
    // returns to A with offset 4.
    auto first = std::lower_bound(byAddress.begin(), above, at,
                                  [](const auto& entry, uint16_t value) { return entry.first < value; });
    return Place{first->second, uint16_t(address - at)};
}

void ProgramSymbols::add(const std::string& name, uint16_t address) {
    const std::string key = upper(name);
    addresses[key] = address;
    auto entry = std::make_pair(address, key);
    // Pairs compare by address, then name, the order placeOf's binary searches rely on. Entries
    // arriving in that order go at the end, with nothing to shift.
    byAddress.insert(std::upper_bound(byAddress.begin(), byAddress.end(), entry), entry);
}

std::string symbolFileText(const std::vector<std::pair<std::string, uint16_t>>& labels, std::string_view source) {
    std::vector<std::pair<uint16_t, std::string>> sorted;
    for (const auto& [name, address] : labels)
        sorted.emplace_back(address, upper(name));
    std::sort(sorted.begin(), sorted.end());
    // Both head lines start with ';', so readLine skips them when the text is read back.
    std::string text = headText + std::string(source) + "\n" + formatText;
    for (const auto& [address, name] : sorted)
        text += octal(address) + " " + name + "\n";
    return text;
}

SymbolFileRead parseSymbolFile(std::string_view text, std::string_view fileName) {
    SymbolFileRead read;
    // Line of each accepted name. Keys come from readLine in upper case, so "loop" after "LOOP" is
    // a duplicate.
    std::map<std::string, int> lineOf;
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Drops the CR of a CRLF line end, which would otherwise count as part of the name.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Steps past the line break; after an unterminated last line this exceeds the size and
        // ends the loop.
        start = end + 1;
        ++number;
        std::string name;
        std::optional<uint16_t> address;
        std::string problem = readLine(line, name, address);
        if (problem.empty() && address) {
            if (auto seen = lineOf.find(name); seen != lineOf.end())
                problem = "'" + name + "' is listed twice (first on line " + std::to_string(seen->second) + ")";
        }
        if (!problem.empty()) {
            read.errors.push_back(std::string(fileName) + ":" + std::to_string(number) + ": " + problem);
            // Parsing goes on after a bad line, so `symbols` still holds the good entries when
            // ok() is false; of a repeated name, the first stays.
            continue;
        }
        if (address) {
            lineOf[name] = number;
            read.symbols.add(name, *address);
        }
    }
    return read;
}

SymbolFileRead readSymbolFile(const std::string& path) {
    SymbolFileRead failed;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) {
        failed.errors.push_back(path + ": " + error.message());
        return failed;
    }
    // A FIFO would keep the reader waiting, a directory reads as nothing.
    if (!std::filesystem::is_regular_file(status)) {
        failed.errors.push_back(path + ": not a regular file");
        return failed;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        failed.errors.push_back(path + ": " + std::strerror(errno));
        return failed;
    }
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) {
        failed.errors.push_back(path + ": cannot be read");
        return failed;
    }
    return parseSymbolFile(text, path);
}

} // namespace korvalith
