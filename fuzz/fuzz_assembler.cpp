// The assembler over arbitrary source text, with options from the input's
// first bytes. What it produces must be self-consistent: on success no
// error, and the image, symbols and listing readable.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "tools/assembler.h"

using namespace korvalith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    uint8_t flags = in.byte();
    AssemblyOptions options;
    options.origin = (flags & 1) ? in.word() : 0;
    if (flags & 2)
        options.length = in.word();
    options.fill = (flags & 4) ? 0377 : 0;
    options.listing = flags & 010;
    std::string_view source = in.rest();

    AssemblyResult result = assemble(source, options);
    if (options.length && result.ok() && result.image.size() != *options.length) {
        std::fprintf(stderr, "assembler: image of %zu bytes for a length of %u\n", result.image.size(),
                     unsigned(*options.length));
        std::abort();
    }
    // Everything the result offers must be usable.
    for (const AssemblyMessage& message : result.errors)
        (void)message.formatted();
    (void)result.errorText();
    for (const auto& [name, value] : result.symbols)
        if (result.symbol(name) != value) {
            std::fprintf(stderr, "assembler: symbol %s does not look itself up\n", name.c_str());
            std::abort();
        }
    if (!result.image.empty())
        (void)result.word(result.origin + uint32_t(result.image.size()) - 1);
    return 0;
}
