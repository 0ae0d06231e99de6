// The statement loop, the command table and the interpreter's entry points.
#include "interp/runner.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/stop.h"
#include "base/trace.h"
#include "engine/engine.h"
#include "interp/command_help.h"
#include "interp/commands.h"
#include "interp/file_io.h"
#include "interp/film.h"
#include "interp/interp.h"
#include "interp/loaded_files.h"
#include "interp/params.h"
#include "script/diagnostics.h"
#include "script/tokenizer.h"

namespace qn {

namespace {

// Sorted by unsigned byte order, as FindCommand's binary search needs.
constexpr std::array<CommandEntry, 43> kCommandTable{{
    {"?", RunProcNone},
    {"@", RunProcAt},
    {"ABOVELIGHTCOLOR", RunProcAboveLightColor},
    {"ASSIGN", RunProcAssign},
    {"AT", RunProcAt},
    {"CAMERA", RunProcCamera},
    {"CLEARPATH", RunProcClearPath},
    {"CLOUDS", RunProcClouds},
    {"FAR", RunProcFAR},
    {"FLY", RunProcFly},
    {"FOGCOLOR", RunProcFogColor},
    {"FOGDT", RunProcFogdt},
    {"FOGT", RunProcFogt},
    {"FOV_D", RunProcFOV_D},
    {"FOV_H", RunProcFOV_H},
    {"FOV_V", RunProcFOV_V},
    {"FRAMEDIGITS", RunProcFrameDigits},
    {"FRAMERATE", RunProcFrameRate},
    {"HORIZON", RunProcHorizon},
    {"IN", RunProcIn},
    {"INTERLACING", RunProcInterlacing},
    {"KEYFRAME", RunProcKeyframe},
    {"LOAD2DHEIGHTFIELD_LANDSCAPE", RunProcLOAD2DHEIGHTFIELD_LANDSCAPE},
    {"LOADCOLORMAP", RunProcLoadColorMap},
    {"LOADGROUNDCOLORS", RunProcLoadGroundColors},
    {"LOADHEIGHTMAP", RunProcLoadHeightMap},
    {"LOADMAP", RunProcLoadMap},
    {"LOADPATH", RunProcLoadPath},
    {"OUT", RunProcOut},
    {"PATHSPEED", RunProcPathSpeed},
    {"RENDER", RunProcRender},
    {"RENDERPORT", RunProcRenderPort},
    {"REVERSELIGHTCOLOR", RunProcReverseLightColor},
    {"SETSEED", RunProcSetSeed},
    {"SUNLIGHTCOLOR", RunProcSunLightColor},
    {"SUNPOS", RunProcSunPos},
    {"SUPERSAMPLE", RunProcSupersample},
    {"TEST", RunProcTest},
    {"TEXPARAM", RunProcTEXPARAM},
    {"WRITEGROUNDCOLORS", RunProcWriteGroundColors},
    {"WRITEHEIGHTMAP", RunProcWriteHeightMap},
    {"WRITEPARAMS", RunProcWriteParams},
    {"WRITETERRAGENRAW", RunProcWriteTerragenRaw},
}};

const TTOKEN kSeparatorToken{t_symbol, ";", ";", false, 0, 0.0};

// Reports made by a handler belong to its statement; the dispatcher's own and
// the parameter reader's belong to the token they are about.
bool inHandler = false;
SourcePosition statementPosition;
std::string_view statementCommand;  // the table's name of the command whose handler runs
int32_t consoleLines = 0;       // lines of standard input earlier console runs have read

SourcePosition ReportPosition() { return inHandler ? statementPosition : PositionOf(Tok()); }

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// What a mistake leaves of its statement is skipped: a consequence of the
// mistake, folded into its located line.
void SkipStatement() {
    ReportFollowUpWarning("Skipping to separator(';')", DefaultReportPosition());
    SkipTo(kSeparatorToken);
}

void ScriptReadFailed(const std::string& name, const std::string& reason) {
    EndWithIoError("cannot read", name, reason);
}

// std::cin reads through the C library's stdin, which reports a failed read
// as an end of input; its error flag tells the two apart.
int StandardInputError() {
    const int error = errno;
    if (!std::ferror(stdin)) return 0;
    return error != 0 ? error : EIO;
}

// A console run ends at the end of standard input (Ctrl-D at a terminal), which
// both std::cin and the C library's stdin then remember: every later read would
// end at once. The console is read again and again, so its state is cleared.
void ResumeStandardInput() {
    std::cin.clear();
    std::clearerr(stdin);
}

// A Ctrl-Z that ended a console run is left unread; the next run would end on
// it at once. It and the rest of its line (already typed, so no wait) go.
void DropConsoleEndMarker() {
    if (!EndedAtCtrlZ()) return;
    std::streambuf* in = std::cin.rdbuf();
    if (in == nullptr) return;
    using Traits = std::char_traits<char>;
    try {
        for (int c = in->sbumpc(); c != Traits::eof() && c != '\n'; c = in->sbumpc())
            if (c == '\r') {
                if (in->in_avail() > 0 && in->sgetc() == '\n') in->sbumpc();
                break;
            }
    } catch (const std::exception&) {
        // the next run reports what the source says
    }
}

// Starts reading input: name is what a read error calls the source, located
// what the located lines on standard error call it. Line numbers go on from
// linesBefore; errorProbe, when given, tells a read error of the underlying input.
void BeginSource(std::istream& input, const std::string& name, std::string_view located, int32_t linesBefore,
                 int (*errorProbe)() = nullptr) {
    SetInput(input, name, errorProbe, linesBefore);
    SetReadErrorHandler(ScriptReadFailed);
    SetSourceName(located);
    SetPositionProvider(ReportPosition);
}

void EndSource(bool statistics = true) {
    SetPositionProvider(nullptr);
    if (statistics) PrintStatistics();
    SetSourceName("");
}

void RunSource(std::istream& input, const std::string& name, std::string_view located, int32_t linesBefore) {
    BeginSource(input, name, located, linesBefore);
    RunCommands();
    EndSource();
}

void BeginConsoleRun() {
    ResumeStandardInput();
    Trace(TraceKind::Info, "Enter \"#eof\" to close input\n", true);
    BeginSource(std::cin, "standard input", "<stdin>", consoleLines, StandardInputError);
}

void EndConsoleRun() {
    consoleLines = LinesRead();
    DropConsoleEndMarker();
    ResumeStandardInput();  // the viewers' waits for a line read std::cin too
}

// A stop inside a viewer's console run, on its way out of the run: the status
// the program would have ended with, and the place of the statement.
struct ConsoleRunStopped {
    int Status;
    SourcePosition At;
};

[[noreturn]] void StopConsoleRun(int status) { throw ConsoleRunStopped{status, DefaultReportPosition()}; }

// Binary search in the sorted table: the entry's index, or -1.
int32_t IndexOfCommand(std::string_view name) {
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(kCommandTable.size()) - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const int order = name.compare(kCommandTable[static_cast<std::size_t>(middle)].Name);  // unsigned bytes
        if (order == 0) return middle;
        if (order > 0) low = middle + 1;
        else high = middle - 1;
    }
    return -1;
}

} // namespace

