// Module start-up and shut-down order, and the one way out of the program.
#include "common/program.h"

#include <cstdlib>
#include <iostream>
#include <vector>

#include "engine/engine.h"
#include "engine/workers.h"
#include "interp/interp.h"
#include "script/diagnostics.h"

namespace qn {

namespace {

// Modules whose start-up has completed, in start-up order.
std::vector<Module> startedModules;

} // namespace

void StartModules(std::initializer_list<Module> modules) {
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

void ExitProgram(int status) {
    ShutDownModules();
    std::cout.flush();
    std::exit(status);
}

void EngineStartUp() {
    startup();
    startmotion();
}

void EngineShutDown() { stopworkers(); }

void DiagnosticsStartUp() {
    ResetDiagnostics();
    SetFatalExitHandler(ExitProgram);
    SetExitHandler(ExitProgram);  // the interpreter starts later, so its stops are covered too
    setexithandler(ExitProgram);  // a port that cannot be allocated
}

} // namespace qn
