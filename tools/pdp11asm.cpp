// pdp11asm: assembles one source file into a raw image, or into a disk
// that the demo firmware boots, with a symbol file beside either.
//
//   pdp11asm [-o OUT] [--origin N] [--length N] [--fill N] [--listing FILE]
//            [--disk DISK [--start N]] SOURCE
//
// Exit status: 0 done, 1 errors in the source, a program that cannot boot,
// or a file that cannot be read or written; 2 a wrong command line.
#include "base/number_text.h"
#include "firmware/demo_disk.h"
#include "tools/assembler.h"
#include "tools/symbol_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace korvalith {

namespace {

// Runs the assembler from the command line: reads one source file, assembles it, and writes the
// image or a bootable disk, a symbol file and, on request, a listing. The options are checked as a
// whole before the source is read, so a wrong command line ends with status 2 and touches no file.
// The source may be assembled twice for a disk, the second time from its first .org. Output starts
// only after assembly and the boot check have succeeded, and the first file that cannot be written
// ends the run with status 1.
const char usageText[] = "usage: pdp11asm [-o OUT] [--origin N] [--length N] [--fill N] [--listing FILE]\n"
                         "                [--disk DISK [--start N]] SOURCE\n"
                         "  -o OUT          image file (default: SOURCE with the extension .bin; with --disk, none)\n"
                         "  --origin N      bus address of the image's first byte (default: the first .org, else 0)\n"
                         "  --length N      image size in bytes (default: up to the last byte placed)\n"
                         "  --fill N        value of the bytes the source does not place (default 0)\n"
                         "  --listing FILE  also write a listing\n"
                         "  --disk DISK     write a disk the demo firmware boots: the program loaded at the origin\n"
                         "  --start N       with --disk: where the program starts (default: the label START, else\n"
                         "                  the load address)\n"
                         "The labels go to a symbol file beside the disk or the image (prog.sym).\n"
                         "Numbers: decimal (16384 or 16384.), octal (0o40000 or 040000) or hexadecimal\n"
                         "(0x4000 or $4000).\n";

// Returns the exit status for a wrong command line, so that main can report and leave in one
// statement.
int usage(const char* problem) {
    std::fprintf(stderr, "pdp11asm: %s\nTry 'pdp11asm --help' for more information.\n", problem);
    return 2;
}

// A number of the command line up to `limit`: decimal, or C's 0-prefixed
// octal, or marked as everywhere a number is typed (base/number_text.h).
bool parseNumber(const std::string& text, unsigned long limit, unsigned long& value, std::string& why) {
    const Result<uint64_t> number = readNumber(text, BareNumbers::decimalOrCOctal);
    if (!number) {
        why = number.error();
        return false;
    }
    // Compared at the full 64 bits, before the value is narrowed. The limit is shown in octal, as
    // "at most 0177777" for an address.
    if (*number > limit) {
        char most[32];
        std::snprintf(most, sizeof most, "at most 0%lo", limit);
        why = most;
        return false;
    }
    value = static_cast<unsigned long>(*number);
    return true;
}

// Appends to `text`, and may leave part of the file there when it returns false. An empty file is
// read successfully.
bool readFile(const std::string& name, std::string& text) {
    FILE* file = std::fopen(name.c_str(), "rb");
    if (!file)
        return false;
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, count);
    // fread returns 0 both at the end and on an error, so the stream has to be asked which it was
    // before it is closed.
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool writeFile(const std::string& name, const void* data, size_t size) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(data, 1, size, file) == size;
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

// The name with its extension, if any, replaced.
std::string withExtension(const std::string& name, const char* extension) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    // A dot counts only in the last path component: "src/prog.mac" becomes "src/prog.bin", but
    // "dir.d/prog" becomes "dir.d/prog.bin".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return name.substr(0, dot) + extension;
    return name + extension;
}

// The name has to match exactly, including letter case.
std::optional<uint16_t> labelAddress(const AssemblyResult& result, const std::string& name) {
    for (const auto& [label, address] : result.labels)
        if (label == name)
            return address;
    return std::nullopt;
}

// Prints the message itself on failure, so main has only to return 1.
bool writeOrSay(const std::string& name, const void* data, size_t size) {
    if (writeFile(name, data, size))
        return true;
    std::fprintf(stderr, "pdp11asm: cannot write %s: %s\n", name.c_str(), std::strerror(errno));
    return false;
}

} // namespace

} // namespace korvalith

using namespace korvalith;

