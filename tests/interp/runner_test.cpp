// The command table and its self-check, command lookup, the statement loop's recovery and the end of a run.
#include "interp/runner.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "interp/commands.h"
#include "interp/interp.h"
#include "interp/params.h"
#include "base/stop.h"
#include "engine/engine.h"
#include "script/diagnostics.h"
#include "files_support.h"
#include "support/capture.h"

namespace qn {
namespace {

using test::CaptureTrace;

// Every name of the table runs the handler it should, told by what the handler
// says first: its trace line, or the message only it gives. A name without a
// case here fails, so a new command brings its case along.
class CommandTableBehaviour : public test::ScratchDirTest {};

// Each name runs alone as "NAME;" with no arguments, so a handler that checks its arguments first
// shows its error, and the rest show their trace line.
TEST_F(CommandTableBehaviour, EveryNameRunsItsHandler) {
    // Builds the line a handler prints when it is entered.
    const auto traced = [](const std::string& handler) { return "interpreter debug: " + handler + " was called\n"; };
    const std::map<std::string, std::string> says = {
        {"?", "Error [No. 1]  :Separator expected.\n"},   // RunProcNone: the name stays current
        {"@", "Error [No. 1]  :String expected\n"},       // RunProcAt, as AT
        {"AT", "Error [No. 1]  :String expected\n"},
        {"IN", "Error [No. 1]  :use \"in@ 'string'\" or \"in at 'string'\"\n"},
        {"OUT", "Error [No. 1]  :use \"out@ 'string'\" or \"out at 'string'\"\n"},
        {"ABOVELIGHTCOLOR", traced("RunProcAboveLightColor")},
        {"ASSIGN", traced("RunProcAssign")},
        {"CAMERA", traced("RunProcCamera")},
        {"CLEARPATH", traced("RunProcClearPath")},
        {"CLOUDS", traced("RunProcClouds")},
        {"LOADGROUNDCOLORS", traced("RunProcLoadGroundColors")},
        {"LOADHEIGHTMAP", traced("RunProcLoadHeightMap")},
        {"LOADMAP", traced("RunProcLoadMap")},
        {"WRITEGROUNDCOLORS", traced("RunProcWriteGroundColors")},
        {"WRITEHEIGHTMAP", traced("RunProcWriteHeightMap")},
        {"FLY", traced("RunProcFly")},
        {"FRAMEDIGITS", traced("RunProcFrameDigits")},
        {"FRAMERATE", traced("RunProcFrameRate")},
        {"SUPERSAMPLE", traced("RunProcSupersample")},
        {"KEYFRAME", traced("RunProcKeyframe")},
        {"LOADPATH", traced("RunProcLoadPath")},
        {"PATHSPEED", traced("RunProcPathSpeed")},
        {"FAR", traced("RunProcFAR")},
        {"FOGCOLOR", traced("RunProcFogColor")},
        {"FOGDT", traced("RunProcFogdt")},
        {"FOGT", traced("RunProcFogt")},
        {"FOV_D", traced("RunProcFOV_D")},
        {"FOV_H", traced("RunProcFOV_H")},
        {"FOV_V", traced("RunProcFOV_V")},
        {"HORIZON", traced("RunProcHorizon")},
        {"INTERLACING", traced("RunProcInterlacing")},
        {"LOAD2DHEIGHTFIELD_LANDSCAPE", traced("RunProcLOAD2DHEIGHTFIELD_LANDSCAPE")},
        {"LOADCOLORMAP", traced("RunProcLoadColorMap")},
        {"RENDER", traced("RunProcRender")},
        {"RENDERPORT", traced("RunProcRenderPort")},
        {"REVERSELIGHTCOLOR", traced("RunProcReverseLightColor")},
        {"SETSEED", traced("RunProcSetSeed")},
        {"SUNLIGHTCOLOR", traced("RunProcSunLightColor")},
        {"SUNPOS", traced("RunProcSunPos")},
        {"TEST", traced("RunProcTest")},
        {"TEXPARAM", traced("RunProcTEXPARAM")},
        {"WRITEPARAMS", traced("RunProcWritePara,s")},   // the trace line's own spelling
        {"WRITETERRAGENRAW", traced("RunProcWriteTerragenRaw")},
    };
    for (const CommandEntry& entry : CommandTable()) {
        const std::string name(entry.Name);
        SCOPED_TRACE(name);
        const auto it = says.find(name);
        ASSERT_NE(it, says.end()) << "no case for " << name << ": add what its handler says first to this test";
        const std::string output = test::RunScript(name + ";");
        // The first line naming a handler (a trace line or an error report).
        std::istringstream lines(output);
        std::string line, first;
        // Other output lines are skipped; if no line matches, first stays empty and the comparison
        // fails with the whole output shown.
        while (std::getline(lines, line))
            if (line.rfind("interpreter debug: ", 0) == 0 || line.rfind("Error [", 0) == 0) {
                first = line + "\n";
                break;
            }
        EXPECT_EQ(first, it->second) << output;
    }
    // The map's keys are unique and each table name was found in it, so equal sizes leave no key
    // without an entry.
    EXPECT_EQ(says.size(), CommandTable().size()) << "a case for a name the table does not hold";
}

// CommandTableFault gives an empty string for a sound table, otherwise a message naming the first
// fault met. The faults are two equal names, a name followed by a smaller one (the earlier is
// named), or a lower-case letter. Bytes compare as unsigned and are left as they are above 127, so
// 0xC3 before 0xC4 passes.
TEST(CommandTableTest, SelfCheckNamesTheFault) {
    struct Case {
        std::vector<CommandEntry> table;
        std::string fault;
    };
    const Case cases[] = {
        {{{"A", RunProcNone}, {"B", RunProcNone}}, ""},
        {{{"A", RunProcNone}, {"A", RunProcNone}}, "Identical commands found \"A\",exiting!"},
        {{{"B", RunProcNone}, {"A", RunProcNone}}, "Commands are not sorted ,look at\"B\" !"},
        {{{"AB", RunProcNone}, {"A", RunProcNone}}, "Commands are not sorted ,look at\"AB\" !"},  // a prefix is smaller
        {{{"A", RunProcNone}, {"b", RunProcNone}}, "internal interpteter error: commands should all be uppercase"},
        {{{"\xC3", RunProcNone}, {"\xC4", RunProcNone}}, ""},  // bytes above 127 compare unsigned, stay as they are
        {{{"", RunProcNone}}, "Commands are not sorted ,look at\"" + std::string(1, '\0') + "\" !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(CommandTableFault(c.table), c.fault);
    }
}

// EXPECT_EXIT runs the check in a child process. A duplicated entry must end that process with
// status 255, and the empty pattern accepts any standard error text.
TEST(CommandTableDeathTest, FaultyTableStopsWith255) {
    static const CommandEntry duplicated[] = {{"?", RunProcNone}, {"?", RunProcNone}};
    EXPECT_EXIT(CheckCommandTable(duplicated), ::testing::ExitedWithCode(255), "");
}

TEST(CommandTableTest, SoundTablePassesQuietly) {
    // The program's own table passes without printing anything.
    EXPECT_EQ(CaptureTrace([] { CheckCommandTable(); }), "");
}

// Each name must map back to its own position in the table without raising the error count.
TEST(FindCommandTest, FindsEveryEntryByBinarySearch) {
    ResetDiagnostics();
    auto table = CommandTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(std::string(table[i].Name));
        EXPECT_EQ(FindCommand(table[i].Name), static_cast<int32_t>(i));
    }
    EXPECT_EQ(ErrorCount(), 0);
}

// Unknown names give index 0, the first entry ('?' sorts before '@' and the letters), after one
// "not found" report. These include a prefix (REN), an extension (RENDERX), lower case and
// punctuation.
TEST(FindCommandTest, UnknownNamesReportAndGiveZero) {
    const char* names[] = {"", "FOO", ";", "A", "REN", "RENDERX", "render", "ZZZ", "\xFF", "!", "FOGTT", "OUTX"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ResetDiagnostics();
        int32_t index = -1;
        std::string output = CaptureTrace([&] { index = FindCommand(name); });
        EXPECT_EQ(index, 0);
        EXPECT_EQ(output, std::string("Error [No. 1]  :Command ") + name + " is not found\n");
    }
}

// The statement loop's recovery, on whole scripts.
struct ScriptCase {
    const char* script;
    const char* output;
};

// An unknown name reports "not found", and then the statement goes on as entry 0 would, wanting a
// separator next. In ";" it finds one at once, but in "FOO 1,2;" it meets 1, reports "Separator
// expected." and skips to ';'. A statement cut off by the end, like AT 'x', costs one error and
// one warning. An unclosed quote gives "illegal char" with no skip.
TEST(RunScriptFileTest, StatementLoopRecovers) {
    // The statistics line adds "it probably was incorrectly executed." once any error was counted.
    const ScriptCase cases[] = {
        {"", "Statistics:\nno errors,no warnings\n"},
        {"// only a comment\n\n", "Statistics:\nno errors,no warnings\n"},
        {";", "Error [No. 1]  :Command ; is not found\n"
              "Statistics:\n1 errors,no warnings,it probably was incorrectly executed.\n"},
        {"?;", "Error [No. 1]  :Separator expected.\nWarning [No. 1]  :Skipping to separator(';')\n"
               "Statistics:\n1 errors,1 warnings,it probably was incorrectly executed.\n"},
        {"5 1 2; ?", "Error [No. 1]  :Command expected.\nWarning [No. 1]  :Skipping to separator(';')\n"
                     "Error [No. 2]  :Separator expected.\nWarning [No. 2]  :Skipping to separator(';')\n"
                     "Statistics:\n2 errors,2 warnings,it probably was incorrectly executed.\n"},
        {"FOO 1,2; AT 'x'", "Error [No. 1]  :Command FOO is not found\n"
                            "Error [No. 2]  :Separator expected.\nWarning [No. 1]  :Skipping to separator(';')\n"
                            "Error [No. 3]  :Separator expected.\nWarning [No. 2]  :Skipping to separator(';')\n"
                            "Statistics:\n3 errors,2 warnings,it probably was incorrectly executed.\n"},
        {"'x'; \"", "Error [No. 1]  :Command expected.\nWarning [No. 1]  :Skipping to separator(';')\n"
                    "Error [No. 2]  :illegal char\n"
                    "Statistics:\n2 errors,1 warnings,it probably was incorrectly executed.\n"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.script);
        ResetDiagnostics();
        std::istringstream file(c.script);
        EXPECT_EQ(CaptureTrace([&] { RunScriptFile(file); }), c.output);
    }
}

// The error count is reset only once, so a total of 1 shows the second run added none. The first
// run's unfinished AT 'a' did not carry over, and the second run's @ 'b' took effect.
TEST(RunScriptFileTest, EveryRunStartsAfreshOnItsOwnInput) {
    ResetDiagnostics();
    std::istringstream first("AT 'a'");   // ends inside a statement
    std::istringstream second("@ 'b';");
    CaptureTrace([&] {
        RunScriptFile(first);
        RunScriptFile(second);
    });
    EXPECT_EQ(AtTemplate(), "b");
    EXPECT_EQ(ErrorCount(), 1);
}

TEST(ResetInterpreterTest, ClearsTemplatesAndRenderNumber) {
    std::istringstream file("AT 'a'; IN AT 'b'; OUT AT 'c';");
    CaptureTrace([&] { RunScriptFile(file); });
    // RenderNumber returns a reference, so the number can be set directly.
    RenderNumber() = 5;
    CaptureTrace([] { ResetInterpreter(); });
    EXPECT_EQ(AtTemplate(), "");
    EXPECT_EQ(InTemplate(), "");
    EXPECT_EQ(OutTemplate(), "");
    EXPECT_EQ(RenderNumber(), 0);
}

TEST(EndOfCommandsTest, ShutsTheEngineDownAndPrintsTheStatistics) {
    ResetDiagnostics();
    std::string output = CaptureTrace([] { EndOfCommands(); });
    // The first line printed must be the engine's shutdown trace, before the end message and the
    // statistics.
    EXPECT_EQ(output.substr(0, output.find('\n') + 1), "qn.uninit called\n");
    EXPECT_NE(output.find("end of commands.\nStatistics:\nno errors,no warnings\n"), std::string::npos);
}

// Standard input and standard error swapped for strings while it lives.
class ConsoleStreams {
public:
    // Members are initialised in declaration order, so input_ and errors_ exist before their
    // buffers are swapped in, and the old buffers are kept for the destructor.
    explicit ConsoleStreams(const std::string& input)
        : input_(input), savedIn_(std::cin.rdbuf(input_.rdbuf())), savedErr_(std::cerr.rdbuf(errors_.rdbuf())) {}
    ~ConsoleStreams() {
        std::cin.rdbuf(savedIn_);
        std::cerr.rdbuf(savedErr_);
        // Reading the string to its end leaves cin's end-of-file state set; clearing it lets later
        // reads from the restored stream work.
        std::cin.clear();
    }
    ConsoleStreams(const ConsoleStreams&) = delete;
    ConsoleStreams& operator=(const ConsoleStreams&) = delete;

