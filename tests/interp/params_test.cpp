// The parameter list grammar, the conversions and their defaults, and the file-name templates.
#include "interp/file_io.h"
#include "interp/params.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "interp/commands.h"
#include "interp/runner.h"
#include "script_text.h"
#include "support/capture.h"

namespace qn {
namespace {

using test::CaptureTrace;
using test::StartTokens;

// Each test starts with error numbering reset and with no parameters and no templates stored.
class ParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDiagnostics();
        ClearParams();
        ClearTemplates();
    }
};

// Loads the text as tokens, reads one parameter list, then lets TraceCall print the stored list,
// and returns everything printed along the way.
std::string ReadAndTrace(const std::string& text) {
    StartTokens(text);
    return CaptureTrace([] {
        ReadParams();
        TraceCall("T");
    });
}

constexpr const char* kTraceHead = "interpreter debug: T was called\nParameters:\n";

struct ListCase {
    const char* text;
    // Inserted between "reading params" and the trace head.
    const char* reports;       // what ReadParams reports after "reading params"
    const char* items;         // the trace lines of the stored items
    int32_t count;
    // Shows where reading stopped: at the ";" after a complete list, or further on after an error.
    const char* currentAfter;  // ValueText of the current token when ReadParams returns
};

TEST_F(ParamsTest, ListGrammar) {
    const char* kSepError = "Error [No. 1]  :\",\" or \";\" expected \n";
    const ListCase cases[] = {
        {";", "", "", 0, ";"},
        {"1,;", "", "int,value=1\n", 1, ";"},
        {"1,,2;", kSepError, "int,value=1\nsymbol legalident=FALSE vs=\",\"\n", 2, ""},
        {"1 2;", kSepError, "int,value=1\n", 1, ""},
        {"-0.5;", "", "flt,value=-5.000000000000000E-001\n", 1, ";"},
        {"- 5;", "", "int,value=-5\n", 1, ";"},
        {"+7;", "", "int,value=7\n", 1, ";"},
        {"+2.5;", "", "flt,value= 2.500000000000000E+000\n", 1, ";"},
        {"-abc;", "Error [No. 1]  :\"-\" sign not followed by number\n", "symbol legalident=TRUE vs=\"ABC\"\n", 1, ";"},
        {"+'x';", "Error [No. 1]  :\"+\" sign not followed by number\n", "string, value=\"x\"\n", 1, ";"},
        {"-$80000000;", "", "int,value=-2147483648\n", 1, ";"},   // negation wraps
        {"-2147483647;", "", "int,value=-2147483647\n", 1, ";"},
        // a sign directly before ";" stores the ";" and the list runs into the next statement
        {"-; FOGT 1;",
         "Error [No. 1]  :\"-\" sign not followed by number\nError [No. 2]  :\",\" or \";\" expected \n",
         "symbol legalident=FALSE vs=\";\"\n", 1, "FOGT"},
        // the tests look at ValueText alone: strings act like the symbols they hold
        {"'-' 5;", "", "int,value=-5\n", 1, ";"},
        {"1 ',' 2;", "", "int,value=1\nint,value=2\n", 2, ";"},
        {"1 ';'", "", "int,value=1\n", 1, ";"},
        {"';';", "", "", 0, ";"},
        {"bicone, 'x', @;", "",
         "symbol legalident=TRUE vs=\"BICONE\"\nstring, value=\"x\"\nsymbol legalident=FALSE vs=\"@\"\n", 3, ";"},
        // the end of the input ends the list: after a comma quietly, after an item with the message
        {"1,", "", "int,value=1\n", 1, ""},
        {"1", kSepError, "int,value=1\n", 1, ""},
        {"", "", "", 0, ""},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Reset for each case, so every first report is numbered 1 and no slot holds anything from
        // the previous case.
        SetUp();
        EXPECT_EQ(ReadAndTrace(c.text), std::string("reading params\n") + c.reports + kTraceHead + c.items + ".\n");
        EXPECT_EQ(ParamCount(), c.count);
        EXPECT_EQ(Tok().ValueText, c.currentAfter);
    }
}

TEST_F(ParamsTest, LongListKeepsTheFirst64AndReadsThroughToTheSeparator) {
    std::string text;
    // 1001 numbers, 0 to 1000, separated by commas.
    for (int i = 0; i < 1000; ++i) text += std::to_string(i) + ",";
    text += "1000; FOGT";
    std::string output = ReadAndTrace(text);
    EXPECT_EQ(ParamCount(), kParamSlots);
    // Reading skips the items past the limit up to the ";", so FOGT is not reached.
    EXPECT_EQ(Tok().ValueText, ";");
    EXPECT_EQ(Params(0).IntValue, 0);
    EXPECT_EQ(Params(63).IntValue, 63);
    // The overflow is reported once, not once for each skipped item.
    EXPECT_EQ(ErrorCount(), 1);
    EXPECT_NE(output.find("Error [No. 1]  :More than 64 parameters, the rest are ignored\n"), std::string::npos);
    EXPECT_NE(output.find("int,value=63\n.\n"), std::string::npos);
    EXPECT_EQ(output.find("int,value=64\n"), std::string::npos);
}

