// The one way a library ends the program: a fatal script error, a file
// command's run-time I/O error, a render port that cannot exist, the command
// table's self-check. Programs install their shut-down path as the handler;
// tests and fuzz targets install one that throws.
#pragma once

namespace qn {

using StopHandler = void (*)(int status);

// Null restores the default, std::exit. Returns the handler it replaces, so
// that a caller may put it back.
StopHandler SetStopHandler(StopHandler handler);

// Flushes std::cout, calls the handler; should the handler return, ends the
// program with std::exit(status) all the same.
[[noreturn]] void StopProgram(int status);

} // namespace qn
