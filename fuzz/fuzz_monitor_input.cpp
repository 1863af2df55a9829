// The console monitor's reply reader over arbitrary standard input. The
// same bytes are read twice: as a whole text, and as a console gives them,
// in pieces (of the size the first byte says) with the reply read again
// once the next piece has come. The two readings must agree reply by
// reply, every reply that is taken must use up input, so a prompt can
// never spin on the same bytes, and the pieces must never pile up beyond
// a line's limit.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "debug/debugger_words.h"
#include "debug/monitor.h"
#include "machine/monitor_hook.h"

namespace korvalith {

namespace {

[[noreturn]] void broken(const char* what, size_t reply) {
    std::fprintf(stderr, "monitor input: %s at reply %zu\n", what, reply);
    std::abort();
}

bool sameState(const MonitorCommand& a, const MonitorCommand& b) {
    return a.monitorCommand == b.monitorCommand && a.monitorAddress == b.monitorAddress &&
           a.monitorEndAddress == b.monitorEndAddress;
}

} // namespace

} // namespace korvalith

using namespace korvalith;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const size_t piece = 1 + in.byte() % 16;
    const std::string text(in.rest());

    MonitorInput whole{text};
    MonitorInput pieces;
    pieces.more = !text.empty();
    size_t given = 0;
    MonitorCommand wholeState, piecesState;
    const DebugSymbols symbols;
    for (size_t reply = 0;; ++reply) {
        const size_t before = whole.position;
        const MonitorReply a = readMonitorReply(whole, wholeState, symbols);
        MonitorReply b = readMonitorReply(pieces, piecesState, symbols);
        while (b.kind == MonitorReply::Kind::pending) {
            if (given >= text.size())
                broken("pending with the whole text given", reply);
            appendInput(pieces, std::string_view(text).substr(given, piece));
            given += piece;
            pieces.more = given < text.size();
            b = readMonitorReply(pieces, piecesState, symbols);
            if (pieces.text.size() - pieces.position > monitorLineLimit + piece)
                broken("the pieces piled up beyond a line's limit", reply);
        }
        if (a.kind != b.kind || a.line != b.line || !sameState(wholeState, piecesState))
            broken("the whole text and its pieces read differently", reply);
        if (a.kind == MonitorReply::Kind::endOfInput)
            break;
        if (whole.position <= before)
            broken("a reply read no input", reply);
        if (whole.position > text.size())
            broken("read past the end of the text", reply);
    }
    return 0;
}
