// The fuzz targets turn every way a script can end the program into an
// exception: a stop that escaped would end the fuzzer and hide later inputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz/fuzz_support.h"

namespace qn {
namespace {

TEST(FuzzSupportDeathTest, EveryWayOutOfAScriptIsCaught) {
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"a port beyond the image limit", "RENDERPORT 30000, 30000;"},
        {"a fatal error", "LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 1, 1, 1, 0, 0, UINT32, 0, 1, 'h.raw';"},
        {"a run-time I/O error", "RENDERPORT 2, 2; RENDER 'no_such_folder/x.ppm';"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                fuzz::SilenceOutput();
                fuzz::StartEngineAndInterpreter();
                std::istringstream script(c.script);
                fuzz::RunFromDefaults(script);
                std::exit(42);  // reached only when the stop was caught
            },
            ::testing::ExitedWithCode(42), "");
    }
}

} // namespace
} // namespace qn
