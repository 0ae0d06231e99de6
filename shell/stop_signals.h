// SIGINT and SIGTERM in the viewers: caught, so that the viewer ends through its
// normal shut-down (the closing banner, ddviewer's log line) instead of dying
// on the spot. Before the window exists the viewer ends at its next point of
// waiting or going on; in the window a stop is taken as a close of the window.
// A second signal ends the program at once with 128 + the signal.
// quarlen's stop signals (InstallEndingSignals) end it at once.
#pragma once

namespace qn {

// Catches SIGINT and SIGTERM without restarting interrupted calls, so that a
// wait for console input returns at once. onSignal, when given, is called from
// the handler after the signal is recorded and must be async-signal-safe.
void InstallStopSignals(void (*onSignal)() = nullptr);

// quarlen: SIGINT, SIGTERM and SIGHUP end the program at once: the temporary
// files of writes under way are removed (their targets keep the earlier
// files), "<program>: stopped by signal N" goes to standard error, and the
// status is 128 + N. Standard output not yet flushed is lost.
void InstallEndingSignals(const char* program);

// The signal caught first, or 0.
int StopSignalCaught();

// Once a signal was caught: "<program>: stopped by signal N" on standard error,
// then the shut-down with status 128 + N. Otherwise returns.
void EndIfStopped(const char* program);

} // namespace qn
