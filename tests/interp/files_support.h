// Shared by the file-command tests: a scratch folder as the current directory,
// scripts run through the real interpreter, files as bytes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "interp/interp.h"
#include "interp/params.h"
#include "script/diagnostics.h"
#include "support/capture.h"

namespace qn::test {

using Bytes = std::vector<uint8_t>;

// Each test works in a fresh folder of its own, made the current directory.
class ScratchDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::filesystem::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = saved_ / "scratch" / (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
    std::filesystem::path dir_;
};

// Runs the script from a fresh interpreter (templates empty, engine init);
// returns everything it printed, the statistics block included.
// With ThrowScriptStopped installed as the stop handler, a stop (a fatal
// error, a run-time I/O error) ends the script as it would end the program,
// and its status is kept in lastStopStatus (0: the script ran to its end).
struct ScriptStopped {
    int status;
};
[[noreturn]] inline void ThrowScriptStopped(int status) { throw ScriptStopped{status}; }
inline int lastStopStatus = 0;

inline std::string RunScript(const std::string& script) {
    ResetDiagnostics();
    ClearParams();
    CaptureTrace([] { ResetInterpreter(); });
    std::istringstream file(script);
    lastStopStatus = 0;
    return CaptureTrace([&] {
        try {
            RunScriptFile(file);
        } catch (const ScriptStopped& stop) {
            lastStopStatus = stop.status;
        }
    });
}

// Runs more statements without resetting anything.
inline std::string RunMore(const std::string& script) {
    std::istringstream file(script);
    return CaptureTrace([&] { RunScriptFile(file); });
}

// The error and warning lines of an output.
inline std::string Reports(const std::string& output) {
    std::istringstream lines(output);
    std::string line, reports;
    while (std::getline(lines, line))
        if (line.rfind("Error [", 0) == 0 || line.rfind("Warning [", 0) == 0) reports += line + "\n";
    return reports;
}

inline void WriteFile(const std::string& name, const Bytes& bytes) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::string& name, const std::string& text) { WriteFile(name, Bytes(text.begin(), text.end())); }

inline Bytes ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& name) {
    const Bytes bytes = ReadFile(name);
    return std::string(bytes.begin(), bytes.end());
}

inline bool Exists(const std::string& name) { return std::filesystem::exists(name); }

} // namespace qn::test
