// Program start-up and shut-down shared by every program: the modules start in
// a fixed order and shut down in reverse on every way out.
#pragma once

#include <initializer_list>
#include <string>

namespace qn {

struct Module {
    void (*StartUp)();      // may be null
    void (*ShutDown)();     // may be null
};

// Installs ExitProgram as the stop handler (base/stop.h), so that every stop
// ends through the shut-down path, then runs each module's start-up in order
// and remembers the list for the shut-down.
void StartModules(std::initializer_list<Module> modules);

// Runs the remembered shut-downs in reverse order, once; later calls do nothing.
void ShutDownModules();

// Ends the program through the normal shut-down path with the given status.
// Standard output is flushed and checked last: output that could not be
// written is reported on standard error and turns a status 0 into 2.
[[noreturn]] void ExitProgram(int status);

// ExitProgram for a run that reached its end with the status its program
// chose for what it reported: output that could not be written then gives
// kOutputFailedStatus whatever that status was.
[[noreturn]] void EndProgram(int status);

// The same shut-down, then an end without the exit-time handlers and static
// destructors: for a display error handler, where libraries' exit-time code
// would talk to a display connection that is dead or locked.
[[noreturn]] void ExitProgramAtOnce(int status);

constexpr int kOutputFailedStatus = 2;   // standard output could not be written
constexpr int kOutOfMemoryStatus = 6;

// Called first by StartModules: standard input, output and error that are
// closed are opened on /dev/null, so that no file the program opens later
// takes their places; a closed standard output is remembered as a failure.
void GuardStandardStreams();

// Checks that everything written to standard output has reached it; the text
// of the failure, or an empty text.
std::string StandardOutputFailure();

// Out of memory anywhere (the new-handler): one line on standard error, then
// the normal shut-down with kOutOfMemoryStatus. A reserve block is released
// first so that the shut-down itself has room.
void InstallOutOfMemoryHandler();

// The engine's and the diagnostics' module actions, for the programs' module lists.
void EngineStartUp();       // qn::startup, then qn::startmotion
void EngineShutDown();      // stops the engine's worker threads
void DiagnosticsStartUp();  // the error and warning counters to 0

} // namespace qn
