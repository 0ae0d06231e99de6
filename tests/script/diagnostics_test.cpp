// Numbering, wording and cut-off of reports, the statistics block, and fatal sections.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/stop.h"
#include "script/diagnostics.h"
#include "support/capture.h"

namespace qn {
namespace {

using test::CaptureTrace;

// Carries the status that the stop handler was given, so a fatal stop can be caught inside the
// test and checked instead of ending the process.
struct FatalExit : std::runtime_error {
    explicit FatalExit(int s) : std::runtime_error("fatal exit"), status(s) {}
    int status;
};

// Installed in SetUp as the stop handler. It throws, so the error report that calls it never
// returns to its caller.
[[noreturn]] void ThrowOnFatal(int status) { throw FatalExit(status); }

class DiagnosticsTest : public ::testing::Test {
protected:
    // Counters are reset before each test because numbering carries on across runs; without it,
    // the expected "[No. 1]" lines would depend on which tests ran first.
    void SetUp() override {
        ResetDiagnostics();
        SetStopHandler(ThrowOnFatal);
    }
    // The default stop handler is restored before the reset, so a fatal section a test leaves open
    // cannot end a later test's process.
    void TearDown() override {
        SetStopHandler(nullptr);
        ResetDiagnostics();
    }
};

TEST_F(DiagnosticsTest, ErrorsAndWarningsAreNumberedSeparately) {
    const std::string out = CaptureTrace([] {
        ReportError("Command expected.");
        ReportWarning("Skipping to separator(';')");
        ReportError("Separator expected.");
        // An empty message is still counted and numbered, and it prints nothing after the colon.
        ReportError("");
        ReportWarning("w");
    });
    EXPECT_EQ(out,
              "Error [No. 1]  :Command expected.\n"
              "Warning [No. 1]  :Skipping to separator(';')\n"
              "Error [No. 2]  :Separator expected.\n"
              "Error [No. 3]  :\n"
              "Warning [No. 2]  :w\n");
    // Errors and warnings are counted apart: three ReportError calls and two ReportWarning calls.
    EXPECT_EQ(ErrorCount(), 3);
    EXPECT_EQ(WarningCount(), 2);
}

TEST_F(DiagnosticsTest, NumberingContinuesAcrossRuns) {
    const std::string out = CaptureTrace([] {
        ReportError("a");
        PrintStatistics();  // the end of one run does not clear the counters
        ReportError("b");
        PrintStatistics();
    });
    EXPECT_EQ(out,
              "Error [No. 1]  :a\n"
              "Statistics:\n"
              "1 errors,no warnings,it probably was incorrectly executed.\n"
              "Error [No. 2]  :b\n"
              "Statistics:\n"
              "2 errors,no warnings,it probably was incorrectly executed.\n");
}

TEST_F(DiagnosticsTest, MessagesAreCutAfter255Characters) {
    struct Case { std::size_t length; std::size_t printed; };
    // The cases bracket the cut. Messages of 254 and 255 characters print whole; 256 loses its
    // last character and 100000 loses all but the first 255.
    const Case cases[] = {{254, 254}, {255, 255}, {256, 255}, {100000, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string message(c.length, 'x');
        // A distinct first byte shows that the cut keeps the start of the message.
        message[0] = 'a';
        if (c.length > 255) message[255] = 'Z';  // the first character beyond the cut
        const std::string out = CaptureTrace([&] { ReportWarning(message); });
        // The prefix is built from WarningCount after the call, since the counter is not reset
        // between cases: the four cases print No. 1 to No. 4.
        const std::string prefix = "Warning [No. " + std::to_string(WarningCount()) + "]  :";
        EXPECT_EQ(out, prefix + message.substr(0, c.printed) + "\n");
    }
}

TEST_F(DiagnosticsTest, MessageBytesArePrintedUnchanged) {
    // An embedded NUL and a 0xff byte show that the message is written by its length, not as a C
    // string, and with no recoding.
    const std::string message("a\0b\xff", 4);
    EXPECT_EQ(CaptureTrace([&] { ReportError(message); }), "Error [No. 1]  :" + message + "\n");
}

TEST_F(DiagnosticsTest, StatisticsWording) {
    struct Case { int errors; int warnings; const char* line; };
    // A zero count is written "no". Any nonzero count of either kind adds the "incorrectly
    // executed" tail, even when there are only warnings.
    const Case cases[] = {
        {0, 0, "no errors,no warnings"},
        {1, 0, "1 errors,no warnings,it probably was incorrectly executed."},
        {2, 0, "2 errors,no warnings,it probably was incorrectly executed."},
        {0, 1, "no errors,1 warnings,it probably was incorrectly executed."},
        {3, 12, "3 errors,12 warnings,it probably was incorrectly executed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts from zero counts. The reports themselves are captured and thrown away,
        // so only the statistics output is compared.
        ResetDiagnostics();
        CaptureTrace([&] {
            for (int i = 0; i < c.errors; ++i) ReportError("e");
            for (int i = 0; i < c.warnings; ++i) ReportWarning("w");
        });
        EXPECT_EQ(CaptureTrace(PrintStatistics), std::string("Statistics:\n") + c.line + "\n");
    }
}

TEST_F(DiagnosticsTest, ErrorInFatalSectionStopsWithStatus1) {
    // This warning comes before the section opens, yet the statistics printed on the fatal stop
    // still count it as "1 warnings".
    CaptureTrace([] { ReportWarning("earlier"); });
    BeginFatalSection();
    int status = -1;
    const std::string out = CaptureTrace([&] {
        try {
            ReportError("Cannot open file");
            // This line is reached only if ReportError returns. With the throwing handler it never
            // should.
            ADD_FAILURE() << "ReportError returned inside a fatal section";
        } catch (const FatalExit& e) {
            status = e.status;
        }
    });
    EXPECT_EQ(status, 1);
    // A fatal stop prints the error line, then the fatal line, then the whole statistics block,
    // and then calls the handler with status 1.
    EXPECT_EQ(out,
              "Error [No. 1]  :Cannot open file\n"
              "It was fatal error,exiting.\n"
              "Statistics:\n"
              "1 errors,1 warnings,it probably was incorrectly executed.\n");
    // The throw left the section open at depth 1, so it is closed here.
    EndFatalSection();
}

TEST_F(DiagnosticsTest, WarningInFatalSectionDoesNotStop) {
    BeginFatalSection();
    EXPECT_EQ(CaptureTrace([] { ReportWarning("w"); }), "Warning [No. 1]  :w\n");
    EndFatalSection();
}

// Sections nest by depth. Two opens and one close leave depth 1, which still makes an error fatal.
TEST_F(DiagnosticsTest, FatalSectionsNest) {
    BeginFatalSection();
    BeginFatalSection();
    EndFatalSection();
    EXPECT_EQ(FatalDepth(), 1);
    EXPECT_THROW(CaptureTrace([] { ReportError("inner"); }), FatalExit);
    EndFatalSection();
    EXPECT_EQ(FatalDepth(), 0);
}

TEST_F(DiagnosticsTest, ClosedSectionLetsTheCallerContinue) {
    BeginFatalSection();
    EndFatalSection();
    // Once every section is closed, an error is only printed and the caller goes on.
    EXPECT_EQ(CaptureTrace([] { ReportError("x"); }), "Error [No. 1]  :x\n");
}

TEST_F(DiagnosticsTest, ResetClearsCountersAndDepth) {
    CaptureTrace([] { ReportError("e"); ReportWarning("w"); });
    BeginFatalSection();
    // A reset while a section is open brings the depth back to 0 as well as the counters.
    ResetDiagnostics();
    EXPECT_EQ(ErrorCount(), 0);
    EXPECT_EQ(WarningCount(), 0);
    EXPECT_EQ(FatalDepth(), 0);
    EXPECT_EQ(CaptureTrace([] { ReportError("again"); }), "Error [No. 1]  :again\n");
}

} // namespace
} // namespace qn

namespace qn {
namespace {

// Standard error while `f` runs, by swapping std::cerr's buffer.
template <typename F>
std::string CaptureCerr(F&& f) {
    std::ostringstream buffer;
    // The old buffer is kept so that std::cerr writes to the real standard error again after `f`
    // returns.
    std::streambuf* saved = std::cerr.rdbuf(buffer.rdbuf());
    f();
    std::cerr.rdbuf(saved);
    return buffer.str();
}

// One located line per mistake: a statement's follow-ups are folded once an
// error of it is located, everything after a break is, and standard output
// still numbers every report.
TEST_F(DiagnosticsTest, FollowUpsAreFoldedIntoTheStatementsFirstError) {
    // The source name prefixes every located line on standard error; it is cleared at the end of
    // the test so later tests see no name.
    SetSourceName("s.qns");
    std::string out;
    const std::string err = CaptureCerr([&] {
        out = CaptureTrace([] {
            BeginStatementReports();   // a follow-up alone is located; the skip after it is its cascade
            ReportFollowUpError("Separator expected.", {1, 5});
            ReportFollowUpWarning("Skipping to separator(';')", {1, 5});
            BeginStatementReports();   // a mistake and its cascade
            // The fourth argument is the text of the located line. Standard output still gets the
            // short message, while standard error gets the longer one with the hint.
            ReportError("Command X is not found", {2, 1}, {}, "Command X is not found; did you mean Y?");
            ReportFollowUpError("Separator expected.", {2, 1});
            ReportFollowUpWarning("Skipping to separator(';')", {2, 1});
            BeginStatementReports();   // two mistakes; then a break folds even plain reports
            ReportError("first", {3, 1});
            ReportError("second", {3, 7});
            // A place is "located in the statement" only if a report of the current statement was
            // located exactly there, so column 8 is not.
            EXPECT_TRUE(LocatedInStatement({3, 7}));
            EXPECT_FALSE(LocatedInStatement({3, 8}));
            BreakStatement();
            // After BreakStatement even plain reports go only to standard output: numbered there,
            // but no located line.
            ReportError("after the break", {3, 9});
            ReportWarning("warned after the break", {3, 9});
            BeginStatementReports();   // the next statement starts afresh
            EXPECT_FALSE(LocatedInStatement({3, 7}));
            ReportWarning("a warning", {4, 1});
        });
    });
    // One located line per mistake. The follow-ups at 2:1 and every report after the break are
    // left out.
    EXPECT_EQ(err,
              "s.qns:1:5: error: Separator expected.\n"
              "s.qns:2:1: error: Command X is not found; did you mean Y?\n"
              "s.qns:3:1: error: first\n"
              "s.qns:3:7: error: second\n"
              "s.qns:4:1: warning: a warning\n");
    // Standard output numbers all ten reports, the folded ones included.
    EXPECT_EQ(out,
              "Error [No. 1]  :Separator expected.\nWarning [No. 1]  :Skipping to separator(';')\n"
              "Error [No. 2]  :Command X is not found\nError [No. 3]  :Separator expected.\n"
              "Warning [No. 2]  :Skipping to separator(';')\nError [No. 4]  :first\nError [No. 5]  :second\n"
              "Error [No. 6]  :after the break\nWarning [No. 3]  :warned after the break\n"
              "Warning [No. 4]  :a warning\n");
    EXPECT_EQ(ErrorCount(), 6);
    EXPECT_EQ(WarningCount(), 4);
    SetSourceName("");
}

// The same line or note at the same place is written once in a run; the same
// note at another place, or another note at the same place, is written.
TEST_F(DiagnosticsTest, LinesAndNotesAreWrittenOncePerPlace) {
    SetSourceName("s.qns");
    const std::string err = CaptureCerr([] {
        CaptureTrace([] {
            BeginStatementReports();
            // The third argument is a note, written after the error at the same place.
            ReportError("\",\" or \";\" expected ", {9, 1}, "is a ';' missing at the end of line 8?");
            BeginStatementReports();
            // The error text is new, so it is written; the same note at 9:1 was already written in
            // this run and is not repeated.
            ReportError("Separator expected.", {9, 1}, "is a ';' missing at the end of line 8?");
            ReportError("illegal char '\"'", {10, 3}, "strings are written in single quotes");
            BeginStatementReports();
            // The repeat is dropped even though a new statement has begun: the once-per-place rule
            // spans the whole run, not one statement.
            ReportError("illegal char '\"'", {10, 3}, "strings are written in single quotes");
            // The same error and note at another place are written again.
            ReportError("illegal char '\"'", {11, 3}, "strings are written in single quotes");
        });
    });
    EXPECT_EQ(err,
              "s.qns:9:1: error: \",\" or \";\" expected \n"
              "s.qns:9:1: note: is a ';' missing at the end of line 8?\n"
              "s.qns:9:1: error: Separator expected.\n"
              "s.qns:10:3: error: illegal char '\"'\n"
              "s.qns:10:3: note: strings are written in single quotes\n"
              "s.qns:11:3: error: illegal char '\"'\n"
              "s.qns:11:3: note: strings are written in single quotes\n");
    SetSourceName("");
}

TEST(DiagnosticsDeathTest, DefaultFatalExitEndsTheProcessWithStatus1) {
    // The threadsafe style runs the death test in a freshly started copy of the test binary rather
    // than a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With no handler installed, an error inside a fatal section must end the whole process with
    // exit code 1.
    EXPECT_EXIT(
        {
            SetStopHandler(nullptr);
            ResetDiagnostics();
            BeginFatalSection();
            ReportError("fatal");
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
} // namespace qn
