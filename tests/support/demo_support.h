// Helpers of the demo tests: scratch folders, running the built programs,
// and reading files back.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qn::test {

namespace fs = std::filesystem;

struct RunResult {
    int Status = -1;       // exit status, or -1 when the program did not exit normally
    std::string Output;    // standard output and standard error together
};

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// Runs a shell command line in the folder, with no standard input.
inline RunResult RunIn(const fs::path& folder, const std::string& commandLine) {
    const std::string full = "cd " + Quote(folder.string()) + " && " + commandLine + " </dev/null 2>&1";
    RunResult result;
    std::FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) result.Status = WEXITSTATUS(status);
    return result;
}

inline std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A fresh, empty folder for one test in the build tree, wherever the test runs from.
inline fs::path ScratchFolder(const std::string& name) {
    const fs::path folder = fs::path(QN_SCRATCH_DIR) / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

} // namespace qn::test
