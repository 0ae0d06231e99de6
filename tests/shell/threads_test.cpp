// The thread count from the --threads value and QN_THREADS: the option wins, a
// bad variable is named on the error stream and replaced by the default.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "engine/workers.h"
#include "shell/program.h"
#include "shell/threads.h"

namespace qn {
namespace {

std::string WithDefault(std::string text) {
    const std::string all = std::to_string(defaultworkercount());
    for (size_t at; (at = text.find("{all}")) != std::string::npos;) text.replace(at, 5, all);
    return text;
}

TEST(ParseThreadCount, TakesWholeCountsFromOneTo256Only) {
    struct Case {
        const char* Text;
        std::optional<int> Count;
    };
    const Case cases[] = {
        {"1", 1}, {"2", 2}, {"256", 256}, {"0", std::nullopt}, {"257", std::nullopt}, {"-2", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"two", std::nullopt}, {"2x", std::nullopt}, {" 2", std::nullopt},
        {"", std::nullopt}, {"+3", std::nullopt}, {"1.5", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseThreadCount(c.Text), c.Count) << '"' << c.Text << '"';
}

TEST(ChooseThreadCount, TheOptionWinsThenTheVariableThenAllThreads) {
    struct Case {
        std::optional<int> Option;
        const char* Environment;          // null: unset
        int Count;                        // 0: all hardware threads
        std::string Errors;               // {all} stands for the default count
    };
    const std::string refused = " is not a thread count from 1 to 256; using {all} (all hardware threads)\n";
    const Case cases[] = {
        {std::nullopt, nullptr, 0, ""},
        {std::nullopt, "3", 3, ""},
        {std::nullopt, "", 0, ""},
        {2, nullptr, 2, ""},
        {1, "5", 1, ""},
        {4, "junk", 4, ""},                      // the option wins, the variable is not read
        {256, nullptr, 256, ""},
        {std::nullopt, "0", 0, "prog: QN_THREADS value \"0\"" + refused},
        {std::nullopt, "many", 0, "prog: QN_THREADS value \"many\"" + refused},
        {std::nullopt, "1000", 0, "prog: QN_THREADS value \"1000\"" + refused},
    };
    const int saved = workercount();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "option " << c.Option.value_or(0) << " QN_THREADS="
                                        << (c.Environment ? c.Environment : "(unset)"));
        setworkercount(saved == 9 ? 8 : 9);  // something neither case chooses
        std::ostringstream errors;
        ChooseThreadCount(c.Option, "prog", c.Environment, errors);
        EXPECT_EQ(workercount(), c.Count ? c.Count : defaultworkercount());
        EXPECT_EQ(errors.str(), WithDefault(c.Errors));
    }
    setworkercount(saved);
}

} // namespace
} // namespace qn
