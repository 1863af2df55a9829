/*
 * Writes the command script that runs a loop under SIMH and reads the registers and time back from
 * what it printed. The script's examine and show commands produce the "NAME:" lines that
 * readSimhHalt looks for, so the two must change together.
 */
#include "bench/simh/simh_script.h"

#include <cstdio>
#include <sstream>

namespace korvalith {

namespace {

std::string octal(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "%o", value);
    return text;
}

// The number after "NAME:" at the start of a line, in `base`.
std::optional<uint64_t> valueAfter(const std::string& output, const std::string& name, int base) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // Only the start of a line matches, so a "PC:" inside the halt message is passed over. The
        // first matching line decides, even if its number cannot be read.
        if (line.compare(0, name.size() + 1, name + ":") != 0)
            continue;
        try {
            return std::stoull(line.substr(name.size() + 1), nullptr, base);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::string simhScript(const LoopProgram& p, uint16_t passes) {
    // Throttling is off by default; "set nothrottle" says so in the form
    // SIMH 3.8 takes (it refuses "set throttle off").
    std::string script = "set cpu 11/73\nset nothrottle\n";
    // `a` is wider than an address: a 16-bit one would wrap to 0 after 0177776 and the loop would
    // not end if `done` stood there.
    for (unsigned a = p.start; a <= p.done; a += 2) {
        unsigned w = a == p.passesAddress ? passes : p.word(static_cast<uint16_t>(a));
        script += "d " + octal(a) + " " + octal(w) + "\n";
    }
    // The numbers are octal; 340 puts 7 in the priority field, bits 7-5. The commands after "go"
    // wait for the halt.
    script += "d psw 340\nd pc " + octal(p.start) + "\ngo\ne r0\ne r5\ne pc\nshow time\nexit\n";
    return script;
}

std::optional<SimhHalt> readSimhHalt(const std::string& output) {
    if (output.find("HALT instruction") == std::string::npos)
        return std::nullopt;
    // Registers are printed in octal, the time in decimal.
    std::optional<uint64_t> r0 = valueAfter(output, "R0", 8), r5 = valueAfter(output, "R5", 8),
                            pc = valueAfter(output, "PC", 8), time = valueAfter(output, "Time", 10);
    if (!r0 || !r5 || !pc || !time)
        return std::nullopt;
    return SimhHalt{static_cast<uint16_t>(*r0), static_cast<uint16_t>(*r5), static_cast<uint16_t>(*pc), *time};
}

} // namespace korvalith
