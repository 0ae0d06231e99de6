// The single reporting point of the script language: numbered errors and
// warnings on standard output, counters that live for the whole run, the
// statistics block that closes every run, and fatal sections.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace qn {

// Where in the script a report belongs: 1-based line and byte column; 0 when
// not known. Standard output never shows it: every report is also written to
// standard error as "<source>:<line>:<column>: error: <message>", the form
// editors and CI read, with a "note:" line after it when a hint is given.
struct SourcePosition {
    int32_t Line = 0;
    int32_t Column = 0;
};

// Counts the error and prints "Error [No. n]  :message" (the message cut after
// 255 characters). Inside a fatal section it then prints "It was fatal
// error,exiting." and the statistics, and stops the program with status 1
// (StopProgram).
void ReportError(std::string_view message);

// Counts the warning and prints "Warning [No. n]  :message"; never stops.
void ReportWarning(std::string_view message);

// The same reports located at a given place (the one-argument forms ask the
// position provider), with an optional hint for the note line and an optional
// fuller text for standard error (standard output keeps message).
void ReportError(std::string_view message, SourcePosition at, std::string_view hint = {},
                 std::string_view located = {});
void ReportWarning(std::string_view message, SourcePosition at, std::string_view hint = {},
                   std::string_view located = {});

// Standard error gets one located line per mistake: what a mistake brings
// after it in the same statement (the dispatcher's "Separator expected." and
// "Skipping to separator", a default for a parameter the list lacks, anything
// after a broken list) is counted and printed on standard output as always,
// but folded into the mistake's line on standard error. A statement starts
// with BeginStatementReports.
void BeginStatementReports();

// The statement's text is broken (an unknown command, a list that is not a
// list): every later report of the statement is a consequence, folded.
void BreakStatement();

// Reports that follow from an earlier error of the statement when there is
// one: no located line then (standard output as ReportError/ReportWarning).
void ReportFollowUpError(std::string_view message, SourcePosition at, std::string_view hint = {},
                         std::string_view located = {});
void ReportFollowUpWarning(std::string_view message, SourcePosition at);

// Whether an error of the current statement was located at this place: a
// second report about the same token is a consequence of the first.
bool LocatedInStatement(SourcePosition at);

// The name located lines give the source ("scene.qns", "<stdin>"); empty when
// no run is going, and the lines then carry no position.
void SetSourceName(std::string_view name);
const std::string& SourceName();

// Where a report made without a position belongs (the interpreter's current
// statement or token); null: nowhere.
using PositionProvider = SourcePosition (*)();
void SetPositionProvider(PositionProvider provider);
SourcePosition DefaultReportPosition();

// Writes one located line to standard error without counting anything, for
// faults that standard output shows as plain lines ("Internal bug!").
// kind is "error", "warning" or "note". A line, or a note, already written
// in this run (the same text at the same place: a tokenizer asked again at the
// same place) is not written again.
void WriteLocatedLine(std::string_view kind, std::string_view message, SourcePosition at, std::string_view hint = {});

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

} // namespace qn
