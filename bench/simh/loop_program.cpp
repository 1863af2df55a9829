/*
 * Rebuilds a loop's layout from its source and computes, from pc, r0 and r5 alone, how many
 * instructions a run has executed. loadLoopProgram assembles the source, insists that the ROM
 * holds the same bytes, and sorts the listing's statement addresses into set-up, head and body,
 * refusing a loop of another shape. Each of those vectors is in execution order with one entry per
 * instruction, so a position in it is a number of instructions. instructionsExecuted adds that
 * position to the whole passes and rounds already done.
 */
#include "bench/simh/loop_program.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tools/assembler.h"

namespace korvalith {

namespace {

constexpr size_t romBytes = 040000;

std::optional<std::string> readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isOctalWord(const std::string& token) {
    return token.size() == 6 && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '7'; });
}

// Every listing line that placed words is one statement: "LINE ADDRESS
// WORD [WORD...] SOURCE". Assignment lines show "=VALUE" and place none.
std::vector<uint16_t> statementAddresses(const std::string& listing) {
    std::vector<uint16_t> addresses;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream tokens(line);
        std::string number, address, firstWord;
        // The octal check comes before stoul, which would throw on a token without digits.
        if (tokens >> number >> address >> firstWord && isOctalWord(address) && isOctalWord(firstWord))
            addresses.push_back(static_cast<uint16_t>(std::stoul(address, nullptr, 8)));
    }
    return addresses;
}

// Half open: `from` belongs to the part and `to` to the next one, so neighbouring segments share
// no instruction.
std::vector<uint16_t> between(const std::vector<uint16_t>& addresses, uint16_t from, uint16_t to) {
    std::vector<uint16_t> part;
    for (uint16_t a : addresses)
        if (a >= from && a < to)
            part.push_back(a);
    return part;
}

// The loops decrement before they test, so a counter loaded with 0 wraps to 0177777 and goes round
// 65536 times.
uint32_t count16(uint16_t word) { return word == 0 ? 0200000 : word; }

} // namespace

uint16_t LoopProgram::word(uint16_t address) const {
    // `1u` makes the sum unsigned and wider than 16 bits, so address 0177777 does not wrap to 0
    // and pass the test.
    if (address + 1u >= image.size())
        return 0;
    // Low byte first: the bytes 0305, 025 give 012705.
    return static_cast<uint16_t>(image[address] | image[address + 1] << 8);
}

uint32_t LoopProgram::passes() const { return count16(word(passesAddress)); }

// With 2 set-up instructions, 1 in the head, 3 in the body and 10 iterations, a pass is 1 + 3 * 10
// + 1 = 32, the last 1 being the sob at the tail; 5 passes up to and including the halt make 2 + 5
// * 32 + 1 = 163.
uint64_t LoopProgram::instructionsToHalt(uint32_t runPasses) const {
    return setup.size() + runPasses * instructionsPerPass() + 1;
}

