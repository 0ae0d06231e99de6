// The help option that every program answers: which arguments ask for it, and
// the usage text written to standard output unchanged (nothing when not asked).
#include "shell/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.h"

namespace qn {
namespace {

TEST(IsHelpOption, KnowsTheTwoSpellingsOnly) {
    for (const char* arg : {"--help", "-h"}) EXPECT_TRUE(IsHelpOption(arg)) << arg;
    for (const char* arg : {"", "-", "--", "help", "-help", "--HELP", "-H", "--help=1", "-hh", "--help ", "--h"})
        EXPECT_FALSE(IsHelpOption(arg)) << arg;
}

// A usage text with what a stream might alter: no line end at its close, a
// blank line, tabs and quotes.
constexpr const char* kUsage = "usage: prog [x]\n\n\t\"quoted\" 100%\nno line end";

TEST(AnswerHelp, TheViewersAskWithTheHelpOptionAlone) {
    struct Case {
        std::vector<std::string> Args;   // after the program name
        bool Asked;
    };
    const Case cases[] = {
        {{"--help"}, true},
        {{"-h"}, true},
        {{}, false},
        {{"scene.qns"}, false},
        {{"scene.qns", "--help"}, false},   // the script runs; the option is not looked at
        {{"--help", "scene.qns"}, false},
        {{"--help", "--help"}, false},
        {{"--helper"}, false},
    };
    for (const Case& c : cases) {
        std::string trace = "prog";
        std::vector<char*> argv = {const_cast<char*>("prog")};
        for (const std::string& arg : c.Args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
            trace += " " + arg;
        }
        SCOPED_TRACE(trace);
        bool answered = false;
        const std::string out =
            test::CaptureCout([&] { answered = AnswerHelp(static_cast<int>(argv.size()), argv.data(), kUsage); });
        EXPECT_EQ(answered, c.Asked);
        EXPECT_EQ(out, c.Asked ? kUsage : "");
    }
}

TEST(AnswerHelp, WritesTheUsageOnlyWhenAsked) {
    bool answered = true;
    EXPECT_EQ(test::CaptureCout([&] { answered = AnswerHelp(false, kUsage); }), "");
    EXPECT_FALSE(answered);
    EXPECT_EQ(test::CaptureCout([&] { answered = AnswerHelp(true, kUsage); }), kUsage);
    EXPECT_TRUE(answered);
}

} // namespace
} // namespace qn
