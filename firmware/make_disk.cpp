// make_disk: writes a demo disk image.
//
//   make_disk OUTPUT --boot PROGRAM LOAD START   a system disk
//   make_disk OUTPUT --data FILE                 a data disk
//
// PROGRAM is a raw image whose first byte belongs at LOAD; numbers are
// decimal, 0-prefixed octal or 0x-prefixed hexadecimal.
#include "firmware/demo_disk.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace korvalith {

namespace {

// Returns the exit status, so that main can report and leave in one statement.
int usage() {
    std::fprintf(stderr, "usage: make_disk OUTPUT --boot PROGRAM LOAD START\n"
                         "       make_disk OUTPUT --data FILE\n");
    return 2;
}

bool readFile(const char* name, std::vector<uint8_t>& bytes) {
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    // Reads through the stream buffer, so white space and zero bytes are kept. Earlier contents of
    // bytes are replaced.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Base 0 lets the prefix choose the radix: 512, 01000 and 0x200 are the same address. On refusal
// value keeps what it had.
bool parseAddress(const char* text, uint16_t& value) {
    // strtoul would accept a sign and turn a negative number into a large unsigned one.
    if (!*text || *text == '-' || *text == '+')
        return false;
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    unsigned long number = std::strtoul(text, &end, 0);
    // A leftover character refuses the whole text: "08" stops at the 8, which is no octal digit.
    if (errno || *end || number > 0177777)
        return false;
    value = uint16_t(number);
    return true;
}

} // namespace

} // namespace korvalith

using namespace korvalith;

// The image is built completely before the output is opened, so bad arguments or unreadable input
// do not truncate an existing file.
int main(int argc, char** argv) {
    std::vector<uint8_t> image;
    if (argc == 6 && std::string(argv[2]) == "--boot") {
        BootProgram program;
        if (!readFile(argv[3], program.bytes)) {
            std::fprintf(stderr, "make_disk: cannot read %s\n", argv[3]);
            return 1;
        }
        if (!parseAddress(argv[4], program.loadAddress) || !parseAddress(argv[5], program.startAddress))
            return usage();
        // This has to come before systemDiskImage, which copies the program without a bounds
        // check.
        std::string problem = checkBootProgram(program);
        if (!problem.empty()) {
            std::fprintf(stderr, "make_disk: %s: %s\n", argv[3], problem.c_str());
            return 1;
        }
        image = systemDiskImage(program);
    } else if (argc == 4 && std::string(argv[2]) == "--data") {
        std::vector<uint8_t> data;
        if (!readFile(argv[3], data)) {
            std::fprintf(stderr, "make_disk: cannot read %s\n", argv[3]);
            return 1;
        }
        // dataDiskImage would cut the excess silently, so it is refused here. Exactly 819,200
        // bytes still pass.
        if (data.size() > demoDiskBytes) {
            std::fprintf(stderr, "make_disk: %s is larger than a disk\n", argv[3]);
            return 1;
        }
        image = dataDiskImage(data);
    } else {
        return usage();
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    // The state is tested after closing, so a failed final flush counts as a write error.
    out.close();
    if (!out) {
        std::fprintf(stderr, "make_disk: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
