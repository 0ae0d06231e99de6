// log.txt: opened for appending at start-up, one closing line at shut-down; a fault is a run-time I/O error.
#include "ddviewer/logfile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <unistd.h>

#include "base/io_error.h"

namespace qn {

namespace {

constexpr const char* kLogName = "log.txt";

std::string programPath;
std::FILE* logFile = nullptr;

std::string RunningExecutable() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

} // namespace

void SetProgramPath(std::string path) { programPath = std::move(path); }

const std::string& ProgramPath() {
    if (programPath.empty()) programPath = RunningExecutable();
    return programPath;
}

void Log(std::string_view) {}

void StopOnFileError(const std::string& fileName, const char* action) {
    const int error = errno;
    StopOnIoError(std::string("cannot ") + action, fileName, error ? std::strerror(error) : "unknown error");
}

void LogStartUp() {
    if (logFile) return;
    logFile = std::fopen(kLogName, "ab");
    if (!logFile) {
        errno = 0;
        logFile = std::fopen(kLogName, "wb");
        if (!logFile) StopOnFileError(kLogName, "create");
    }
    Log("Start logging program " + ProgramPath());
}

void LogShutDown() {
    if (!logFile) return;
    std::FILE* file = logFile;
    logFile = nullptr;  // a failure below ends the program, which must not shut down again here
    const std::string line = ProgramPath() + " normally terminated.\n";
    errno = 0;
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) StopOnFileError(kLogName, "write");
}

} // namespace qn
