// ddviewer's log file "log.txt": opened for appending at start-up, one closing
// line per run at shut-down. Trace texts passed to Log are accepted and dropped.
#pragma once

#include <string>
#include <string_view>

namespace qn {

// The program's path as started (argv[0]); set before the modules start.
// Without it, the running executable's path is used.
void SetProgramPath(std::string path);
const std::string& ProgramPath();

void Log(std::string_view text);     // accepts the text and records nothing

void LogStartUp();                   // opens "log.txt" for appending, creating it when missing
void LogShutDown();                  // writes "<program path> normally terminated." and closes it

// The run-time I/O error (base/io_error.h) for a failed "create" or "write"
// of a file, the reason taken from errno.
[[noreturn]] void StopOnFileError(const std::string& fileName, const char* action);

} // namespace qn
