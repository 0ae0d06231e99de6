// Text channels to a GROBJ behind the standard streams: output goes to the
// object through PutChar, input lines are typed with EditLine.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <streambuf>

#include "ddviewer/editline.h"
#include "ddviewer/grobj.h"

namespace qn {

// Passes every character to PutChar at once; a C++ line end '\n' is written
// as carriage return and line feed, so it returns to column 0 of the next line.
class GraphOutputBuffer : public std::streambuf {
public:
    explicit GraphOutputBuffer(GROBJ& obj) : obj_(obj) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    void Put(char c);
    GROBJ& obj_;
};

// Whenever it runs dry, edits a new line (starting empty, at most
// kInputBufferSize - 2 characters), echoes line feed and carriage return, and
// delivers the line followed by carriage return and line feed. After Esc the
// line is empty. Ctrl-D (code 4) before any character of a line is an end of
// the input instead, at once; the next read edits a new line again.
class GraphInputBuffer : public std::streambuf {
public:
    static constexpr int32_t kInputBufferSize = 257;
    static constexpr char kEndOfInputKey = 4;
    GraphInputBuffer(GROBJ& obj, KeySource readKey) : obj_(obj), readKey_(std::move(readKey)) {}

protected:
    int_type underflow() override;

private:
    GROBJ& obj_;
    KeySource readKey_;
    char buffer_[kInputBufferSize];
};

// Makes the stream a text channel to obj, for as long as the program runs;
// input lines are typed with keys from ReadKey.
void AssignGraph(std::ostream& stream, GROBJ& obj);
void AssignGraph(std::istream& stream, GROBJ& obj);

// Gives std::cout and std::cin their console buffers back (when the display is
// gone, the closing lines go to the console instead).
void RestoreConsoleStreams();

} // namespace qn
