// The command table and its self-check, command lookup, the statement loop's recovery and the end of a run.
#include "interp/runner.h"

#include <gtest/gtest.h>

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
#include "support/capture.h"

namespace qn {
namespace {

using test::CaptureCout;

TEST(CommandTableTest, HoldsTheCommandsInSortedOrder) {
    const std::vector<std::string> names = {
        "?", "@", "ABOVELIGHTCOLOR", "ASSIGN", "AT", "CAMERA", "CLEARPATH", "CLOUDS", "FAR", "FLY", "FOGCOLOR", "FOGDT",
        "FOGT", "FOV_D", "FOV_H", "FOV_V", "FRAMEDIGITS", "FRAMERATE", "HORIZON", "IN", "INTERLACING", "KEYFRAME",
        "LOAD2DHEIGHTFIELD_LANDSCAPE", "LOADCOLORMAP", "LOADGROUNDCOLORS", "LOADHEIGHTMAP", "LOADMAP", "LOADPATH", "OUT",
        "PATHSPEED", "RENDER", "RENDERPORT", "REVERSELIGHTCOLOR", "SETSEED", "SUNLIGHTCOLOR", "SUNPOS", "SUPERSAMPLE", "TEST", "TEXPARAM",
        "WRITEGROUNDCOLORS", "WRITEHEIGHTMAP", "WRITEPARAMS", "WRITETERRAGENRAW"};
    auto table = CommandTable();
    ASSERT_EQ(table.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(table[i].Name, names[i]);
        EXPECT_NE(table[i].Handler, nullptr);
    }
    // By name, so that a command added in between moves no expectation.
    const auto handler = [&table](std::string_view name) {
        for (const CommandEntry& entry : table)
            if (entry.Name == name) return entry.Handler;
        return static_cast<decltype(table[0].Handler)>(nullptr);
    };
    EXPECT_EQ(table[0].Handler, &RunProcNone);
    EXPECT_EQ(handler("@"), &RunProcAt);
    EXPECT_EQ(handler("AT"), &RunProcAt);
    EXPECT_EQ(handler("CLOUDS"), &RunProcClouds);
    EXPECT_EQ(handler("HORIZON"), &RunProcHorizon);
    EXPECT_EQ(handler("RENDER"), &RunProcRender);
    EXPECT_EQ(handler("WRITEPARAMS"), &RunProcWriteParams);
    EXPECT_EQ(CommandTableFault(table), "");
}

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

TEST(CommandTableDeathTest, FaultyTableStopsWith255) {
    static const CommandEntry duplicated[] = {{"?", RunProcNone}, {"?", RunProcNone}};
    EXPECT_EXIT(CheckCommandTable(duplicated), ::testing::ExitedWithCode(255), "");
}

TEST(CommandTableTest, SoundTablePassesQuietly) {
    EXPECT_EQ(CaptureCout([] { CheckCommandTable(); }), "");
}

TEST(FindCommandTest, FindsEveryEntryByBinarySearch) {
    ResetDiagnostics();
    auto table = CommandTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(std::string(table[i].Name));
        EXPECT_EQ(FindCommand(table[i].Name), static_cast<int32_t>(i));
    }
    EXPECT_EQ(ErrorCount(), 0);
}

TEST(FindCommandTest, UnknownNamesReportAndGiveZero) {
    const char* names[] = {"", "FOO", ";", "A", "REN", "RENDERX", "render", "ZZZ", "\xFF", "!", "FOGTT", "OUTX"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ResetDiagnostics();
        int32_t index = -1;
        std::string output = CaptureCout([&] { index = FindCommand(name); });
        EXPECT_EQ(index, 0);
        EXPECT_EQ(output, std::string("Error [No. 1]  :Command ") + name + " is not found\n");
    }
}

// The statement loop's recovery, on whole scripts.
struct ScriptCase {
    const char* script;
    const char* output;
};

TEST(RunScriptFileTest, StatementLoopRecovers) {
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
        EXPECT_EQ(CaptureCout([&] { RunScriptFile(file); }), c.output);
    }
}

TEST(RunScriptFileTest, EveryRunStartsAfreshOnItsOwnInput) {
    ResetDiagnostics();
    std::istringstream first("AT 'a'");   // ends inside a statement
    std::istringstream second("@ 'b';");
    CaptureCout([&] {
        RunScriptFile(first);
        RunScriptFile(second);
    });
    EXPECT_EQ(AtTemplate(), "b");
    EXPECT_EQ(ErrorCount(), 1);
}

TEST(ResetInterpreterTest, ClearsTemplatesAndRenderNumber) {
    std::istringstream file("AT 'a'; IN AT 'b'; OUT AT 'c';");
    CaptureCout([&] { RunScriptFile(file); });
    RenderNumber() = 5;
    CaptureCout([] { ResetInterpreter(); });
    EXPECT_EQ(AtTemplate(), "");
    EXPECT_EQ(InTemplate(), "");
    EXPECT_EQ(OutTemplate(), "");
    EXPECT_EQ(RenderNumber(), 0);
}

TEST(EndOfCommandsTest, ShutsTheEngineDownAndPrintsTheStatistics) {
    ResetDiagnostics();
    std::string output = CaptureCout([] { EndOfCommands(); });
    EXPECT_EQ(output.substr(0, output.find('\n') + 1), "qn.uninit called\n");
    EXPECT_NE(output.find("end of commands.\nStatistics:\nno errors,no warnings\n"), std::string::npos);
}

// Standard input and standard error swapped for strings while it lives.
class ConsoleStreams {
public:
    explicit ConsoleStreams(const std::string& input)
        : input_(input), savedIn_(std::cin.rdbuf(input_.rdbuf())), savedErr_(std::cerr.rdbuf(errors_.rdbuf())) {}
    ~ConsoleStreams() {
        std::cin.rdbuf(savedIn_);
        std::cerr.rdbuf(savedErr_);
        std::cin.clear();
    }
    ConsoleStreams(const ConsoleStreams&) = delete;
    ConsoleStreams& operator=(const ConsoleStreams&) = delete;

    std::string errors() const { return errors_.str(); }

private:
    std::istringstream input_;
    std::ostringstream errors_;
    std::streambuf* savedIn_;
    std::streambuf* savedErr_;
};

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
        CaptureCout([] { ResetInterpreter(); });
        const StopHandler before = SetStopHandler(OuterStop);
        ConsoleStreams streams(std::string("FAR 50;\n") + c.failing + " FAR 60;\nFAR 70;\n  NOSUCH;\n#eof\n");
        int first = -1, second = -1;
        const std::string output = CaptureCout([&] {
            first = RunViewerConsole();
            EXPECT_EQ(state().Camera.Far, 50.0f) << "the statement before the stop acts, the rest of its line not";
            second = RunViewerConsole();
        });
        EXPECT_EQ(SetStopHandler(before), OuterStop) << "the program's stop handler is not back";
        EXPECT_EQ(first, c.status);
        EXPECT_EQ(second, 0);
        EXPECT_EQ(state().Camera.Far, 70.0f) << "the next run did not read on";
        EXPECT_EQ(FatalDepth(), 0);
        // Console lines count on over the runs, as standard input is one stream:
        // the failing statement is on the second line of this case's input.
        const std::string errors = streams.errors();
        std::smatch at;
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
