// Captures what a piece of code traces (base/trace.h), through the sink's
// receiver; and, for the viewers' own lines that do not pass through the
// sink, what it writes to std::cout, by swapping the stream's buffer.
#pragma once

#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/trace.h"

namespace qn::test {

// Every kind reaches the capture while it lives; the default receiver and
// the kinds chosen before come back at its end.
class TraceCapture {
public:
    TraceCapture() : kinds_(SetTraceKinds(kAllTraceKinds)) { SetTraceReceiver(Receive, this); }
    ~TraceCapture() {
        SetTraceReceiver(nullptr, nullptr);
        SetTraceKinds(kinds_);
    }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // All the text, in order.
    std::string str() const {
        std::string all;
        for (const auto& [kind, text] : pieces_) all += text;
        return all;
    }
    // The text of one kind, in order.
    std::string str(TraceKind only) const {
        std::string some;
        for (const auto& [kind, text] : pieces_)
            if (kind == only) some += text;
        return some;
    }
    void clear() { pieces_.clear(); }

private:
    static void Receive(TraceKind kind, std::string_view text, bool, void* user) {
        auto& pieces = static_cast<TraceCapture*>(user)->pieces_;
        if (text.empty()) return;
        if (!pieces.empty() && pieces.back().first == kind) pieces.back().second.append(text);
        else pieces.emplace_back(kind, std::string(text));
    }

    TraceKinds kinds_;
    std::vector<std::pair<TraceKind, std::string>> pieces_;
};

template <typename F>
std::string CaptureTrace(F&& f) {
    TraceCapture capture;
    f();
    return capture.str();
}

class CoutCapture {
public:
    CoutCapture() : saved_(std::cout.rdbuf(buffer_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(saved_); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;

    std::string str() const { return buffer_.str(); }
    void clear() { buffer_.str(""); }

private:
    std::ostringstream buffer_;
    std::streambuf* saved_;
};

// For a viewer's tests, whose own lines go to std::cout beside the traced ones.
template <typename F>
std::string CaptureCout(F&& f) {
    CoutCapture capture;
    f();
    return capture.str();
}

} // namespace qn::test