TEST_F(ParamsTest, SlotsKeepEarlierTokensAndStartAsEndTokens) {
    EXPECT_EQ(Params(0).Kind, t_end);
    ReadAndTrace("1, 2, 3;");
    // A shorter list overwrites only its own slots: slots 1 and 2 still hold 2 and 3 from the
    // first list.
    ReadAndTrace("9;");
    EXPECT_EQ(ParamCount(), 1);
    EXPECT_EQ(Params(0).IntValue, 9);
    EXPECT_EQ(Params(1).IntValue, 2);
    EXPECT_EQ(Params(2).IntValue, 3);
    EXPECT_EQ(Params(3).Kind, t_end);
    // An index outside the slots gives an end token instead of reading out of range.
    EXPECT_EQ(Params(-1).Kind, t_end);
    EXPECT_EQ(Params(kParamSlots).Kind, t_end);
    EXPECT_EQ(Params(1).SourceText, "2");   // a full copy, texts included
}

struct ConversionCase {
    const char* text;
    float floatValue;
    int32_t intValue;
    const char* floatReport;
    const char* intReport;
};

TEST_F(ParamsTest, Conversions) {
    // Both conversions fall back to 1 and report it, so each failing case also expects the value
    // 1.
    const char* kFloatError = "Error [No. 1]  :Floating value expected,DANGER,using default=1\n";
    const char* kIntError = "Error [No. 1]  :Integer value expected,DANGER,using default=1\n";
    const ConversionCase cases[] = {
        {"3;", 3.0f, 3, "", ""},
        {"-7;", -7.0f, -7, "", ""},
        {"2.0;", 2.0f, 1, "", kIntError},
        {"0.1;", 0.1f, 1, "", kIntError},                       // rounded to the nearest float
        {"16777217;", 16777216.0f, 16777217, "", ""},          // int to float rounds halves to even
        {"1e300;", std::numeric_limits<float>::infinity(), 1, "", kIntError},
        {"abc;", 1.0f, 1, kFloatError, kIntError},
        {"'5';", 1.0f, 1, kFloatError, kIntError},
        {",;", 1.0f, 1, kFloatError, kIntError},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.text);
        ReadAndTrace(c.text);
        // Reset before each conversion, so each report is numbered 1.
        ResetDiagnostics();
        float f = 0;
        EXPECT_EQ(CaptureTrace([&] { f = FloatParam(Params(0)); }), c.floatReport);
        EXPECT_EQ(f, c.floatValue);
        ResetDiagnostics();
        int32_t i = 0;
        EXPECT_EQ(CaptureTrace([&] { i = IntParam(Params(0)); }), c.intReport);
        EXPECT_EQ(i, c.intValue);
    }
}

TEST_F(ParamsTest, EndTokenConvertsToTheDefault) {
    // A default-constructed token counts as an end token and converts to the default 1.
    EXPECT_EQ(CaptureTrace([] { EXPECT_EQ(FloatParam(TTOKEN{}), 1.0f); }),
              "Error [No. 1]  :Floating value expected,DANGER,using default=1\n");
    // No reset between the two calls, so the second report is number 2.
    EXPECT_EQ(CaptureTrace([] { EXPECT_EQ(IntParam(TTOKEN{}), 1); }),
              "Error [No. 2]  :Integer value expected,DANGER,using default=1\n");
}

TEST_F(ParamsTest, NextParamWalksTheListThenGivesAnEmptyEndToken) {
    ReadAndTrace("1, 'two';");
    std::string output = CaptureTrace([] {
        EXPECT_EQ(NextParam().IntValue, 1);
        EXPECT_EQ(NextParam().ValueText, "two");
        // Reading past the last stored item gives an empty end token and reports once.
        TTOKEN past = NextParam();
        EXPECT_EQ(past.Kind, t_end);
        EXPECT_EQ(past.ValueText, "");
        EXPECT_EQ(past.SourceText, "");
    });
    EXPECT_EQ(output, "Error [No. 1]  :More parameters expected (or internal script error)\n");
    // Reading a new list starts the walk again from its first item.
    ReadAndTrace("5;");   // a new list starts over
    EXPECT_EQ(NextParam().IntValue, 5);
}

TEST_F(ParamsTest, IntToText) {
    EXPECT_EQ(IntToText(0), "0");
    EXPECT_EQ(IntToText(42), "42");
    EXPECT_EQ(IntToText(-5), "-5");
    EXPECT_EQ(IntToText(INT32_MAX), "2147483647");
    // INT32_MIN has no positive counterpart in 32 bits and still comes out whole.
    EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
}

