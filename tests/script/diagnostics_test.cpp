// Numbering, wording and cut-off of reports, the statistics block, and fatal sections.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/stop.h"
#include "script/diagnostics.h"
#include "support/capture.h"

namespace qn {
namespace {

using test::CaptureCout;

struct FatalExit : std::runtime_error {
    explicit FatalExit(int s) : std::runtime_error("fatal exit"), status(s) {}
    int status;
};

[[noreturn]] void ThrowOnFatal(int status) { throw FatalExit(status); }

class DiagnosticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDiagnostics();
        SetStopHandler(ThrowOnFatal);
    }
    void TearDown() override {
        SetStopHandler(nullptr);
        ResetDiagnostics();
    }
};

TEST_F(DiagnosticsTest, ErrorsAndWarningsAreNumberedSeparately) {
    const std::string out = CaptureCout([] {
        ReportError("Command expected.");
        ReportWarning("Skipping to separator(';')");
        ReportError("Separator expected.");
        ReportError("");
        ReportWarning("w");
    });
    EXPECT_EQ(out,
              "Error [No. 1]  :Command expected.\n"
              "Warning [No. 1]  :Skipping to separator(';')\n"
              "Error [No. 2]  :Separator expected.\n"
              "Error [No. 3]  :\n"
              "Warning [No. 2]  :w\n");
    EXPECT_EQ(ErrorCount(), 3);
    EXPECT_EQ(WarningCount(), 2);
}

TEST_F(DiagnosticsTest, NumberingContinuesAcrossRuns) {
    const std::string out = CaptureCout([] {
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
    const Case cases[] = {{254, 254}, {255, 255}, {256, 255}, {100000, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string message(c.length, 'x');
        message[0] = 'a';
        if (c.length > 255) message[255] = 'Z';  // the first character beyond the cut
        const std::string out = CaptureCout([&] { ReportWarning(message); });
        const std::string prefix = "Warning [No. " + std::to_string(WarningCount()) + "]  :";
        EXPECT_EQ(out, prefix + message.substr(0, c.printed) + "\n");
    }
}

TEST_F(DiagnosticsTest, MessageBytesArePrintedUnchanged) {
    const std::string message("a\0b\xff", 4);
    EXPECT_EQ(CaptureCout([&] { ReportError(message); }), "Error [No. 1]  :" + message + "\n");
}

TEST_F(DiagnosticsTest, StatisticsWording) {
    struct Case { int errors; int warnings; const char* line; };
    const Case cases[] = {
        {0, 0, "no errors,no warnings"},
        {1, 0, "1 errors,no warnings,it probably was incorrectly executed."},
        {2, 0, "2 errors,no warnings,it probably was incorrectly executed."},
        {0, 1, "no errors,1 warnings,it probably was incorrectly executed."},
        {3, 12, "3 errors,12 warnings,it probably was incorrectly executed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ResetDiagnostics();
        CaptureCout([&] {
            for (int i = 0; i < c.errors; ++i) ReportError("e");
            for (int i = 0; i < c.warnings; ++i) ReportWarning("w");
        });
        EXPECT_EQ(CaptureCout(PrintStatistics), std::string("Statistics:\n") + c.line + "\n");
    }
}

TEST_F(DiagnosticsTest, ErrorInFatalSectionStopsWithStatus1) {
    CaptureCout([] { ReportWarning("earlier"); });
    BeginFatalSection();
    int status = -1;
    const std::string out = CaptureCout([&] {
        try {
            ReportError("Cannot open file");
            ADD_FAILURE() << "ReportError returned inside a fatal section";
        } catch (const FatalExit& e) {
            status = e.status;
        }
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out,
              "Error [No. 1]  :Cannot open file\n"
              "It was fatal error,exiting.\n"
              "Statistics:\n"
              "1 errors,1 warnings,it probably was incorrectly executed.\n");
    EndFatalSection();
}

TEST_F(DiagnosticsTest, WarningInFatalSectionDoesNotStop) {
    BeginFatalSection();
    EXPECT_EQ(CaptureCout([] { ReportWarning("w"); }), "Warning [No. 1]  :w\n");
    EndFatalSection();
}

TEST_F(DiagnosticsTest, FatalSectionsNest) {
    BeginFatalSection();
    BeginFatalSection();
    EndFatalSection();
    EXPECT_EQ(FatalDepth(), 1);
    EXPECT_THROW(CaptureCout([] { ReportError("inner"); }), FatalExit);
    EndFatalSection();
    EXPECT_EQ(FatalDepth(), 0);
}

TEST_F(DiagnosticsTest, ClosedSectionLetsTheCallerContinue) {
    BeginFatalSection();
    EndFatalSection();
    EXPECT_EQ(CaptureCout([] { ReportError("x"); }), "Error [No. 1]  :x\n");
}

TEST_F(DiagnosticsTest, ResetClearsCountersAndDepth) {
    CaptureCout([] { ReportError("e"); ReportWarning("w"); });
    BeginFatalSection();
    ResetDiagnostics();
    EXPECT_EQ(ErrorCount(), 0);
    EXPECT_EQ(WarningCount(), 0);
    EXPECT_EQ(FatalDepth(), 0);
    EXPECT_EQ(CaptureCout([] { ReportError("again"); }), "Error [No. 1]  :again\n");
}

} // namespace
} // namespace qn

namespace qn {
namespace {

TEST(DiagnosticsDeathTest, DefaultFatalExitEndsTheProcessWithStatus1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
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
