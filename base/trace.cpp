// The trace sink: the kinds chosen, and the receiver they go to.
#include "base/trace.h"

#include <iostream>
#include <string>

namespace qn {

namespace {

// The one sink every trace goes through. It starts with PrintTrace, no user pointer and every
// kind, so lines reach std::cout before any program sets it up.
struct Sink {
    TraceReceiver Receiver = PrintTrace;
    void* User = nullptr;
    TraceKinds Kinds = kAllTraceKinds;
};

Sink sink;

} // namespace

void Trace(TraceKind kind, std::string_view text, bool flush) {
    if ((sink.Kinds & TraceBit(kind)) == 0) return;
    sink.Receiver(kind, text, flush, sink.User);
}

// Checks the kind before building the string, so a dropped kind costs no copy. The line and its
// end then go to the receiver as one text in one call.
void TraceLine(TraceKind kind, std::string_view line) {
    if ((sink.Kinds & TraceBit(kind)) == 0) return;
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    sink.Receiver(kind, text, false, sink.User);
}

void PrintTrace(TraceKind, std::string_view text, bool flush, void*) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (flush) std::cout.flush();
}

void SetTraceReceiver(TraceReceiver receiver, void* user) {
    // A null receiver brings back PrintTrace and clears the user pointer, so PrintTrace never gets
    // a pointer meant for another receiver.
    sink.Receiver = receiver != nullptr ? receiver : PrintTrace;
    sink.User = receiver != nullptr ? user : nullptr;
}

TraceKinds SetTraceKinds(TraceKinds kinds) {
    const TraceKinds previous = sink.Kinds;
    // Masking keeps only the six defined kinds: SetTraceKinds(~0u) stores 0x3F.
    sink.Kinds = kinds & kAllTraceKinds;
    return previous;
}

} // namespace qn