// Templates that place a long name many times are cut one byte past the file
// name bound, which the file layer refuses, instead of growing for ever.
TEST_F(ParamsTest, ApplyNameTemplateStopsPastTheFileNameBound) {
    // 20000 signs make 10000 "%%" pairs, so the template alone gives 10000 literal "%" characters.
    const std::string places(20000, '%');   // "%%" pairs: literal percent signs
    std::string many;
    // 3000 places each filled with a 3000-character name would give about nine million characters.
    for (int i = 0; i < 3000; ++i) many += "%x";
    const std::string name(3000, 'n');
    struct Case {
        std::string tmpl;
        std::string name;
    };
    // The bound is hit by many places, by literal signs, by a long name alone and by a long name
    // behind a prefix.
    const Case cases[] = {{many, name}, {places, "n"}, {"", std::string(10000, 'a')}, {"prefix/", std::string(10000, 'a')}};
    for (const Case& c : cases) {
        const std::string result = ApplyNameTemplate(c.tmpl, c.name);
        EXPECT_EQ(result.size(), kMaxFileNameLength + 1);
    }
    const std::string longName(2000, 'n');
    EXPECT_EQ(ApplyNameTemplate("%x%y", longName), longName + "x" + longName + "y");  // below the bound: whole
}

TEST_F(ParamsTest, ApplyNameTemplate) {
    struct Case {
        const char* tmpl;
        const char* name;
        const char* result;
    };
    const Case cases[] = {
        {"", "terrain.raw", "terrain.raw"},
        {"maps\\", "terrain.raw", "maps\\terrain.raw"},
        {"frame%.ppm", "7", "frame7.ppm"},
        {"frame%.ppm", "12", "frame12.ppm"},
        {"a%b", "x", "axb"},
        {"%%", "n", "%n"},
        {"100%%_", "n", "100%_n"},
        {"pre%", "n", "pren"},           // a final "%" marks the end
        {"%x%y", "n", "nxny"},           // every place gets the name
        {"%", "", ""},
        {"out/", "", "out/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tmpl) + " | " + c.name);
        EXPECT_EQ(ApplyNameTemplate(c.tmpl, c.name), c.result);
    }
}

// at, in and out are the three stored templates after the command; currentAfter is the current
// token's ValueText.
struct TemplateCase {
    const char* text;
    const char* reports;
    const char* at;
    const char* in;
    const char* out;
    const char* currentAfter;
};

TEST_F(ParamsTest, TemplateCommands) {
    const TemplateCase cases[] = {
        {"AT 'c:\\scenes\\';", "", "c:\\scenes\\", "", "", ";"},
        {"@'base/';", "", "base/", "", "", ";"},
        {"AT;", "Error [No. 1]  :String expected\n", "", "", "", ""},       // steps over the ";"
        {"AT 5;", "Error [No. 1]  :String expected\n", "", "", "", ";"},
        {"IN AT 'i%.raw';", "", "", "i%.raw", "", ";"},
        {"in@'i/';", "", "", "i/", "", ";"},
        {"IN at 'x';", "", "", "x", "", ";"},
        {"IN '@' 'x';", "", "", "x", "", ";"},                          // ValueText alone decides
        {"IN;", "Error [No. 1]  :use \"in@ 'string'\" or \"in at 'string'\"\n", "", "", "", ";"},
        {"IN 'x';", "Error [No. 1]  :use \"in@ 'string'\" or \"in at 'string'\"\n", "", "", "", "x"},
        {"IN @ 7;", "Error [No. 1]  :String expected\n", "", "", "", ";"},
        {"OUT @ 'o%.ppm';", "", "", "", "o%.ppm", ";"},
        {"OUT;", "Error [No. 1]  :use \"out@ 'string'\" or \"out at 'string'\"\n", "", "", "", ";"},
    };
    for (const TemplateCase& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        StartTokens(c.text);
        std::string output = CaptureTrace([] {
            // Each command starts on its own word; the first token's text picks which command to
            // run.
            const std::string& name = Tok().ValueText;
            if (name == "IN") RunProcIn();
            else if (name == "OUT") RunProcOut();
            else RunProcAt();
        });
        EXPECT_EQ(output, c.reports);
        EXPECT_EQ(AtTemplate(), c.at);
        EXPECT_EQ(InTemplate(), c.in);
        EXPECT_EQ(OutTemplate(), c.out);
        EXPECT_EQ(Tok().ValueText, c.currentAfter);
    }
}

TEST_F(ParamsTest, FileNamesApplyTheirTemplateInsideTheAtTemplate) {
    StartTokens("AT 'scenes/'; IN AT 'maps/%.raw'; OUT AT 'frame%.ppm';");
    RunProcAt();
    // Each command leaves the current token on its ";", so NextToken moves onto the next command
    // word.
    NextToken();
    RunProcIn();
    NextToken();
    RunProcOut();
    // "maps/%.raw" gives "maps/alps.raw", and "scenes/" has no "%", so it acts as a prefix in
    // front of that.
    EXPECT_EQ(InFileName("alps"), "scenes/maps/alps.raw");
    EXPECT_EQ(OutFileName("7"), "scenes/frame7.ppm");
    ClearTemplates();
    // With no templates the name passes through unchanged.
    EXPECT_EQ(InFileName("alps"), "alps");
    EXPECT_EQ(OutFileName("7"), "7");
}

TEST_F(ParamsTest, ClearTemplatesResetsRenderNumber) {
    // RenderNumber returns a reference, so the test can set it directly.
    RenderNumber() = 12;
    ClearTemplates();
    EXPECT_EQ(RenderNumber(), 0);
}

} // namespace
} // namespace qn
