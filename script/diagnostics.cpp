// Numbered reports, the located lines on standard error, the run's counters and the statistics block.
#include "script/diagnostics.h"

#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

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
    int32_t statementLocated = 0;   // errors of the current statement with a located line
    std::vector<SourcePosition> statementPlaces;   // ... and where they are
    bool statementBroken = false;
    std::unordered_set<std::string> written;       // located lines and notes written in this run
};

// Lines remembered to be written once; past this a run keeps what it has (a
// flood of distinct faults is then shown in full).
constexpr std::size_t kRememberedLines = 4096;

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
    std::string line = prefix;
    line.append(kind).append(": ");
    PutLinePart(line, message.substr(0, kMaxMessageLength));
    line.push_back('\n');
    std::string note;
    if (!hint.empty()) {
        note.append(prefix).append("note: ");
        PutLinePart(note, hint);
        note.push_back('\n');
    }
    // The same fault met again at the same place, and the same advice there
    // again, say nothing new.
    std::string text;
    for (std::string* part : {&line, &note}) {
        if (part->empty() || diag.written.contains(*part)) continue;
        text += *part;
        if (diag.written.size() < kRememberedLines) diag.written.insert(std::move(*part));
    }
    if (text.empty()) return;
    std::cout.flush();  // a terminal shows both streams; keep them in order
    std::cerr << text << std::flush;
}

void BeginStatementReports() {
    diag.statementLocated = 0;
    diag.statementPlaces.clear();
    diag.statementBroken = false;
}

bool LocatedInStatement(SourcePosition at) {
    for (const SourcePosition& place : diag.statementPlaces)
        if (place.Line == at.Line && place.Column == at.Column) return true;
    return false;
}

void BreakStatement() { diag.statementBroken = true; }

void ReportError(std::string_view message) { ReportError(message, DefaultReportPosition()); }
void ReportWarning(std::string_view message) { ReportWarning(message, DefaultReportPosition()); }

namespace {

void CountError(std::string_view message, SourcePosition at, std::string_view hint, std::string_view located,
                bool followUp) {
    diag.errors = Bump(diag.errors);
    PrintReport("Error [No. ", diag.errors, message);
    if (!diag.statementBroken && !(followUp && diag.statementLocated > 0)) {
        WriteLocatedLine("error", located.empty() ? message : located, at, hint);
        diag.statementLocated = Bump(diag.statementLocated);
        if (diag.statementPlaces.size() < kRememberedLines) diag.statementPlaces.push_back(at);
    }
    if (diag.fatalDepth > 0) {
        MessageStream() << "It was fatal error,exiting.\n";
        PrintStatistics();
        MessageStream().flush();
        StopProgram(1);
    }
}

void CountWarning(std::string_view message, SourcePosition at, std::string_view hint, std::string_view located,
                  bool followUp) {
    diag.warnings = Bump(diag.warnings);
    PrintReport("Warning [No. ", diag.warnings, message);
    if (diag.statementBroken || (followUp && diag.statementLocated > 0)) return;
    WriteLocatedLine("warning", located.empty() ? message : located, at, hint);
}

} // namespace

void ReportError(std::string_view message, SourcePosition at, std::string_view hint, std::string_view located) {
    CountError(message, at, hint, located, false);
}

void ReportWarning(std::string_view message, SourcePosition at, std::string_view hint, std::string_view located) {
    CountWarning(message, at, hint, located, false);
}

void ReportFollowUpError(std::string_view message, SourcePosition at, std::string_view hint, std::string_view located) {
    CountError(message, at, hint, located, true);
}

void ReportFollowUpWarning(std::string_view message, SourcePosition at) { CountWarning(message, at, {}, {}, true); }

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
    diag.statementLocated = 0;
    diag.statementPlaces.clear();
    diag.statementBroken = false;
    diag.written.clear();
}

int32_t ErrorCount() { return diag.errors; }
int32_t WarningCount() { return diag.warnings; }
int32_t FatalDepth() { return diag.fatalDepth; }


void SetSourceName(std::string_view name) { diag.sourceName.assign(name); }
const std::string& SourceName() { return diag.sourceName; }

void SetPositionProvider(PositionProvider provider) { diag.position = provider; }
SourcePosition DefaultReportPosition() { return diag.position ? diag.position() : SourcePosition{}; }

} // namespace qn
