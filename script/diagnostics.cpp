#include "script/diagnostics.h"

#include <cstdlib>
#include <iostream>

namespace qn {

namespace {

constexpr std::size_t kMaxMessageLength = 255;

struct Diagnostics {
    int32_t errors = 0;
    int32_t warnings = 0;
    int32_t fatalDepth = 0;
    FatalExitHandler fatalExit = nullptr;
};

Diagnostics diag;

void PrintReport(const char* prefix, int32_t number, std::string_view message) {
    std::cout << prefix << number << "]  :" << message.substr(0, kMaxMessageLength) << '\n';
}

// Counters saturate instead of overflowing; no run gets near 2^31 reports.
int32_t Bump(int32_t count) { return count < INT32_MAX ? count + 1 : count; }

} // namespace

void ReportError(std::string_view message) {
    diag.errors = Bump(diag.errors);
    PrintReport("Error [No. ", diag.errors, message);
    if (diag.fatalDepth > 0) {
        std::cout << "It was fatal error,exiting.\n";
        PrintStatistics();
        std::cout.flush();
        if (diag.fatalExit) diag.fatalExit(1);
        else std::exit(1);
    }
}

void ReportWarning(std::string_view message) {
    diag.warnings = Bump(diag.warnings);
    PrintReport("Warning [No. ", diag.warnings, message);
}

void PrintStatistics() {
    std::cout << "Statistics:\n";
    if (diag.errors == 0) std::cout << "no errors";
    else std::cout << diag.errors << " errors";
    if (diag.warnings == 0) std::cout << ",no warnings";
    else std::cout << ',' << diag.warnings << " warnings";
    if (diag.errors > 0 || diag.warnings > 0) std::cout << ",it probably was incorrectly executed.";
    std::cout << '\n';
}

void BeginFatalSection() { ++diag.fatalDepth; }
void EndFatalSection() { --diag.fatalDepth; }

void ResetDiagnostics() {
    diag.errors = 0;
    diag.warnings = 0;
    diag.fatalDepth = 0;
}

int32_t ErrorCount() { return diag.errors; }
int32_t WarningCount() { return diag.warnings; }
int32_t FatalDepth() { return diag.fatalDepth; }

void SetFatalExitHandler(FatalExitHandler handler) { diag.fatalExit = handler; }

} // namespace qn