LoopLoad loadLoopProgram(const std::string& name, const std::string& sourcePath, const std::string& romPath) {
    std::optional<std::string> source = readText(sourcePath);
    if (!source)
        return {std::nullopt, sourcePath + ": cannot be read"};
    std::optional<std::string> rom = readText(romPath);
    if (!rom)
        return {std::nullopt, romPath + ": cannot be read (build the benchmark first)"};

    // Length and fill must be those the ROM was built with, since the comparison below covers the
    // unused bytes as well.
    AssemblyOptions options;
    options.fileName = sourcePath;
    options.length = romBytes;
    options.fill = 0377;
    options.listing = true;
    AssemblyResult assembled = assemble(*source, options);
    if (!assembled.ok())
        return {std::nullopt, assembled.errorText()};
    // The sizes are compared first because std::equal takes its length from the ROM alone. The
    // cast matters where char is signed: a fill byte 0377 would read as -1 and not equal 255.
    if (rom->size() != assembled.image.size() ||
        !std::equal(rom->begin(), rom->end(), assembled.image.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
        return {std::nullopt, romPath + ": not the image of " + sourcePath + " (rebuild the benchmark)"};

    LoopProgram p;
    p.name = name;
    p.romPath = romPath;
    p.image = assembled.image;
    const char* names[] = {"start", "outer", "loop", "counter", "tail", "done", "passes", "iterations"};
    uint16_t values[8] = {};
    for (int i = 0; i < 8; ++i) {
        std::optional<uint16_t> value = assembled.symbol(names[i]);
        if (!value)
            return {std::nullopt, sourcePath + ": the loop has no " + names[i]};
        values[i] = *value;
    }
    // The names bind by position, so this list and `names` must keep the same order. `passes` is
    // the address of a word in the image, whereas `iterations` is the value itself.
    const auto [start, outer, loop, counter, tail, done, passes, iterations] = values;
    std::vector<uint16_t> statements = statementAddresses(assembled.listing);
    p.start = start;
    p.tail = tail;
    p.done = done;
    p.passesAddress = passes;
    p.iterations = count16(iterations);
    p.setup = between(statements, start, outer);
    p.head = between(statements, outer, loop);
    p.body = between(statements, loop, tail);
    auto counterAt = std::find(p.body.begin(), p.body.end(), counter);
    // The count holds only for this shape. The counter must be the address of a body instruction,
    // and the tail a single instruction; shifting by 6 drops the sob's offset and leaves 0775, the
    // opcode with r5.
    if (!(start < outer && outer < loop && loop < tail && tail < done) || counterAt == p.body.end() ||
        between(statements, tail, done).size() != 1 || p.word(start) != 012705 || p.word(tail) >> 6 != 0775 ||
        p.word(done) != 0)
        return {std::nullopt, sourcePath + ": not a loop of the benchmark's shape (set-up from start with "
                                           "mov #n,r5, head, inner loop, sob r5 at tail, halt at done)"};
    p.counterIndex = static_cast<size_t>(counterAt - p.body.begin());
    return {std::move(p), {}};
}

std::optional<uint64_t> instructionsExecuted(const LoopProgram& p, uint32_t passes, const LoopState& s) {
    auto indexIn = [&](const std::vector<uint16_t>& part) -> std::optional<size_t> {
        auto at = std::find(part.begin(), part.end(), s.pc);
        if (at == part.end())
            return std::nullopt;
        return static_cast<size_t>(at - part.begin());
    };
    // Set-up runs once and in order, so the index is the count; r5 is not looked at because at
    // `start` it is not loaded yet.
    if (std::optional<size_t> i = indexIn(p.setup))
        return *i;
    // Must precede the r5 arithmetic: after 65536 passes r5 is 0 again, which would read as no
    // pass done.
    if (s.pc == p.done)
        return p.instructionsToHalt(passes) - 1;
    // r5 drops at the tail, so within a pass it holds passes - passesDone.
    const uint64_t passesDone = (passes - s.r5) & 0177777;
    // The mask keeps the difference right for 65536 passes, where r5 starts at 0: 65536 - 0 masks
    // to 0, and after one pass 65536 - 65535 gives 1.
    const uint64_t passStart = p.setup.size() + passesDone * p.instructionsPerPass();
    if (std::optional<size_t> i = indexIn(p.head))
        return passStart + *i;
    // The tail is reached once the inner loop has run out, so all its rounds count.
    if (s.pc == p.tail)
        return passStart + p.head.size() + p.body.size() * p.iterations;
    if (std::optional<size_t> i = indexIn(p.body)) {
        // r0 runs down from ITERATIONS; past the counter in this round it
        // is already one lower.
        const uint32_t decrements = (p.iterations - s.r0) & 0177777;
        // With 10 iterations and r0 at 7 there were 3 decrements. At or before the counter 3
        // rounds are complete; past it only 2, the third being under way. Past the counter, 0 can
        // only mean 65536 decrements, since this round has made at least one. In the sizes used
        // above, the third body instruction in the third of 5 passes (r5 at 3) gives 2 + 2 * 32 +
        // 1 + 3 * 2 + 2 = 75.
        const uint64_t roundsDone = *i > p.counterIndex ? (decrements == 0 ? 0200000 : decrements) - 1 : decrements;
        return passStart + p.head.size() + p.body.size() * roundsDone + *i;
    }
    return std::nullopt;
}

} // namespace korvalith
