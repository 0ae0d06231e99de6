// The thread count from QN_THREADS and --threads: the option taken out of the
// arguments, a bad value named on the error stream and replaced by the default.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/workers.h"
#include "shell/program.h"

namespace qn {
namespace {

struct Case {
    const char* Environment;          // null: unset
    std::vector<std::string> Args;    // after the program name
    int Count;                        // 0: all hardware threads
    std::vector<std::string> Rest;    // the arguments left for the program
    std::string Errors;               // {all} stands for the default count
};

std::string WithDefault(std::string text) {
    const std::string all = std::to_string(defaultworkercount());
    for (size_t at; (at = text.find("{all}")) != std::string::npos;) text.replace(at, 5, all);
    return text;
}

TEST(ThreadsOptionTest, ChoosesTheCountAndTakesTheOptionOut) {
    const std::string refused = " is not a thread count from 1 to 256; using {all} (all hardware threads)\n";
    const Case cases[] = {
        {nullptr, {"scene.qns"}, 0, {"scene.qns"}, ""},
        {"3", {"scene.qns", "-"}, 3, {"scene.qns", "-"}, ""},
        {"", {}, 0, {}, ""},
        {nullptr, {"--threads", "2", "scene.qns"}, 2, {"scene.qns"}, ""},
        {nullptr, {"scene.qns", "--threads=7", "-"}, 7, {"scene.qns", "-"}, ""},
        {"5", {"--threads", "1"}, 1, {}, ""},
        {"junk", {"--threads", "4"}, 4, {}, ""},                            // the option wins, the variable is not read
        {nullptr, {"--threads", "2", "--threads", "3"}, 3, {}, ""},         // the last one counts
        {nullptr, {"--threads", "256"}, 256, {}, ""},
        {nullptr, {"--help", "--threads", "1"}, 1, {"--help"}, ""},
        {nullptr, {"--threads", "0"}, 0, {}, "prog: --threads value \"0\"" + refused},
        {nullptr, {"--threads", "-2", "x"}, 0, {"x"}, "prog: --threads value \"-2\"" + refused},
        {nullptr, {"--threads=257"}, 0, {}, "prog: --threads value \"257\"" + refused},
        {nullptr, {"--threads=99999999999999999999"}, 0, {}, "prog: --threads value \"99999999999999999999\"" + refused},
        {nullptr, {"--threads", "two"}, 0, {}, "prog: --threads value \"two\"" + refused},
        {nullptr, {"--threads", "2x"}, 0, {}, "prog: --threads value \"2x\"" + refused},
        {nullptr, {"--threads", " 2"}, 0, {}, "prog: --threads value \" 2\"" + refused},
        {nullptr, {"--threads="}, 0, {}, "prog: --threads value \"\"" + refused},
        {nullptr, {"x", "--threads"}, 0, {"x"},
         "prog: --threads needs a thread count from 1 to 256; using {all} (all hardware threads)\n"},
        {"0", {}, 0, {}, "prog: QN_THREADS value \"0\"" + refused},
        {"many", {"s.qns"}, 0, {"s.qns"}, "prog: QN_THREADS value \"many\"" + refused},
        {"1000", {}, 0, {}, "prog: QN_THREADS value \"1000\"" + refused},
    };
    const int saved = workercount();
    for (const Case& c : cases) {
        std::vector<std::string> storage = {"prog"};
        storage.insert(storage.end(), c.Args.begin(), c.Args.end());
        std::string trace = c.Environment ? std::string("QN_THREADS=") + c.Environment : "unset";
        for (const std::string& arg : storage) trace += " " + arg;
        SCOPED_TRACE(trace);
        std::vector<char*> argv;
        for (std::string& arg : storage) argv.push_back(arg.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(argv.size()) - 1;
        setworkercount(saved == 9 ? 8 : 9);  // something neither case chooses
        std::ostringstream errors;

        ChooseThreadCount(argc, argv.data(), "prog", c.Environment, errors);

        EXPECT_EQ(workercount(), c.Count ? c.Count : defaultworkercount());
        std::vector<std::string> rest(argv.begin() + 1, argv.begin() + argc);
        EXPECT_EQ(rest, c.Rest);
        EXPECT_EQ(argv[argc], nullptr);
        EXPECT_EQ(errors.str(), WithDefault(c.Errors));
    }
    setworkercount(saved);
}

} // namespace
} // namespace qn