int main(int argc, char** argv) {
    AssemblyOptions options;
    std::string output, listing, disk, source;
    // Tells an origin of 0 given on the command line from none given. A given origin is kept, even
    // if the source's first .org lies elsewhere.
    bool originGiven = false;
    std::optional<uint16_t> start;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        std::string value;
        bool hasValue = false;
        // Splits "--name=value" at the first '=', so the value may contain more of them. Short
        // options are not split: -o takes its value from the next argument.
        if (argument.rfind("--", 0) == 0 && argument.find('=') != std::string::npos) {
            value = argument.substr(argument.find('=') + 1);
            argument = argument.substr(0, argument.find('='));
            hasValue = true;
        }
        const bool takesValue = argument == "-o" || argument == "--origin" || argument == "--length" ||
                                argument == "--fill" || argument == "--listing" || argument == "--disk" ||
                                argument == "--start";
        if (argument == "-h" || argument == "--help") {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (takesValue && !hasValue) {
            if (i + 1 >= argc)
                return usage((argument + " needs a value").c_str());
            // The next argument is taken as it stands, even if it begins with '-', and the loop
            // does not see it again.
            value = argv[++i];
        }
        unsigned long number = 0;
        std::string why;
        if (argument == "-o") {
            output = value;
        } else if (argument == "--listing") {
            listing = value;
        } else if (argument == "--disk") {
            disk = value;
        } else if (argument == "--origin") {
            if (!parseNumber(value, 0177777, number, why))
                return usage(("bad origin '" + value + "': " + why).c_str());
            options.origin = uint32_t(number);
            originGiven = true;
        } else if (argument == "--start") {
            if (!parseNumber(value, 0177777, number, why))
                return usage(("bad start address '" + value + "': " + why).c_str());
            start = uint16_t(number);
        } else if (argument == "--length") {
            // One more than the highest address, since a length of 0200000 bytes fills the whole
            // 64K address space.
            if (!parseNumber(value, 0200000, number, why))
                return usage(("bad length '" + value + "': " + why).c_str());
            options.length = uint32_t(number);
        } else if (argument == "--fill") {
            if (!parseNumber(value, 0377, number, why))
                return usage(("bad fill '" + value + "': " + why).c_str());
            // A lone '-' is let through and becomes the source name.
            options.fill = uint8_t(number);
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            return usage(("unknown option '" + argument + "'").c_str());
        } else if (!source.empty()) {
            return usage("only one source file");
        } else {
            source = argument;
        }
        // An empty name has to be refused here, as the code below reads an empty string as an
        // option that was not given.
        if ((output.empty() && argument == "-o") || (listing.empty() && argument == "--listing") ||
            (disk.empty() && argument == "--disk"))
            return usage((argument + " needs a file name").c_str());
    }
    if (source.empty())
        return usage("no source file");
    if (start && disk.empty())
        return usage("--start is for a disk: give --disk DISK too");
    // The sum is the address after the last byte, so 0200000 itself is allowed: origin 0177000
    // with length 01000 ends at 0177777.
    if (options.length && options.origin + *options.length > 0200000)
        return usage("origin + length runs past 0177777");
    // With --disk an image is written only when -o asks for one.
    if (output.empty() && disk.empty())
        output = withExtension(source, ".bin");
    // Named after the disk if there is one, even when an image is written too.
    const std::string symbols = withExtension(disk.empty() ? output : disk, ".sym");
    // Catches names such as "-o prog.sym", whose symbol file would get the same name and be
    // written over it.
    if (symbols == output || symbols == disk)
        return usage(("the symbol file would overwrite " + symbols + ": name the output otherwise").c_str());

    std::string text;
    if (!readFile(source, text)) {
        std::fprintf(stderr, "pdp11asm: cannot read %s: %s\n", source.c_str(), std::strerror(errno));
        return 1;
    }
    options.fileName = source;
    options.listing = !listing.empty();
    AssemblyResult result = assemble(text, options);
    // A disk's program begins where the source says it goes: assembled
    // again from its first .org, the image holds no gap below it.
    if (result.ok() && !disk.empty() && !originGiven && result.firstOrg && *result.firstOrg != options.origin &&
        *result.firstOrg < 0200000) {
        // The condition's upper bound keeps the new origin within 16 bits, which the cut to
        // uint16_t for the load address relies on. When the origin already equals the first .org,
        // the first result is kept.
        options.origin = *result.firstOrg;
        result = assemble(text, options);
    }
    if (!result.ok()) {
        std::fputs(result.errorText().c_str(), stderr);
        return 1;
    }
    std::vector<uint8_t> diskImage;
    if (!disk.empty()) {
        BootProgram program;
        program.bytes = result.image;
        program.loadAddress = uint16_t(result.origin);
        // --start comes before the label START, and that before the load address.
        program.startAddress = start.value_or(labelAddress(result, "START").value_or(uint16_t(result.origin)));
        // Done before any output is written, so a program that cannot boot leaves existing files
        // as they were.
        if (const std::string problem = checkBootProgram(program); !problem.empty()) {
            std::fprintf(stderr, "pdp11asm: %s cannot boot: %s (load address %06o, %zu bytes, start %06o)\n",
                         source.c_str(), problem.c_str(), unsigned(program.loadAddress), program.bytes.size(),
                         unsigned(program.startAddress));
            return 1;
        }
        diskImage = systemDiskImage(program);
    }
    const std::string symbolText = symbolFileText(result.labels, source);
    // Image, disk, symbols and listing are written in this order. After a failure the files
    // already written stay, and the remaining ones are not attempted.
    if (!output.empty() && !writeOrSay(output, result.image.data(), result.image.size()))
        return 1;
    if (!disk.empty() && !writeOrSay(disk, diskImage.data(), diskImage.size()))
        return 1;
    if (!writeOrSay(symbols, symbolText.data(), symbolText.size()))
        return 1;
    if (!listing.empty() && !writeOrSay(listing, result.listing.data(), result.listing.size()))
        return 1;
    return 0;
}
