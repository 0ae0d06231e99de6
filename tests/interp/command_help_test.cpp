// What the located lines add to a mistake: the edit distance and the names it
// offers, what each command takes and what a wrong list held.
#include "interp/command_help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/runner.h"

namespace qn {
namespace {

TEST(EditDistance, CountsInsertsDeletesReplacementsAndSwaps) {
    struct Case {
        const char* A;
        const char* B;
        int32_t Distance;
    };
    const Case cases[] = {
        {"", "", 0},         {"CAMERA", "CAMERA", 0}, {"CAMRA", "CAMERA", 1},  {"CAMERAA", "CAMERA", 1},
        {"CAMEPA", "CAMERA", 1}, {"CAMERA", "CAMREA", 1},  // a swap of neighbours is one edit
        {"ACMERA", "CAMERA", 1}, {"", "FAR", 3},         {"FAR", "", 3},          {"FOO", "FAR", 2},
        {"FOG", "FOGDT", 2}, {"ABC", "CBA", 2},          {"RNEDER", "RENDER", 1}, {"SUNPOS", "SUNLIGHTCOLOR", 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditDistance(c.A, c.B), c.Distance) << c.A << " / " << c.B;
        EXPECT_EQ(EditDistance(c.B, c.A), c.Distance) << c.B << " / " << c.A;
    }
}

TEST(SimilarNames, OffersTheNearestCommandsThatASlipExplains) {
    std::vector<std::string_view> names;
    for (const CommandEntry& entry : CommandTable()) names.push_back(entry.Name);
    struct Case {
        const char* Name;
        std::vector<std::string_view> Offered;
    };
    const Case cases[] = {
        {"CAMRA", {"CAMERA"}},
        {"RENDR", {"RENDER"}},
        {"RENDERPROT", {"RENDERPORT"}},
        {"FOG", {"FOGT"}},                           // FOGDT is 2 edits away, FOGT 1
        {"FOV_X", {"FOV_D", "FOV_H", "FOV_V"}},      // ties, in table order
        {"FAT", {"AT", "FAR"}},                      // drop the F, or change the T
        {"FOO", {}},                                 // 2 edits from FAR and FOGT: too far for 3 letters
        {"XYZZY", {}},
        {"AX", {}},                                  // too short to tell
        {";", {}},
        {"LOAD2DHEIGHTFIELD", {}},
        {"LOAD2DHEIGHTFIELD_LANDSCAP", {"LOAD2DHEIGHTFIELD_LANDSCAPE"}},
        {"SUNLIGTCOLOUR", {"SUNLIGHTCOLOR"}},        // 2 edits in a long name
    };
    for (const Case& c : cases) EXPECT_EQ(SimilarNames(c.Name, names), c.Offered) << c.Name;
    EXPECT_EQ(DidYouMean({}), "");
    EXPECT_EQ(DidYouMean({"CAMERA"}), "; did you mean CAMERA?");
    EXPECT_EQ(DidYouMean({"FOGT", "FOGDT"}), "; did you mean FOGT or FOGDT?");
    EXPECT_EQ(DidYouMean({"FOV_D", "FOV_H", "FOV_V"}), "; did you mean FOV_D, FOV_H or FOV_V?");
}

TTOKEN Number(int32_t value) {
    TTOKEN token;
    token.Kind = t_int;
    token.IntValue = value;
    token.SourceText = std::to_string(value);
    return token;
}

TTOKEN Item(TokenKind kind, const char* text, bool ident = false) {
    TTOKEN token;
    token.Kind = kind;
    token.SourceText = text;
    token.ValueText = text;
    token.LegalIdent = ident;
    return token;
}

TEST(WrongListText, SaysWhatTheCommandTakesAndWhatItGot) {
    const TTOKEN decimal = Item(t_flt, "1.5");
    struct Case {
        const char* Command;
        std::vector<TTOKEN> List;
        std::string Text;
    };
    const Case cases[] = {
        {"CAMERA", {Number(1), Number(2), Number(3)},
         "CAMERA takes 4 or 5 numbers: x, y, height, heading[, far]; got 3"},
        {"CAMERA", {Number(1), Item(t_string, "a"), Number(3)},
         "CAMERA takes 4 or 5 numbers: x, y, height, heading[, far]; got 3: a whole number, a text in quotes, a whole number"},
        {"FOGT", {}, "FOGT takes 1 number: time; got 0"},
        {"LOADCOLORMAP", {Number(5)}, "LOADCOLORMAP takes 1 file name in quotes: 'map.ppm'; got 1: a whole number"},
        {"RENDER", {decimal}, "RENDER takes nothing, 1 file name in quotes or 1 whole number: ['file' | number]; got 1: a decimal number"},
        {"WRITEPARAMS", {Item(t_symbol, "X", true), Item(t_symbol, "*")},
         "WRITEPARAMS takes 1 file name in quotes: 'params.txt'; got 2: a word, a symbol"},
        {"ASSIGN", {Number(1)}, ""},   // no fixed list
        {"NOSUCH", {Number(1)}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WrongListText(c.Command, c.List), c.Text) << c.Command;
    EXPECT_EQ(BadValueText("TEXPARAM", "whole number", decimal, "1"),
              "whole number expected, got 1.5; 1 is used (TEXPARAM takes 1 whole number: shift)");
    EXPECT_EQ(BadValueText("ASSIGN", "number", TTOKEN{}, "1"), "number expected, got nothing; 1 is used");
}

// Every command the usage table knows is one of the command table's, so that
// a renamed command cannot keep a usage that no statement reaches.
TEST(CommandTakes, KnowsOnlyCommandsOfTheTable) {
    for (std::string_view name : CommandsWithUsage()) {
        EXPECT_TRUE(IsCommandName(name)) << name;
        EXPECT_FALSE(CommandTakes(name).empty()) << name;
    }
    EXPECT_EQ(CommandTakes("AT"), "");
}

} // namespace
} // namespace qn
