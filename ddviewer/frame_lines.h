// --quiet: the frame loop's own timing lines ("Clocks per frame:") are dropped
// on their way to the screen; every other line a frame prints (the synthesis
// progress after a new landscape, a warning) still shows.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace qn {

// Holds what is written to it a line at a time and passes each line on to
// `next`, unless it starts with `dropped`. What is left at the end goes on
// when the filter is destroyed.
class FrameLineFilter : public std::streambuf {
public:
    FrameLineFilter(std::streambuf* next, std::string dropped) : next_(next), dropped_(std::move(dropped)) {}
    ~FrameLineFilter() override;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void Put(char c);
    void PassLine();
    std::streambuf* next_;
    std::string dropped_;
    std::string line_;
};

// While it lives, `stream` drops the lines starting with `dropped` (when
// `active`; otherwise it changes nothing).
class DropLines {
public:
    DropLines(std::ostream& stream, bool active, const std::string& dropped);
    ~DropLines();
    DropLines(const DropLines&) = delete;
    DropLines& operator=(const DropLines&) = delete;

private:
    std::ostream& stream_;
    std::streambuf* saved_ = nullptr;
    FrameLineFilter* filter_ = nullptr;
};

} // namespace qn
