// Output that goes nowhere: quarlen --quiet's trace, the benchmarks' and the
// fuzz targets' per-frame and progress lines.
#pragma once

#include <iostream>
#include <streambuf>

namespace qn {

// Discards everything written to it.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Sends std::cout nowhere for its lifetime.
class SilencedCout {
public:
    SilencedCout() : saved_(std::cout.rdbuf(&null_)) {}
    ~SilencedCout() { std::cout.rdbuf(saved_); }
    SilencedCout(const SilencedCout&) = delete;
    SilencedCout& operator=(const SilencedCout&) = delete;

private:
    NullBuffer null_;
    std::streambuf* saved_;
};

} // namespace qn
