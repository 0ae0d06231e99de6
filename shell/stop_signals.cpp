// SIGINT and SIGTERM caught for the viewers: a flag the viewer polls, a second signal ends at once.
#include "shell/stop_signals.h"

#include <csignal>
#include <iostream>

#include <unistd.h>

#include "shell/program.h"

namespace qn {

namespace {

volatile std::sig_atomic_t caught = 0;
void (*volatile notify)() = nullptr;

extern "C" void OnStopSignal(int signal) {
    if (caught != 0) _exit(128 + signal);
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

int StopSignalCaught() { return caught; }

void EndIfStopped(const char* program) {
    if (caught == 0) return;
    std::cerr << program << ": stopped by signal " << int(caught) << std::endl;
    ExitProgram(128 + caught);
}

} // namespace qn
