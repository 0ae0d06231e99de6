// The one stop function and the one run-time I/O error report.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "base/io_error.h"
#include "base/messages.h"
#include "base/trace.h"
#include "base/stop.h"

namespace qn {
namespace {

// StopProgram(3) must end the process in each case: with no handler it exits with 3 itself, a
// handler that exits chooses the code (3 + 1 = 4), and a handler that returns still leaves the
// process ending with 3, so StopProgram never returns to its caller.
TEST(StopDeathTest, EndsThroughTheInstalledHandlerOrWithTheStatusItself) {
    struct Case {
        const char* name;
        StopHandler handler;
        int expected;
    };
    const Case cases[] = {
        {"no handler", nullptr, 3},
        {"a handler that exits", [](int status) { std::exit(status + 1); }, 4},
        {"a handler that returns", [](int) {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_EXIT runs the block in a child process, so the handler installed for one case is
        // gone when the next case starts.
        EXPECT_EXIT(
            {
                SetStopHandler(c.handler);
                StopProgram(3);
            },
            ::testing::ExitedWithCode(c.expected), "");
    }
}

// Holds what std::cout is given until it is flushed, then shows it on standard error.
class ShownOnFlush : public std::stringbuf {
protected:
    // Called on each flush of std::cout: the collected text goes to standard error, where the
    // death test's pattern can see it, and is then cleared so every flush shows only new text.
    int sync() override {
        std::fputs(str().c_str(), stderr);  // not std::cerr: it is tied to std::cout
        str("");
        return 0;
    }
};

// std::_Exit flushes no C++ stream, so "pending text" can only reach standard error if StopProgram
// flushed std::cout before calling the handler.
TEST(StopDeathTest, StandardOutputIsFlushedBeforeTheHandlerRuns) {
    EXPECT_EXIT(
        {
            static ShownOnFlush buffer;
            std::cout.rdbuf(&buffer);
            SetStopHandler([](int status) { std::_Exit(status); });  // flushes nothing itself
            std::cout << "pending text";
            StopProgram(5);
        },
        ::testing::ExitedWithCode(5), "^pending text$");
}

TEST(IoErrorDeathTest, OneLineOnTheMessageStreamThenStatus2) {
    EXPECT_EXIT(
        {
            static std::string captured;
            SetTraceReceiver(
                [](TraceKind kind, std::string_view text, bool, void*) {
                    // Only Message text is kept, so the bracketed output proves the report is one
                    // line with its line end, complete before the handler runs.
                    if (kind == TraceKind::Message) captured.append(text);
                },
                nullptr);
            SetStopHandler([](int status) {
                std::cerr << "[" << captured << "]";
                std::_Exit(status);
            });
            StopOnIoError("cannot write", "log.txt", "No space left on device");
        },
        ::testing::ExitedWithCode(kIoErrorStatus),
        "^\\[Run-time I/O error: cannot write \"log.txt\": No space left on device\n\\]$");
}

} // namespace
} // namespace qn
