// Program start-up and shut-down shared by every program: the modules start in
// a fixed order and shut down in reverse on every way out.
#pragma once

#include <initializer_list>
#include <iosfwd>

namespace qn {

struct Module {
    void (*StartUp)();      // may be null
    void (*ShutDown)();     // may be null
};

// Runs each module's start-up in order and remembers the list for the shut-down.
void StartModules(std::initializer_list<Module> modules);

// Runs the remembered shut-downs in reverse order, once; later calls do nothing.
void ShutDownModules();

// Ends the program through the normal shut-down path with the given status.
[[noreturn]] void ExitProgram(int status);

// The banner module: an empty line and two banner lines at start-up; the same
// again at shut-down, followed by a wait for one line of standard input when
// waiting is on (the viewers; the headless runner turns it off).
void BannerStartUp();
void BannerShutDown();
void SetBannerWaitsForInput(bool wait);

// Sets the engine's thread count: all hardware threads, or the QN_THREADS
// environment variable's count, or that of the last "--threads N" (or
// "--threads=N") argument. Takes every --threads option out of argv, so that the
// program's own parsing sees only the rest. A bad value (not a whole number
// from 1 to kMaxWorkers, or a missing one) is named in one line on `errors`,
// and all hardware threads are used instead. The first form reads QN_THREADS
// and writes to standard error.
void ChooseThreadCount(int& argc, char** argv, const char* program);
void ChooseThreadCount(int& argc, char** argv, const char* program, const char* environment, std::ostream& errors);

// The engine's and the diagnostics' module actions, for the programs' module lists.
void EngineStartUp();       // qn::startup, then qn::startmotion
void EngineShutDown();      // stops the engine's worker threads
void DiagnosticsStartUp();  // counters to 0; fatal errors and the interpreter's stops end through ExitProgram

} // namespace qn
