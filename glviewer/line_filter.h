// A stream buffer that passes whole lines on to another one and drops the
// empty lines and those that start with a given text: --quiet takes the
// engine's per-frame lines (an empty one and the timing line) out of standard
// output and keeps everything else a frame prints (the progress lines of a
// landscape rebuilt by the r key).
#pragma once

#include <iostream>
#include <streambuf>
#include <string>

namespace qn {

class LineFilterBuffer : public std::streambuf {
public:
    LineFilterBuffer(std::streambuf* target, std::string droppedPrefix)
        : target_(target), prefix_(std::move(droppedPrefix)) {}
    ~LineFilterBuffer() override { PassPending(); }

protected:
    int overflow(int c) override;
    int sync() override;

private:
    void PassPending();  // the partial line goes on; the rest of it follows unfiltered

    std::streambuf* target_;
    std::string prefix_;
    std::string line_;     // the line so far, not yet passed on
    bool passing_ = false; // the line's start was passed on by a flush
};

// While it lives, `stream` drops the empty lines and those that start with the prefix.
class ScopedLineFilter {
public:
    ScopedLineFilter(std::ostream& stream, std::string droppedPrefix)
        : stream_(stream), buffer_(stream.rdbuf(), std::move(droppedPrefix)), saved_(stream.rdbuf(&buffer_)) {}
    ~ScopedLineFilter() {
        stream_.flush();
        stream_.rdbuf(saved_);
    }
    ScopedLineFilter(const ScopedLineFilter&) = delete;
    ScopedLineFilter& operator=(const ScopedLineFilter&) = delete;

private:
    std::ostream& stream_;
    LineFilterBuffer buffer_;
    std::streambuf* saved_;
};

} // namespace qn