void RunProcNone() {}

std::span<const CommandEntry> CommandTable() { return kCommandTable; }

bool IsCommandName(std::string_view name) { return IndexOfCommand(name) >= 0; }

std::string MissingSeparatorHint(const TTOKEN& token, int32_t previousLine) {
    if (token.LegalIdent && previousLine > 0 && token.Line > previousLine && IsCommandName(token.ValueText))
        return "is a ';' missing at the end of line " + std::to_string(previousLine) + "?";
    return {};
}

StatementScope::StatementScope(const TTOKEN& command, std::string_view name)
    : outer_(inHandler), outerPosition_(statementPosition), outerCommand_(statementCommand) {
    inHandler = true;
    statementPosition = PositionOf(command);
    statementCommand = name;
}

StatementScope::~StatementScope() {
    inHandler = outer_;
    statementPosition = outerPosition_;
    statementCommand = outerCommand_;
}

std::string_view RunningCommand() { return inHandler ? statementCommand : std::string_view(); }

int32_t FindCommand(std::string_view name) {
    const int32_t index = IndexOfCommand(name);
    if (index >= 0) return index;
    std::vector<std::string_view> names;
    for (const CommandEntry& entry : kCommandTable) names.push_back(entry.Name);
    const std::string message = "Command " + std::string(name) + " is not found";
    ReportError(message, DefaultReportPosition(), {}, message + DidYouMean(SimilarNames(name, names)));
    BreakStatement();  // what follows in the statement is not read as the command meant
    return 0;
}

