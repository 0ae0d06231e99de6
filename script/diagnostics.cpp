// Numbered reports, the located lines on standard error, the run's counters and the statistics block.
#include "script/diagnostics.h"

#include <iostream>
#include <string>

#include "base/messages.h"
#include "base/stop.h"

namespace qn {

namespace {

constexpr std::size_t kMaxMessageLength = 255;

struct Diagnostics {
    int32_t errors = 0;
    int32_t warnings = 0;
    int32_t fatalDepth = 0;
    std::string sourceName;
    PositionProvider position = nullptr;
};

Diagnostics diag;

void PrintReport(const char* prefix, int32_t number, std::string_view message) {
    MessageStream() << prefix << number << "]  :" << message.substr(0, kMaxMessageLength) << '\n';
}

// One line of standard error: line breaks in a message (a string constant can
// hold them) would split it, so they are shown as blanks.
void PutLinePart(std::string& line, std::string_view text) {
    for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
}

// Counters saturate instead of overflowing; no run gets near 2^31 reports.
int32_t Bump(int32_t count) { return count < INT32_MAX ? count + 1 : count; }

} // namespace

void WriteLocatedLine(std::string_view kind, std::string_view message, SourcePosition at, std::string_view hint) {
    std::string prefix;
    if (!diag.sourceName.empty()) {
        PutLinePart(prefix, diag.sourceName);
        if (at.Line > 0) {
            prefix += ':' + std::to_string(at.Line);
            if (at.Column > 0) prefix += ':' + std::to_string(at.Column);
        }
        prefix += ": ";
    }
    std::string text = prefix;
    text.append(kind).append(": ");
    PutLinePart(text, message.substr(0, kMaxMessageLength));
    text.push_back('\n');
    if (!hint.empty()) {
        text.append(prefix).append("note: ");
        PutLinePart(text, hint);
        text.push_back('\n');
    }
    std::cout.flush();  // a terminal shows both streams; keep them in order
    std::cerr << text << std::flush;
}

void ReportError(std::string_view message) { ReportError(message, DefaultReportPosition()); }
void ReportWarning(std::string_view message) { ReportWarning(message, DefaultReportPosition()); }

void ReportError(std::string_view message, SourcePosition at, std::string_view hint, std::string_view located) {
    diag.errors = Bump(diag.errors);
    PrintReport("Error [No. ", diag.errors, message);
    WriteLocatedLine("error", located.empty() ? message : located, at, hint);
    if (diag.fatalDepth > 0) {
        MessageStream() << "It was fatal error,exiting.\n";
        PrintStatistics();
        MessageStream().flush();
        StopProgram(1);
    }
}

void ReportWarning(std::string_view message, SourcePosition at, std::string_view hint, std::string_view located) {
    diag.warnings = Bump(diag.warnings);
    PrintReport("Warning [No. ", diag.warnings, message);
    WriteLocatedLine("warning", located.empty() ? message : located, at, hint);
}

void PrintStatistics() {
    std::ostream& out = MessageStream();
    out << "Statistics:\n";
    if (diag.errors == 0) out << "no errors";
    else out << diag.errors << " errors";
    if (diag.warnings == 0) out << ",no warnings";
    else out << ',' << diag.warnings << " warnings";
    if (diag.errors > 0 || diag.warnings > 0) out << ",it probably was incorrectly executed.";
    out << '\n';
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


void SetSourceName(std::string_view name) { diag.sourceName.assign(name); }
const std::string& SourceName() { return diag.sourceName; }

void SetPositionProvider(PositionProvider provider) { diag.position = provider; }
SourcePosition DefaultReportPosition() { return diag.position ? diag.position() : SourcePosition{}; }

} // namespace qn
