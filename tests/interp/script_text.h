// Feeds a piece of script text to the interpreter's tokenizer, as a run does.
#pragma once

#include <sstream>
#include <string>

#include "script/diagnostics.h"
#include "script/tokenizer.h"

namespace qn::test {

// Starts a tokenizer run on text; the current token is its first token.
inline void StartTokens(const std::string& text) {
    static std::istringstream source;
    source.clear();
    source.str(text);
    SetInput(source);
    Init();
    SkipBlanks();
    NextToken();
}

} // namespace qn::test
