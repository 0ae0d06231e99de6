// SIGINT and SIGTERM caught for the viewers: a flag the viewer polls, a second signal ends at once;
// quarlen's stop signals end it at once. Every end from a handler removes the temporary files first.
#include "shell/stop_signals.h"

#include <csignal>
#include <iostream>
#include <string_view>

#include <unistd.h>

#include "interp/file_io.h"
#include "shell/program.h"

namespace qn {

namespace {

volatile std::sig_atomic_t caught = 0;
void (*volatile notify)() = nullptr;

// "<program>: stopped by signal " made before any signal can come, so that
// the handler only copies bytes.
char endingLine[160];
size_t endingPrefix = 0;

[[noreturn]] void EndAtOnce(int signal) {
    RemovePendingTemporaries();
    if (endingPrefix > 0) {
        size_t length = endingPrefix;
        char digits[12];
        int count = 0;
        for (unsigned value = static_cast<unsigned>(signal); count == 0 || value != 0; value /= 10)
            digits[count++] = static_cast<char>('0' + value % 10);
        while (count > 0) endingLine[length++] = digits[--count];
        endingLine[length++] = '\n';
        const ssize_t written = write(STDERR_FILENO, endingLine, length);
        (void)written;  // nothing more can be done about a failed report here
    }
    _exit(128 + signal);
}

extern "C" void OnEndingSignal(int signal) { EndAtOnce(signal); }

extern "C" void OnStopSignal(int signal) {
    if (caught != 0) EndAtOnce(signal);
    caught = signal;
    if (notify) notify();
}

} // namespace

void InstallStopSignals(void (*onSignal)()) {
    notify = onSignal;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void InstallEndingSignals(const char* program) {
    const std::string_view name = program;
    const std::string_view text = ": stopped by signal ";
    endingPrefix = 0;
    if (name.size() + text.size() + 16 <= sizeof endingLine) {
        name.copy(endingLine, name.size());
        text.copy(endingLine + name.size(), text.size());
        endingPrefix = name.size() + text.size();
    }
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigfillset(&action.sa_mask);  // one signal at a time: the first one ends the program
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int StopSignalCaught() { return caught; }

void EndIfStopped(const char* program) {
    if (caught == 0) return;
    std::cerr << program << ": stopped by signal " << int(caught) << std::endl;
    ExitProgram(128 + caught);
}

} // namespace qn
