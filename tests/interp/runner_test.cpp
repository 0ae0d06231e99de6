// The command table and its self-check, command lookup, the statement loop's recovery and the end of a run.
#include "interp/runner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "interp/commands.h"
#include "interp/interp.h"
#include "interp/params.h"
#include "script/diagnostics.h"
#include "support/capture.h"

namespace qn {
namespace {

using test::CaptureCout;

TEST(CommandTableTest, HoldsTheCommandsInSortedOrder) {
    const std::vector<std::string> names = {
        "?", "@", "ABOVELIGHTCOLOR", "ASSIGN", "AT", "CAMERA", "CLEARPATH", "FAR", "FLY", "FOGCOLOR", "FOGDT", "FOGT",
        "FOV_D", "FOV_H", "FOV_V", "FRAMEDIGITS", "HORIZON", "IN", "INTERLACING", "KEYFRAME", "LOAD2DHEIGHTFIELD_LANDSCAPE",
        "LOADCOLORMAP", "LOADPATH", "OUT", "PATHSPEED", "RENDER", "RENDERPORT", "REVERSELIGHTCOLOR", "SETSEED", "SUNLIGHTCOLOR", "SUNPOS",
        "TEST", "TEXPARAM", "WRITEPARAMS", "WRITETERRAGENRAW"};
    auto table = CommandTable();
    ASSERT_EQ(table.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(table[i].Name, names[i]);
        EXPECT_NE(table[i].Handler, nullptr);
    }
    EXPECT_EQ(table[0].Handler, &RunProcNone);
    EXPECT_EQ(table[1].Handler, &RunProcAt);
    EXPECT_EQ(table[4].Handler, &RunProcAt);
    EXPECT_EQ(table[16].Handler, &RunProcHorizon);
    EXPECT_EQ(table[25].Handler, &RunProcRender);
    EXPECT_EQ(table[33].Handler, &RunProcWriteParams);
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

} // namespace
} // namespace qn