std::string CommandTableFault(std::span<const CommandEntry> table) {
    std::string previous(1, '\0');
    for (const CommandEntry& entry : table) {
        if (entry.Name == previous) return "Identical commands found \"" + std::string(entry.Name) + "\",exiting!";
        if (entry.Name < previous) return "Commands are not sorted ,look at\"" + previous + "\" !";
        previous = entry.Name;
        if (entry.Name != UpperCase(entry.Name)) return "internal interpteter error: commands should all be uppercase";
    }
    return {};
}

void CheckCommandTable(std::span<const CommandEntry> table) {
    std::string fault = CommandTableFault(table);
    if (fault.empty()) return;
    TraceLine(TraceKind::Notice, fault);
    StopProgram(255);
}

void CheckCommandTable() { CheckCommandTable(kCommandTable); }

void RunCommands() {
    Init();
    BeginStatementReports();
    SkipBlanks();
    NextToken();
    while (Tok().Kind != t_end) {
        if (Tok().Kind != t_symbol) {
            ReportError("Command expected.");
            SkipStatement();
            BeginStatementReports();
            NextToken();
            continue;
        }
        const CommandEntry& entry = kCommandTable[static_cast<std::size_t>(FindCommand(Tok().ValueText))];
        {
            StatementScope statement(Tok(), entry.Name);
            entry.Handler();
        }
        if (!TokenEquals(Tok(), kSeparatorToken)) {
            ReportFollowUpError("Separator expected.", PositionOf(Tok()),
                                MissingSeparatorHint(Tok(), PreviousTokenLine()));
            SkipStatement();
        }
        BeginStatementReports();  // the next token is the next statement's
        NextToken();
    }
}

void StartInterpreter() {
    ClearParams();
    CheckCommandTable();
}

void ResetInterpreter() {
    ClearTemplates();
    ForgetLoadedFiles();
    ResetFilm();
    init();
}

void RunScriptFile(std::istream& file, const std::string& name) { RunSource(file, name, name, 0); }

void RunConsole() {
    BeginConsoleRun();
    RunCommands();
    EndSource();
    EndConsoleRun();
}

int RunViewerConsole() {
    BeginConsoleRun();
    const StopHandler outer = SetStopHandler(StopConsoleRun);
    int status = 0;
    try {
        RunCommands();
        SetStopHandler(outer);
        EndSource();
    } catch (const ConsoleRunStopped& stop) {
        SetStopHandler(outer);
        status = stop.Status;
        WriteLocatedLine("note", "the console run ends here (it would have ended the program with status " +
                                     std::to_string(status) + "); the view goes on",
                         stop.At);
        // A fatal error has closed its run with the statistics already; a
        // section it left open would make every later error fatal.
        const bool closed = FatalDepth() > 0;
        while (FatalDepth() > 0) EndFatalSection();
        EndSource(!closed);
    }
    EndConsoleRun();
    return status;
}

void EndOfCommands() {
    uninit();
    Trace(TraceKind::Info, "end of commands.\n");
    PrintStatistics();
}

} // namespace qn
