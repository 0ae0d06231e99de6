// Arbitrary bytes through the tokenizer: every run must end at t_end after at
// most one token per input byte, and every token must be printable.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"
#include "script/diagnostics.h"
#include "script/tokenizer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qn::fuzz::SilenceOutput();
    qn::SetStopHandler(qn::fuzz::ThrowProgramStop);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    qn::ResetDiagnostics();
    qn::SetInput(in);
    // Several runs on one source, as console runs after "#eof" lines do.
    for (int run = 0; run < 3; ++run) {
        qn::Init();
        qn::SkipBlanks();
        qn::NextToken();
        size_t tokens = 0;
        while (qn::Tok().Kind != qn::t_end) {
            const qn::TTOKEN& tok = qn::Tok();
            qn::PrintToken(tok);
            if (tok.Kind != qn::t_int && tok.Kind != qn::t_flt && tok.Kind != qn::t_symbol && tok.Kind != qn::t_string) __builtin_trap();
            if (tok.Kind == qn::t_symbol && tok.ValueText.empty()) __builtin_trap();
            if (tok.SourceText.size() > size) __builtin_trap();
            if (tok.Kind != qn::t_flt && !qn::TokenEquals(tok, tok)) __builtin_trap();
            if (++tokens > size + 1) __builtin_trap();  // no progress: a hang in the making
            qn::NextToken();
        }
        qn::PrintToken(qn::Tok());
    }
    return 0;
}
