// The single reporting point of the script language: numbered errors and
// warnings on standard output, counters that live for the whole run, the
// statistics block that closes every run, and fatal sections.
#pragma once

#include <cstdint>
#include <string_view>

namespace qn {

// Counts the error and prints "Error [No. n]  :message" (the message cut after
// 255 characters). Inside a fatal section it then prints "It was fatal
// error,exiting." and the statistics, and calls the fatal exit handler with 1;
// only a handler that returns (a test's) lets the caller carry on.
void ReportError(std::string_view message);

// Counts the warning and prints "Warning [No. n]  :message"; never stops.
void ReportWarning(std::string_view message);

// Prints "Statistics:" and the counts line, e.g. "2 errors,no warnings,it
// probably was incorrectly executed." or "no errors,no warnings".
void PrintStatistics();

// Sections nest; an error reported while one is open ends the program.
void BeginFatalSection();
void EndFatalSection();

// Module start-up: both counters and the fatal depth to 0.
void ResetDiagnostics();

int32_t ErrorCount();
int32_t WarningCount();
int32_t FatalDepth();

// How a fatal error ends the program. The default is std::exit; the programs
// install qn::ExitProgram so that the module shut-downs run first. A null
// handler restores the default. std::cout is flushed before the call.
using FatalExitHandler = void (*)(int status);
void SetFatalExitHandler(FatalExitHandler handler);

} // namespace qn
