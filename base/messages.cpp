// The message stream: an unbuffered stream whose every write is a Message trace.
#include "base/messages.h"

#include <streambuf>

#include "base/trace.h"

namespace qn {

namespace {

class MessageBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        Trace(TraceKind::Message, std::string_view(&ch, 1));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        Trace(TraceKind::Message, std::string_view(s, static_cast<size_t>(n)));
        return n;
    }
    int sync() override {
        Trace(TraceKind::Message, {}, true);
        return 0;
    }
};

} // namespace

std::ostream& MessageStream() {
    // Never destroyed: exit-time code may still report.
    static std::ostream* const stream = new std::ostream(new MessageBuffer);
    return *stream;
}

} // namespace qn
