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

// A run-time I/O error on a file: prints one line naming the file and the
// reason, then ends the program through its shut-down path with `status`.
constexpr int kIoErrorOpen = 2;      // a file could not be opened or created
constexpr int kIoErrorWrite = 101;   // a write or close failed
[[noreturn]] void StopOnFileError(const std::string& fileName, const char* action, int status);

} // namespace qn
