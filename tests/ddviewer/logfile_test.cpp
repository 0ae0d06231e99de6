// The log file's closing lines across runs, and the program path it names.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ddviewer/logfile.h"

namespace qn {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LogFile, OneClosingLinePerRunAppended) {
    // mkdtemp fills in the XXXXXX; the test works in that directory because log.txt is read from
    // the current directory.
    char pattern[] = "/tmp/qn_log_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path saved = fs::current_path();
    fs::current_path(pattern);
    const std::string savedPath = ProgramPath();
    // A fixed program path makes the closing line predictable.
    SetProgramPath("/usr/games/ddviewer");

    LogStartUp();
    Log("LockSurface called");
    LogShutDown();
    // Only the closing line appears in the file; the Log call adds nothing to it.
    EXPECT_EQ(ReadAll("log.txt"), "/usr/games/ddviewer normally terminated.\n");
    LogStartUp();
    LogShutDown();
    // A second run appends its closing line instead of replacing the file.
    EXPECT_EQ(ReadAll("log.txt"), "/usr/games/ddviewer normally terminated.\n/usr/games/ddviewer normally terminated.\n");

    SetProgramPath(savedPath);
    fs::current_path(saved);
    fs::remove_all(pattern);
}

TEST(LogFile, ProgramPathDefaultsToTheRunningExecutable) {
    const std::string saved = ProgramPath();
    // An empty path falls back to the running executable, whose file name is the test binary's.
    SetProgramPath("");
    EXPECT_EQ(fs::path(ProgramPath()).filename(), "ddviewer_draw_tests");
    SetProgramPath(saved);
}

} // namespace
} // namespace qn
