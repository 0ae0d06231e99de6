// Module start-up and shut-down order, and the one way out of the program.
#include "shell/program.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/stop.h"
#include "engine/engine.h"
#include "engine/workers.h"
#include "interp/interp.h"
#include "script/diagnostics.h"

namespace qn {

namespace {

// Modules whose start-up has completed, in start-up order.
std::vector<Module> startedModules;

bool standardOutputWasClosed = false;
std::thread::id mainThread = std::this_thread::get_id();

// Room for the shut-down after an allocation has failed.
char* memoryReserve = nullptr;
constexpr std::size_t kMemoryReserve = 1 << 20;

void WriteError(const std::string& text) {
    const std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

void OutOfMemory() {
    static bool ending = false;
    delete[] memoryReserve;
    memoryReserve = nullptr;
    if (ending) {
        // The shut-down itself ran out: nothing more can be done in order.
        static const char text[] = "out of memory during the shut-down\n";
        [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
        std::_Exit(kOutOfMemoryStatus);
    }
    ending = true;
    if (std::this_thread::get_id() != mainThread) {
        // A worker thread cannot run the shut-down, which waits for the workers.
        WriteError("out of memory in a worker thread, exiting");
        std::_Exit(kOutOfMemoryStatus);
    }
    std::cout.flush();
    WriteError("out of memory, exiting");
    ExitProgram(kOutOfMemoryStatus);
}

} // namespace

void GuardStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
        if (fd == STDOUT_FILENO) standardOutputWasClosed = true;
    }
}

std::string StandardOutputFailure() {
    // The reason is known only when the failing write happens here, at the end.
    errno = 0;
    std::cout.flush();
    const int streamError = errno;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int error = errno != 0 ? errno : streamError;
    if (standardOutputWasClosed) return "standard output is closed";
    if (flushed && !std::ferror(stdout) && std::cout.good()) return {};
    // A failure during the run has lost its reason by now.
    return std::string("cannot write standard output") + (error != 0 ? std::string(": ") + std::strerror(error) : "");
}

void InstallOutOfMemoryHandler() {
    if (!memoryReserve) memoryReserve = new char[kMemoryReserve];
    std::set_new_handler(OutOfMemory);
}

void StartModules(std::initializer_list<Module> modules) {
    mainThread = std::this_thread::get_id();
    GuardStandardStreams();
    InstallOutOfMemoryHandler();
    SetStopHandler(ExitProgram);  // every library's stop, from the first module's start-up on
    for (const Module& module : modules) {
        if (module.StartUp) module.StartUp();
        startedModules.push_back(module);  // after its start-up: a module that exits while starting is not shut down
    }
}

void ShutDownModules() {
    // One module at a time off the list, so that a shut-down which itself ends
    // the program cannot run any shut-down twice.
    while (!startedModules.empty()) {
        Module module = startedModules.back();
        startedModules.pop_back();
        if (module.ShutDown) module.ShutDown();
    }
}

namespace {

// A run that reached its end has lost output: kOutputFailedStatus, whatever
// status its program chose for what it reported; a stop keeps its own cause.
int ShutDownAndCheckOutput(int status, bool reachedEnd) {
    ShutDownModules();
    const std::string failure = StandardOutputFailure();
    if (!failure.empty()) {
        WriteError(failure);
        if (status == 0 || reachedEnd) status = kOutputFailedStatus;
    }
    return status;
}

} // namespace

void ExitProgram(int status) { std::exit(ShutDownAndCheckOutput(status, false)); }

void EndProgram(int status) { std::exit(ShutDownAndCheckOutput(status, true)); }

void ExitProgramAtOnce(int status) {
    status = ShutDownAndCheckOutput(status, false);
    std::fflush(nullptr);
    std::_Exit(status);
}

void EngineStartUp() {
    startup();
    startmotion();
}

void EngineShutDown() { stopworkers(); }

void DiagnosticsStartUp() {
    ResetDiagnostics();
}

} // namespace qn
