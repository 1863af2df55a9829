// pdp11asm: assembles one source file into a raw image.
//
//   pdp11asm [-o OUT] [--origin N] [--length N] [--fill N] [--listing FILE] SOURCE
//
// Exit status: 0 done, 1 errors in the source or in reading or writing a
// file, 2 a wrong command line.
#include "tools/assembler.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace korvalith {

namespace {

const char usageText[] = "usage: pdp11asm [-o OUT] [--origin N] [--length N] [--fill N] [--listing FILE] SOURCE\n"
                         "  -o OUT          image file (default: SOURCE with the extension .bin)\n"
                         "  --origin N      bus address of the image's first byte (default 0)\n"
                         "  --length N      image size in bytes (default: up to the last byte placed)\n"
                         "  --fill N        value of the bytes the source does not place (default 0)\n"
                         "  --listing FILE  also write a listing\n"
                         "Numbers: decimal, 0-prefixed octal or 0x-prefixed hexadecimal.\n";

// Returns 2, the status for a wrong command line, so main can return the call's result directly.
int usage(const char* problem) {
    std::fprintf(stderr, "pdp11asm: %s\n%s", problem, usageText);
    return 2;
}

// Base 0 lets strtoul choose the radix from the prefix. An empty text must be refused first, since
// strtoul would stop at its end and yield 0, as must a leading minus, which strtoul accepts and
// wraps to a huge value. The limit itself is allowed.
bool parseNumber(const char* text, unsigned long limit, unsigned long& value) {
    if (!*text || *text == '-' || *text == '+')
        return false;
    char* end = nullptr;
    // strtoul reports overflow only through errno and leaves it alone on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    value = std::strtoul(text, &end, 0);
    // The whole text must be consumed: "09" is read as octal, stops at the 9 and is refused.
    return errno == 0 && *end == 0 && value <= limit;
}

// Appends to text rather than replacing it, so the caller passes an empty string.
bool readFile(const std::string& name, std::string& text) {
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
        return false;
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it must be asked before the file is closed.
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool writeFile(const std::string& name, const void* data, size_t size) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(data, 1, size, file) == size;
    // fclose comes first in the test so that the file is closed even after a short write. Its
    // result counts too, because buffered bytes may fail only when flushed here.
    return std::fclose(file) == 0 && ok;
}

// A dot counts as an extension only after the last slash: "src/a.mac" gives "src/a.bin", but
// "v1.2/a" gives "v1.2/a.bin".
std::string defaultOutput(const std::string& source) {
    size_t slash = source.find_last_of('/');
    size_t dot = source.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return source.substr(0, dot) + ".bin";
    return source + ".bin";
}

} // namespace

} // namespace korvalith

using namespace korvalith;

int main(int argc, char** argv) {
    AssemblyOptions options;
    std::string output, listing, source;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        std::string value;
        bool hasValue = false;
        // Only long options are split, at the first '=', so a source name containing '=' stays
        // whole.
        if (argument.rfind("--", 0) == 0 && argument.find('=') != std::string::npos) {
            value = argument.substr(argument.find('=') + 1);
            argument = argument.substr(0, argument.find('='));
            hasValue = true;
        }
        const bool takesValue = argument == "-o" || argument == "--origin" || argument == "--length" ||
                                argument == "--fill" || argument == "--listing";
        if (argument == "-h" || argument == "--help") {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (takesValue && !hasValue) {
            if (i + 1 >= argc)
                return usage((argument + " needs a value").c_str());
            // Advancing i keeps the loop from taking the value as an option or the source.
            value = argv[++i];
        }
        unsigned long number = 0;
        if (argument == "-o") {
            output = value;
        } else if (argument == "--listing") {
            listing = value;
        } else if (argument == "--origin") {
            if (!parseNumber(value.c_str(), 0177777, number))
                return usage(("bad origin '" + value + "'").c_str());
            options.origin = uint32_t(number);
        } else if (argument == "--length") {
            // One more than the largest origin: 0200000 is 65536 bytes, the full 16-bit address
            // range.
            if (!parseNumber(value.c_str(), 0200000, number))
                return usage(("bad length '" + value + "'").c_str());
            options.length = uint32_t(number);
        } else if (argument == "--fill") {
            if (!parseNumber(value.c_str(), 0377, number))
                return usage(("bad fill '" + value + "'").c_str());
            options.fill = uint8_t(number);
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            // A lone "-" passes this test and is taken as a source name.
            return usage(("unknown option '" + argument + "'").c_str());
        } else if (!source.empty()) {
            return usage("only one source file");
        } else {
            source = argument;
        }
        // An empty name has to be refused here, because after the loop it would mean "use the
        // default output" or "no listing".
        if ((output.empty() && argument == "-o") || (listing.empty() && argument == "--listing"))
            return usage((argument + " needs a file name").c_str());
    }
    if (source.empty())
        return usage("no source file");
    // Checked after the loop because the two options may come in either order. Origin 0177000 with
    // length 01000 ends exactly at 0200000 and passes; length 01001 does not.
    if (options.length && options.origin + *options.length > 0200000)
        return usage("origin + length runs past 0177777");
    if (output.empty())
        output = defaultOutput(source);

    std::string text;
    if (!readFile(source, text)) {
        std::fprintf(stderr, "pdp11asm: cannot read %s: %s\n", source.c_str(), std::strerror(errno));
        return 1;
    }
    options.fileName = source;
    options.listing = !listing.empty();
    const AssemblyResult result = assemble(text, options);
    // Errors end the run before an output file is opened, so an earlier image is left untouched.
    if (!result.ok()) {
        std::fputs(result.errorText().c_str(), stderr);
        return 1;
    }
    if (!writeFile(output, result.image.data(), result.image.size())) {
        std::fprintf(stderr, "pdp11asm: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    // The image is already written by now, so a listing failure gives status 1 but leaves the
    // image in place.
    if (!listing.empty() && !writeFile(listing, result.listing.data(), result.listing.size())) {
        std::fprintf(stderr, "pdp11asm: cannot write %s: %s\n", listing.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
