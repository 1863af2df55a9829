// embed_font: copies a firmware source, replacing its "; @font8x8" line by
// the glyph table of a font file.
//
//   embed_font SOURCE FONT OUTPUT
#include "base/font_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace korvalith {

namespace {

bool readFile(const std::string& name, std::string& text) {
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    // An empty file still counts as read, because inserting nothing sets the fail state of buffer,
    // not of in.
    buffer << in.rdbuf();
    text = buffer.str();
    return bool(in) || in.eof();
}

} // namespace

} // namespace korvalith

using namespace korvalith;

// Returns 2 for a wrong argument count and 1 for any failure reported later. The output is opened
// only after the inputs, font and marker have passed, so those failures leave an existing output
// file untouched.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: embed_font SOURCE FONT OUTPUT\n");
        return 2;
    }
    std::string source, fontText;
    if (!readFile(argv[1], source)) {
        std::fprintf(stderr, "embed_font: cannot read %s\n", argv[1]);
        return 1;
    }
    if (!readFile(argv[2], fontText)) {
        std::fprintf(stderr, "embed_font: cannot read %s\n", argv[2]);
        return 1;
    }
    FontFile font = parseFontFile(fontText, argv[2]);
    for (const std::string& error : font.errors)
        std::fprintf(stderr, "%s\n", error.c_str());
    if (!font.ok())
        return 1;
    // The newline is part of the match, so a marker followed by a carriage return, or by the end
    // of the file, is not found. Only the first occurrence is replaced, its newline included.
    const std::string marker = "; @font8x8\n";
    size_t at = source.find(marker);
    if (at == std::string::npos) {
        std::fprintf(stderr, "embed_font: %s has no \"; @font8x8\" line\n", argv[1]);
        return 1;
    }
    source.replace(at, marker.size(), fontAssemblerLines(font));
    std::ofstream out(argv[3], std::ios::binary);
    out << source;
    // Closing flushes the buffered text, so the test below also catches errors that show up only
    // at that point.
    out.close();
    if (!out) {
        std::fprintf(stderr, "embed_font: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