    std::string errors() const { return errors_.str(); }

private:
    // These must stay declared before savedIn_ and savedErr_, whose initialisers use their
    // buffers.
    std::istringstream input_;
    std::ostringstream errors_;
    std::streambuf* savedIn_;
    std::streambuf* savedErr_;
};

// Installed as the program's stop handler during each case. If a stop escaped the console run,
// std::_Exit would end the test process at once with 100 plus the status instead of returning.
[[noreturn]] void OuterStop(int status) { std::_Exit(100 + status); }

// A stop inside a viewer's console run ends that run only: the statements
// before it have acted, the rest of its line is dropped, the next run reads
// on, and the program's own stop handler is back in place.
TEST(RunViewerConsoleTest, AStopEndsOnlyTheRun) {
    struct Case {
        const char* name;
        const char* failing;   // a statement that stops the program
        int status;
        const char* located;   // the error on standard error, at the failing statement
    };
    const Case cases[] = {
        {"run-time I/O error", "LOADCOLORMAP 'no/such/map.ppm';", 2, "cannot open \"no/such/map.ppm\""},
        {"fatal script error", "LOAD2DHEIGHTFIELD_LANDSCAPE 0, 0, 1, 1, 1, 1, 1, 0, 0, FLOAT7, 0, 1, 'h.raw';", 1,
         "Supported datatypes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetDiagnostics();
        CaptureTrace([] { ResetInterpreter(); });
        const StopHandler before = SetStopHandler(OuterStop);
        ConsoleStreams streams(std::string("FAR 50;\n") + c.failing + " FAR 60;\nFAR 70;\n  NOSUCH;\n#eof\n");
        int first = -1, second = -1;
        const std::string output = CaptureTrace([&] {
            // A run ended by a stop returns the stop's status; a run ended by #eof returns 0.
            first = RunViewerConsole();
            EXPECT_EQ(state().Camera.Far, 50.0f) << "the statement before the stop acts, the rest of its line not";
            second = RunViewerConsole();
        });
        // SetStopHandler returns the handler it replaces, so putting before back must hand over
        // OuterStop if the console run restored it.
        EXPECT_EQ(SetStopHandler(before), OuterStop) << "the program's stop handler is not back";
        EXPECT_EQ(first, c.status);
        EXPECT_EQ(second, 0);
        EXPECT_EQ(state().Camera.Far, 70.0f) << "the next run did not read on";
        EXPECT_EQ(FatalDepth(), 0);
        // Console lines count on over the runs, as standard input is one stream:
        // the failing statement is on the second line of this case's input.
        const std::string errors = streams.errors();
        std::smatch at;
        // The failing line's number is taken from the first error rather than fixed, since it
        // depends on console lines read before this case.
        ASSERT_TRUE(std::regex_search(errors, at, std::regex(R"(<stdin>:(\d+):1: error: )"))) << errors;
        const int line = std::stoi(at[1]);
        const std::string place = "<stdin>:" + std::to_string(line) + ":1: ";
        EXPECT_NE(errors.find(place + "error: " + c.located), std::string::npos) << errors;
        EXPECT_NE(errors.find(place + "note: the console run ends here (it would have ended the program with status " +
                              std::to_string(c.status) + "); the view goes on"),
                  std::string::npos)
            << errors;
        // The error after the stop is an ordinary one, on the next run's second line.
        EXPECT_NE(errors.find("<stdin>:" + std::to_string(line + 2) + ":3: error: Command NOSUCH is not found"),
                  std::string::npos)
            << errors;
        // Each run closes with one statistics block and shows the prompt once.
        size_t prompts = 0, statistics = 0;
        // Each search restarts one byte after the last hit, so every occurrence is counted.
        for (size_t at = output.find("Enter \"#eof\" to close input"); at != std::string::npos;
             at = output.find("Enter \"#eof\" to close input", at + 1))
            ++prompts;
        for (size_t at = output.find("Statistics:"); at != std::string::npos; at = output.find("Statistics:", at + 1))
            ++statistics;
        EXPECT_EQ(prompts, 2u) << output;
        EXPECT_EQ(statistics, 2u) << output;
    }
}

} // namespace
} // namespace qn
