// SIGINT and SIGTERM in the viewers: caught, so that the viewer ends through its
// normal shut-down (the closing banner, ddviewer's log line) instead of dying
// on the spot. Before the window exists the viewer ends at its next point of
// waiting or going on; in the window a stop is taken as a close of the window.
// A second signal ends the program at once with 128 + the signal.
#pragma once

namespace qn {

// Catches SIGINT and SIGTERM without restarting interrupted calls, so that a
// wait for console input returns at once. onSignal, when given, is called from
// the handler after the signal is recorded and must be async-signal-safe.
void InstallStopSignals(void (*onSignal)() = nullptr);

// The signal caught first, or 0.
int StopSignalCaught();

// Once a signal was caught: "<program>: stopped by signal N" on standard error,
// then the shut-down with status 128 + N. Otherwise returns.
void EndIfStopped(const char* program);

} // namespace qn
