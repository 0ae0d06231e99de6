// The one sink of the engine's and the interpreter's own lines: the frame's
// timing line, the span guards, the progress of long steps, the calls as they
// run, the warnings, and the messages a user must see. Every line passes
// through Trace with its kind; the receiver writes it (by default to
// std::cout, as it is), and which kinds reach the receiver is chosen in one
// place (SetTraceKinds): a program's --quiet is a choice of kinds, not a
// filter on text. In the manner of a log call with a settable callback.
#pragma once

#include <cstdint>
#include <string_view>

namespace qn {

enum class TraceKind : uint8_t {
    Frame,     // a frame's own lines: the timing line, and the empty line a frame begins with
    Guard,     // a span guard's line: a colour or light out of its range, clamped
    Progress,  // a long step's start and end: tables built, buffers allocated, pictures written
    Info,      // what runs: the banner, a script's start and end, the calls as they run
    Notice,    // what could not be done as asked: done another way, or not at all
    Message,   // what a user must see: numbered reports, statistics, run-time I/O errors
};

using TraceKinds = uint32_t;  // a set of kinds, one bit each
constexpr TraceKinds TraceBit(TraceKind kind) { return TraceKinds{1} << static_cast<unsigned>(kind); }
constexpr TraceKinds kAllTraceKinds = (TraceKinds{1} << (static_cast<unsigned>(TraceKind::Message) + 1)) - 1;

// Receives the text of the kinds chosen: whole lines or a part of one, each
// byte exactly once and in order. `flush`: the text must show now (a step
// still running, a line before a wait). `user` is what SetTraceReceiver was
// given.
using TraceReceiver = void (*)(TraceKind kind, std::string_view text, bool flush, void* user);

// Passes `text` to the receiver when `kind` is among the kinds chosen.
// Called by the thread that runs the script and the frame; a frame's worker
// threads collect their lines and that thread passes them on in column order.
void Trace(TraceKind kind, std::string_view text, bool flush = false);

// `line` and a line end, as one text.
void TraceLine(TraceKind kind, std::string_view line);

// The default receiver: the text to std::cout as it is, flushed when asked.
// A receiver that keeps some of the text may pass the rest on to it.
void PrintTrace(TraceKind kind, std::string_view text, bool flush, void* user);

// Null puts the default receiver back.
void SetTraceReceiver(TraceReceiver receiver, void* user);

// Chooses the kinds that reach the receiver (all, at start); returns the
// kinds chosen before, so that a caller may put them back.
TraceKinds SetTraceKinds(TraceKinds kinds);

// Chooses `kinds` while it lives (a benchmark's or a test's quiet stretch),
// then puts back the kinds chosen before.
class ScopedTraceKinds {
public:
    explicit ScopedTraceKinds(TraceKinds kinds) : saved_(SetTraceKinds(kinds)) {}
    ~ScopedTraceKinds() { SetTraceKinds(saved_); }
    ScopedTraceKinds(const ScopedTraceKinds&) = delete;
    ScopedTraceKinds& operator=(const ScopedTraceKinds&) = delete;

private:
    TraceKinds saved_;
};

} // namespace qn
