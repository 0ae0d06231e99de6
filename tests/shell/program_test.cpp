// Module start-up and shut-down order and the exit path shared by the programs.
#include "shell/banner.h"
#include "shell/program.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "base/stop.h"
#include "engine/engine.h"
#include "interp/interp.h"
#include "script/diagnostics.h"
#include "support/capture.h"

namespace qn {
namespace {

// Start and stop calls append "+X" or "-X", so one string shows their order.
std::string trail;

void StartA() { trail += "+A"; }
void StopA() { trail += "-A"; }
void StartB() { trail += "+B"; }
void StopB() { trail += "-B"; }
void StopToStderr() { std::cerr << "shut down ran" << std::endl; }

// An entry with both calls null is skipped, and the second ShutDownModules does nothing. The stops
// therefore run once, in reverse start order: "+A+B-B-A".
TEST(ProgramTest, ShutDownRunsInReverseOrderOnce) {
    trail.clear();
    StartModules({{StartA, StopA}, {nullptr, nullptr}, {StartB, StopB}});
    ShutDownModules();
    ShutDownModules();
    EXPECT_EQ(trail, "+A+B-B-A");
}

// The death test runs in a child process. The stop writes to standard error so the parent can see
// the shut-downs ran before exit code 7.
TEST(ProgramDeathTest, ExitProgramShutsDownThenExits) {
    EXPECT_EXIT(
        {
            StartModules({{nullptr, StopToStderr}});
            ExitProgram(7);
        },
        ::testing::ExitedWithCode(7), "shut down ran");
}

// DiagnosticsStartUp is started so that ReportError inside a fatal section ends with status 1
// through the same shut-downs.
TEST(ProgramDeathTest, FatalErrorEndsThroughTheShutDowns) {
    EXPECT_EXIT(
        {
            StartModules({{nullptr, StopToStderr}, {DiagnosticsStartUp, nullptr}});
            BeginFatalSection();
            ReportError("boom");
        },
        ::testing::ExitedWithCode(1), "shut down ran");
}

TEST(ProgramDeathTest, InterpreterStopEndsThroughTheShutDowns) {
    EXPECT_EXIT(
        {
            StartModules({{nullptr, StopToStderr}, {DiagnosticsStartUp, nullptr}});
            StopProgram(255);
        },
        ::testing::ExitedWithCode(255), "shut down ran");
}

// 65536 by 65536 is 2^32 pixels; the port must end the program with status 1 through the
// shut-downs rather than return.
TEST(ProgramDeathTest, PortThatCannotBeAllocatedEndsThroughTheShutDowns) {
    EXPECT_EXIT(
        {
            StartModules({{nullptr, StopToStderr}, {DiagnosticsStartUp, nullptr}});
            renderport(0, 65536, 65536);   // more bytes than the image view's 32-bit steps address
        },
        ::testing::ExitedWithCode(1), "shut down ran");
}

// The pattern allows exactly one line: the first module's stop runs, but the module that exits
// inside its own start call never has its stop called.
TEST(ProgramDeathTest, ModuleThatExitsWhileStartingIsNotShutDown) {
    EXPECT_EXIT(
        {
            StartModules({{nullptr, StopToStderr},
                          {[] { ExitProgram(3); }, [] { std::cerr << "not started" << std::endl; }}});
        },
        ::testing::ExitedWithCode(3), "^shut down ran\n$");
}

// The banner is an empty line then two text lines, written both at start-up and at shut-down;
// waiting for input is turned off so the test does not block.
TEST(BannerTest, PrintsTwoLinesAfterAnEmptyOneWithoutWaitingWhenTurnedOff) {
    SetBannerWaitsForInput(false);
    const std::string banner =
        "\nQuarlen voxel landscape renderer\n"
        "version 1.0 - scene scripts in, pictures out; default script default.qns\n";
    EXPECT_EQ(test::CaptureTrace([] { BannerStartUp(); }), banner);
    EXPECT_EQ(test::CaptureTrace([] { BannerShutDown(); }), banner);
}

} // namespace
} // namespace qn
