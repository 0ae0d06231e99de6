// StopProgram: standard output flushed, then the installed handler, and exit if it returns.
#include "base/stop.h"

#include <cstdlib>
#include <iostream>

namespace qn {

namespace {
StopHandler handler = nullptr;
} // namespace

StopHandler SetStopHandler(StopHandler newHandler) {
    const StopHandler previous = handler;
    handler = newHandler;
    return previous;
}

void StopProgram(int status) {
    std::cout.flush();
    if (handler) handler(status);
    std::exit(status);
}

} // namespace qn
