// The script interpreter's entry points for the programs.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace qn {

void StartInterpreter();        // module start-up: empty tokenizer and parameter store, CheckCommandTable
void ResetInterpreter();        // clears the templates and RenderNumber, then the engine's init
// Every statement of the file, then the statistics. A file that cannot be read
// ends the program with a run-time I/O error naming it; located lines on
// standard error call the file by the same name.
void RunScriptFile(std::istream& file, const std::string& name = "script");
void RunConsole();              // prompt line, statements from std::cin up to "#eof", then the statistics
// The viewers' console: RunConsole, but a stop inside the run (a run-time I/O
// error, a fatal script error, a render port that cannot be made) ends only
// the run, with a note at the statement's place on standard error; the
// program, its camera and its scene go on. The stop's status, or 0.
int RunViewerConsole();
void EndOfCommands();           // ddviewer's closing step: engine uninit, "end of commands.", statistics
int32_t RendersWithoutPicture();  // RENDERs that should have written a picture and did not, so far

// Only the RENDERs numbered first to last (0-based, in run order) write their
// pictures; each is byte-identical to the same picture of a full run.
void SetWrittenFrames(int32_t first, int32_t last);
// At the end of a run with a frame range: one located line on standard error,
// naming source, when the range selected no RENDER (then true: the run failed)
// or when it runs past the last RENDER (how many pictures it wrote).
bool ReportFrameRangeEnd(std::string_view source);
void NoteRenderPort();            // RENDERPORT made a new picture buffer

} // namespace qn
