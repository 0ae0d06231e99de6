// LineFilterBuffer: whole lines passed on, empty ones and those with the dropped prefix taken out.
#include "glviewer/line_filter.h"

#include <algorithm>

namespace qn {

int LineFilterBuffer::overflow(int c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (passing_) {  // the start of this line is already passed on
        if (ch == '\n') passing_ = false;
        return target_->sputc(ch);
    }
    line_.push_back(ch);
    if (ch != '\n') return c;
    const bool dropped = line_.size() == 1 || line_.starts_with(prefix_);
    const std::streamsize size = static_cast<std::streamsize>(line_.size());
    const bool written = dropped || target_->sputn(line_.data(), size) == size;
    line_.clear();
    return written ? c : traits_type::eof();
}

int LineFilterBuffer::sync() {
    // A partial line that agrees with the prefix so far may still become a
    // dropped line; it waits for its end.
    const size_t n = std::min(line_.size(), prefix_.size());
    if (!line_.empty() && line_.compare(0, n, prefix_, 0, n) != 0) PassPending();
    return target_->pubsync();
}

void LineFilterBuffer::PassPending() {
    if (line_.empty()) return;
    target_->sputn(line_.data(), static_cast<std::streamsize>(line_.size()));
    line_.clear();
    passing_ = true;
}

} // namespace qn
