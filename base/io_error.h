// The run-time I/O error: one line, one status, in every program.
//   Run-time I/O error: <what> "<file>": <reason>
// for example `Run-time I/O error: cannot create "out/a.ppm": No such file or
// directory`, on the message stream, then StopProgram(kIoErrorStatus).
#pragma once

#include <string_view>

namespace qn {

constexpr int kIoErrorStatus = 2;  // 1 stays the fatal script error

// Prints the line only; for a caller that adds its own note before stopping.
void ReportIoError(std::string_view what, std::string_view fileName, std::string_view reason);

// Prints the line and stops the program with kIoErrorStatus.
[[noreturn]] void StopOnIoError(std::string_view what, std::string_view fileName, std::string_view reason);

} // namespace qn
