// The viewers' shared answer to Xlib's fatal paths, against a real X server
// (run by tests/support/on_own_xvfb.py): each path reaches the viewer's call
// with what it needs, errors are ignored once the display is ending, a call that returns
// still ends the program, and the start-up guard tells a fault from a server
// gone from any other fault.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "shell/display_errors.h"

namespace qn::test {
namespace {

// A window id that no client holds: mapping it is a BadWindow (error code 3)
// from request 8 (MapWindow).
constexpr Window kNoWindow = 0x1F;

void ReportErrorAndEnd(const char* text, int request) {
    std::fprintf(stderr, "error call: %s, request %d\n", text, request);
    std::_Exit(7);
}

void ReturnFromError(const char*, int) {}

void ReportLossAndEnd() {
    std::fprintf(stderr, "lost call\n");
    std::_Exit(5);
}

// The end of a fault taken for no lost display: killed by SIGSEGV, or, in a
// sanitizer build, ended by the sanitizer's own report; never the lost call's
// status (5) nor a way on past the fault (98, 99).
bool CrashedOtherwise(int status) {
    if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGSEGV;
    return WIFEXITED(status) && WEXITSTATUS(status) != 5 && WEXITSTATUS(status) != 98 &&
           WEXITSTATUS(status) != 99 && WEXITSTATUS(status) != 0;
}

void AskForNoWindow(Display* display) {
    XMapWindow(display, kNoWindow);
    XSync(display, False);
}

Display* OpenOrSkip() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) std::fprintf(stderr, "no X server: the test needs one (tests/support/on_own_xvfb.py)\n");
    return display;
}

TEST(DisplayErrorsDeathTest, ProtocolErrorsReachTheCallWithTheirTextAndRequest) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        DisplayErrorCall call;
        bool ending;       // MarkDisplayEnding first
        int status;
        const char* said;  // on standard error
    };
    const Case cases[] = {
        {"reported", ReportErrorAndEnd, false, 7, "error call: BadWindow.*, request 8\n"},
        {"a call that returns still ends", ReturnFromError, false, 1, "^$"},
        {"ignored while ending", ReportErrorAndEnd, true, 0, "^$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                Display* display = OpenOrSkip();
                if (display == nullptr) std::_Exit(99);
                CatchDisplayErrors(c.call);
                if (c.ending) MarkDisplayEnding();
                AskForNoWindow(display);
                AskForNoWindow(display);
                std::_Exit(DisplayEnding() ? 0 : 98);
            },
            testing::ExitedWithCode(c.status), c.said);
    }
}

// A connection that breaks under Xlib reaches the lost call; one that returns
// ends the program with status 1 all the same.
TEST(DisplayErrorsDeathTest, BrokenConnectionReachesTheLostCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Display* display = OpenOrSkip();
            if (display == nullptr) std::_Exit(99);
            CatchDisplayLoss(ReportLossAndEnd);
            shutdown(ConnectionNumber(display), SHUT_RDWR);
            AskForNoWindow(display);
            std::_Exit(98);
        },
        testing::ExitedWithCode(5), "lost call\n");
    EXPECT_EXIT(
        {
            Display* display = OpenOrSkip();
            if (display == nullptr) std::_Exit(99);
            CatchDisplayLoss([] {});
            shutdown(ConnectionNumber(display), SHUT_RDWR);
            AskForNoWindow(display);
            std::_Exit(98);
        },
        testing::ExitedWithCode(1), "");
}

// While the guard is armed on the probe, a fault with the server's end of the
// probe gone is a lost display; with the connection well, the fault stays
// the crash it is.
TEST(DisplayErrorsDeathTest, StartUpFaultIsALostDisplayOnlyWhenTheProbeIsGone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!OpenDisplayProbe(nullptr)) std::_Exit(99);
            shutdown(DisplayProbeConnection(), SHUT_RDWR);
            GuardedStartUp(ReportLossAndEnd, [] { return std::raise(SIGSEGV); });
            std::_Exit(98);
        },
        testing::ExitedWithCode(5), "lost call\n");
    EXPECT_EXIT(
        {
            if (!OpenDisplayProbe(nullptr)) std::_Exit(99);
            GuardedStartUp(ReportLossAndEnd, [] {
                std::raise(SIGSEGV);  // the guard puts the handler it found back and returns
                return std::raise(SIGSEGV);  // as a real fault would strike again
            });
            std::_Exit(98);
        },
        CrashedOtherwise, "");
}

TEST(DisplayErrors, ProbeOpensOnceAndClosesItsConnection) {
    ASSERT_EQ(DisplayProbeConnection(), -1);
    ASSERT_FALSE(OpenDisplayProbe(":32761"));  // no server there
    EXPECT_FALSE(DisplayProbeOpen());
    ASSERT_TRUE(OpenDisplayProbe(nullptr)) << "the test needs an X server (tests/support/on_own_xvfb.py)";
    const int connection = DisplayProbeConnection();
    EXPECT_GE(connection, 0);
    EXPECT_TRUE(OpenDisplayProbe(nullptr));
    EXPECT_EQ(DisplayProbeConnection(), connection);  // the one already open
    CloseDisplayProbe();
    EXPECT_FALSE(DisplayProbeOpen());
    EXPECT_EQ(DisplayProbeConnection(), -1);
    EXPECT_EQ(fcntl(connection, F_GETFD), -1);  // its descriptor is closed
}

} // namespace
} // namespace qn::test
