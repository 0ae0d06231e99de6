// The stream buffers that put std::cout on a GROBJ and read std::cin lines through EditLine.
#include "ddviewer/textdriver.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>

#include "ddviewer/input.h"
#include "ddviewer/text.h"

namespace qn {

void GraphOutputBuffer::Put(char c) {
    if (c == '\n') PutChar(obj_, 13);
    PutChar(obj_, static_cast<uint8_t>(c));
}

GraphOutputBuffer::int_type GraphOutputBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    Put(traits_type::to_char_type(c));
    return c;
}

std::streamsize GraphOutputBuffer::xsputn(const char* s, std::streamsize n) {
    for (std::streamsize i = 0; i < n; ++i) Put(s[i]);
    return n;
}

GraphInputBuffer::int_type GraphInputBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    std::string line;
    // Ctrl-D before any character of a line ends that line at once, as Enter
    // would (keys without a character, such as Ctrl itself, do not count).
    bool typed = false, extendedCode = false, endLine = false;
    const KeySource keys = [&]() -> uint8_t {
        if (endLine) {
            endLine = false;
            return 13;
        }
        const uint8_t c = readKey_();
        if (extendedCode) {
            extendedCode = false;
        } else if (c == 0) {
            extendedCode = true;
        } else {
            endLine = !typed && c == kEndOfInputKey;
            typed = true;
        }
        return c;
    };
    EditLine(obj_, line, std::min<int32_t>(255, kInputBufferSize - 2), keys);
    PutString(obj_, "\n\r");
    // Ctrl-D at the start of a line ends the input, as at a terminal; the
    // next reader clears the end and edits a new line.
    if (line.size() == 1 && line[0] == kEndOfInputKey) return traits_type::eof();
    line += "\r\n";
    std::memcpy(buffer_, line.data(), line.size());
    setg(buffer_, buffer_, buffer_ + line.size());
    return traits_type::to_int_type(*gptr());
}

// The buffers are never freed: std::cout may still be flushed while static
// objects are destroyed at exit.
namespace {
std::streambuf* consoleOutput = nullptr;
std::streambuf* consoleInput = nullptr;
} // namespace

void AssignGraph(std::ostream& stream, GROBJ& obj) {
    std::streambuf* old = stream.rdbuf(new GraphOutputBuffer(obj));
    if (&stream == &std::cout && !consoleOutput) consoleOutput = old;
}

void AssignGraph(std::istream& stream, GROBJ& obj) {
    std::streambuf* old = stream.rdbuf(new GraphInputBuffer(obj, ReadKey));
    if (&stream == &std::cin && !consoleInput) consoleInput = old;
}

void RestoreConsoleStreams() {
    if (consoleOutput) std::cout.rdbuf(consoleOutput);
    if (consoleInput) std::cin.rdbuf(consoleInput);
    consoleOutput = consoleInput = nullptr;
}

} // namespace qn
