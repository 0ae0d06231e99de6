// The one command-line rule: options with their values in both spellings, the
// foreign options left in place, and every kind of bad argument named.
#include "shell/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/trace.h"

namespace qn {
namespace {

// What a parse leaves: the values taken, the ordinary arguments, argv.
struct Parsed {
    std::vector<std::string> Taken;       // "name=value" for each option seen, in order
    std::vector<std::string> Positional;
    std::vector<std::string> Argv;        // without argv[0]
    std::string Error;                    // "'ARG': REASON", or empty
};

// Builds a fixed rule set and runs ParseArguments on "prog" plus args. It reports either the error
// text, or what the rules took, the positional arguments and the argv left after the call. The
// rules are a flag with a short alias, a checked long-only option, an option with a short alias,
// and two options marked with a trailing true.
Parsed Parse(const std::vector<std::string>& args) {
    Parsed parsed;
    // keep(name) makes a rule callback that records "name=value" and returns an empty string,
    // which counts as accepting the value; a non-empty return becomes the error's reason, as the
    // --size rule shows.
    auto keep = [&parsed](const char* name) {
        return [&parsed, name](std::string_view value) {
            parsed.Taken.push_back(std::string(name) + "=" + std::string(value));
            return std::string();
        };
    };
    // Fields as used here: long name, short alias, value placeholder (empty for a flag), callback,
    // and a final true. The cases show that options marked true are still taken but stay in argv,
    // while the others are removed from it. "-sync" has no callback and is only passed through.
    const std::vector<OptionRule> rules = {
        {"--quiet", "-q", {}, keep("quiet")},
        {"--size", {}, "WxH", [&parsed](std::string_view value) {
             // The check comes before recording, so a rejected value leaves nothing in Taken;
             // "--size big" fails with "give WxH".
             if (value.find('x') == std::string_view::npos) return std::string("give WxH");
             parsed.Taken.push_back("size=" + std::string(value));
             return std::string();
         }},
        {"--dir", "-C", "DIR", keep("dir")},
        {"-display", {}, "NAME", keep("display"), true},
        {"-sync", {}, {}, {}, true},
    };
    // storage owns the strings that argv points into, so it must not change size once the pointers
    // are taken, or they would dangle.
    std::vector<std::string> storage = {"prog"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    // The trailing null mirrors main's argv; the check after parsing shows it must still sit at
    // argv[argc] once consumed arguments are dropped.
    argv.push_back(nullptr);
    // argc counts "prog". The expected Argv values show the call lowers it as it removes options:
    // for {"--quiet", "a.qns"} it starts at 3 and must end at 2.
    int argc = static_cast<int>(storage.size());
    // On error the result holds only the message: Argv stays empty, and Taken may keep options
    // seen before the bad one.
    if (const auto error = ParseArguments(argc, argv.data(), rules, parsed.Positional)) {
        parsed.Error = "'" + error->Argument + "': " + error->Reason;
        return parsed;
    }
    EXPECT_EQ(argv[argc], nullptr);
    // Skips argv[0] and copies only what the parse left, so for {"-C", "scenes", "v.qns"} Argv is
    // {"v.qns"}.
    parsed.Argv.assign(argv.begin() + 1, argv.begin() + argc);
    return parsed;
}

// A lone "-" and an empty string count as positional. "--" ends option parsing and is itself
// dropped. After "-display" the next argument is its value even when it looks like a flag, so "-q"
// there is not taken as quiet.
TEST(ParseArguments, OneRuleForOptionsAndValues) {
    struct Case {
        std::vector<std::string> Args;
        std::vector<std::string> Taken;
        std::vector<std::string> Positional;
        std::vector<std::string> Argv;   // what another library (GLUT) is left
    };
    const Case cases[] = {
        {{}, {}, {}, {}},
        {{"a.qns"}, {}, {"a.qns"}, {"a.qns"}},
        {{"--quiet", "a.qns"}, {"quiet="}, {"a.qns"}, {"a.qns"}},
        {{"a.qns", "-q"}, {"quiet="}, {"a.qns"}, {"a.qns"}},
        {{"--size", "3x4", "a"}, {"size=3x4"}, {"a"}, {"a"}},
        {{"--size=3x4"}, {"size=3x4"}, {}, {}},
        {{"-C", "scenes", "v.qns"}, {"dir=scenes"}, {"v.qns"}, {"v.qns"}},
        {{"--dir=", "v.qns"}, {"dir="}, {"v.qns"}, {"v.qns"}},   // an empty value is the rule's to judge
        {{"-", "a"}, {}, {"-", "a"}, {"-", "a"}},
        {{"--", "--quiet", "-x"}, {}, {"--quiet", "-x"}, {"--quiet", "-x"}},
        {{"", "a"}, {}, {"", "a"}, {"", "a"}},
        {{"-display", ":1", "s.qns", "-sync", "-sync", "-display", ":2"},
         {"display=:1", "display=:2"}, {"s.qns"}, {"-display", ":1", "s.qns", "-sync", "-sync", "-display", ":2"}},
        {{"-q", "-display", "-q", "x"}, {"quiet=", "display=-q"}, {"x"}, {"-display", "-q", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        const Parsed parsed = Parse(c.Args);
        // Every case here must parse cleanly; an error would also leave Argv empty and fail the
        // later checks.
        EXPECT_EQ(parsed.Error, "");
        EXPECT_EQ(parsed.Taken, c.Taken);
        EXPECT_EQ(parsed.Positional, c.Positional);
        EXPECT_EQ(parsed.Argv, c.Argv);
    }
}

// Only the first bad argument is named. The reported argument joins an option and its separate
// value with a space ("--size big") but keeps an "=value" spelling whole. A repeat is reported
// under the spelling that came second.
TEST(ParseArguments, NamesTheFirstBadArgument) {
    struct Case {
        std::vector<std::string> Args;
        std::string Error;
    };
    const Case cases[] = {
        {{"--bogus"}, "'--bogus': unknown option"},
        {{"a.qns", "-x"}, "'-x': unknown option"},
        {{"--bogus=1"}, "'--bogus=1': unknown option"},
        {{"--Quiet"}, "'--Quiet': unknown option"},
        {{"-qq"}, "'-qq': unknown option"},
        {{"-C=x"}, "'-C=x': unknown option"},             // a short alias takes its value apart only
        {{"---quiet"}, "'---quiet': unknown option"},
        {{"--quiet", "-q"}, "'-q': given twice"},
        {{"--size=1x1", "--size", "2x2"}, "'--size': given twice"},
        {{"-C", "dir", "--dir=x"}, "'--dir': given twice"},       // under either name
        {{"--size", "--quiet"}, "'--size --quiet': give WxH"},   // the next argument is the value, whatever it looks like
        {{"--quiet=yes"}, "'--quiet=yes': takes no value"},
        {{"--quiet="}, "'--quiet=': takes no value"},
        {{"--size"}, "'--size': needs a value WxH"},
        {{"a", "-C"}, "'-C': needs a value DIR"},
        {{"-display"}, "'-display': needs a value NAME"},
        {{"--size", "big"}, "'--size big': give WxH"},
        {{"--size=big"}, "'--size=big': give WxH"},
        {{"--size="}, "'--size=': give WxH"},
        {{"--bogus", "--size"}, "'--bogus': unknown option"},   // the first one, not the last
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Args));
        EXPECT_EQ(Parse(c.Args).Error, c.Error);
    }
}

// The message is one line with the program name, the quoted argument and the reason, then a line
// pointing to the program's --help, each ending in a newline.
TEST(BadArgumentMessage, OneFormForEveryProgram) {
    EXPECT_EQ(BadArgumentMessage("glviewer", {"--size 0x5", "give WxH"}),
              "glviewer: bad argument '--size 0x5': give WxH\nTry 'glviewer --help' for more information.\n");
}

TEST(CommonOptions, EveryProgramHasTheSame) {
    // AddCommonOptionRules binds its rules to the fields of common, so common must outlive the
    // parse. Here -h, --version, -C and --threads set Help, Version, Folder and Threads, leaving
    // "x" positional.
    CommonOptions common;
    std::vector<OptionRule> rules;
    AddCommonOptionRules(rules, common);
    std::vector<std::string> storage = {"prog", "-h", "--version", "-C", "/tmp", "--threads=3", "x"};
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    std::vector<std::string> positional;
    EXPECT_FALSE(ParseArguments(argc, argv.data(), rules, positional).has_value());
    EXPECT_TRUE(common.Help);
    EXPECT_TRUE(common.Version);
    EXPECT_EQ(common.Folder, "/tmp");
    EXPECT_EQ(common.Threads, 3);
    EXPECT_EQ(positional, std::vector<std::string>{"x"});

    // Threads accepts only 1 to 256. Zero, 257, a word and an empty value all give the same
    // reason, and the error's Argument is the whole "--threads=..." text.
    for (const char* bad : {"--threads=0", "--threads=257", "--threads=two", "--threads="}) {
        // A fresh options set and rule list for each value keeps one case's --threads from making
        // the next one "given twice".
        CommonOptions again;
        std::vector<OptionRule> more;
        AddCommonOptionRules(more, again);
        std::string arg = bad;
        char* one[] = {storage[0].data(), arg.data(), nullptr};
        int n = 2;
        std::vector<std::string> rest;
        const auto error = ParseArguments(n, one, more, rest);
        ASSERT_TRUE(error.has_value()) << bad;
        EXPECT_EQ(error->Argument, bad);
        EXPECT_EQ(error->Reason, "not a thread count from 1 to 256");
    }
}

// --quiet as a choice of kinds: a batch run keeps the messages alone; a
// viewer drops only the frame's own lines.
TEST(QuietTrace, EachRunKeepsItsKinds) {
    struct Case {
        QuietRun run;
        std::vector<TraceKind> kept;
    };
    const Case cases[] = {
        {QuietRun::Batch, {TraceKind::Message}},
        {QuietRun::Viewer,
         {TraceKind::Guard, TraceKind::Progress, TraceKind::Info, TraceKind::Notice, TraceKind::Message}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.run));
        // ChooseQuietTrace sets the trace mask. SetTraceKinds returns the mask it replaces, so
        // calling it with every kind both reads the choice and puts full tracing back before the
        // next case.
        ChooseQuietTrace(c.run);
        TraceKinds kept = 0;
        for (TraceKind kind : c.kept) kept |= TraceBit(kind);
        EXPECT_EQ(SetTraceKinds(kAllTraceKinds), kept);
    }
}

// Every character other than the two dots must be a digit.
TEST(ProjectVersion, IsThreeNumbers) {
    const std::string version(ProjectVersion());
    int dots = 0;
    for (char c : version) {
        if (c == '.') ++dots;
        else EXPECT_TRUE(c >= '0' && c <= '9') << version;
    }
    EXPECT_EQ(dots, 2) << version;
}

} // namespace
} // namespace qn
