// --quiet's filter: the frame loop's timing lines are dropped, every other line passes whole.
#include "ddviewer/frame_lines.h"

namespace qn {

FrameLineFilter::~FrameLineFilter() { PassLine(); }

void FrameLineFilter::PassLine() {
    if (!line_.empty() && line_.compare(0, dropped_.size(), dropped_) != 0)
        next_->sputn(line_.data(), std::streamsize(line_.size()));
    line_.clear();
}

void FrameLineFilter::Put(char c) {
    line_.push_back(c);
    if (c == '\n') PassLine();
}

FrameLineFilter::int_type FrameLineFilter::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    Put(traits_type::to_char_type(c));
    return c;
}

std::streamsize FrameLineFilter::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) Put(s[i]);
    return n;
}

// A flush passes on only whole lines: a part line may still turn out to be dropped.
int FrameLineFilter::sync() { return next_->pubsync(); }

DropLines::DropLines(std::ostream& stream, bool active, const std::string& dropped) : stream_(stream) {
    if (!active) return;
    filter_ = new FrameLineFilter(stream.rdbuf(), dropped);
    saved_ = stream.rdbuf(filter_);
}

DropLines::~DropLines() {
    if (!filter_) return;
    stream_.rdbuf(saved_);
    delete filter_;   // passes on what is left
}

} // namespace qn
