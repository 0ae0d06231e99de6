// StopProgram: standard output flushed, then the installed handler, and exit if it returns.
#include "base/stop.h"

#include <cstdlib>
#include <iostream>

namespace qn {

namespace {
StopHandler handler = nullptr;
} // namespace

void SetStopHandler(StopHandler newHandler) { handler = newHandler; }

void StopProgram(int status) {
    std::cout.flush();
    if (handler) handler(status);
    std::exit(status);
}

} // namespace qn
