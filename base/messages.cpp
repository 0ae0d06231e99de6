// The message stream: std::cout until a program points it elsewhere.
#include "base/messages.h"

#include <iostream>

namespace qn {

namespace {
std::ostream* messages = nullptr;
} // namespace

std::ostream& MessageStream() { return messages ? *messages : std::cout; }
void SetMessageStream(std::ostream* stream) { messages = stream; }

} // namespace qn
