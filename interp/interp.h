// The script interpreter's entry points for the programs.
#pragma once

#include <istream>

namespace qn {

void StartInterpreter();        // module start-up: empty tokenizer and parameter store, CheckCommandTable
void ResetInterpreter();        // clears the templates and RenderNumber, then the engine's init
void RunScriptFile(std::istream& file);  // every statement of the file, then the statistics
void RunConsole();              // prompt line, statements from std::cin up to "#eof", then the statistics
void EndOfCommands();           // ddviewer's closing step: engine uninit, "end of commands.", statistics

} // namespace qn
