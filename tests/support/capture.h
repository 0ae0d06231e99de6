// Captures what a piece of code writes to std::cout, by swapping the stream's buffer.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace qn::test {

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

template <typename F>
std::string CaptureCout(F&& f) {
    CoutCapture capture;
    f();
    return capture.str();
}

} // namespace qn::test
