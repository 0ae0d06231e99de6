// The engine's thread count from the QN_THREADS variable and the --threads
// option, the same in every program.
#include "shell/program.h"

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "engine/workers.h"

namespace qn {

namespace {

// A whole decimal count from 1 to kMaxWorkers; nothing else.
std::optional<int> ParseThreadCount(std::string_view text) {
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, n);
    if (error != std::errc() || stop != end || n < 1 || n > kMaxWorkers) return std::nullopt;
    return n;
}

} // namespace

void ChooseThreadCount(int& argc, char** argv, const char* program, const char* environment, std::ostream& errors) {
    const int fallback = defaultworkercount();
    auto refuse = [&](const std::string& what) {
        errors << program << ": " << what << " is not a thread count from 1 to " << kMaxWorkers << "; using "
               << fallback << " (all hardware threads)" << std::endl;
    };

    std::optional<int> count;
    bool optionGiven = false;
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::optional<std::string_view> value;
        if (arg == "--threads") {
            if (i + 1 < argc) value = argv[++i];
        } else if (arg.starts_with("--threads=")) {
            value = arg.substr(std::string_view("--threads=").size());
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        optionGiven = true;
        if (!value) {
            errors << program << ": --threads needs a thread count from 1 to " << kMaxWorkers << "; using "
                   << fallback << " (all hardware threads)" << std::endl;
            count = fallback;
        } else if (!(count = ParseThreadCount(*value))) {
            refuse("--threads value \"" + std::string(*value) + "\"");
            count = fallback;
        }
    }
    if (argc > 0) {
        argc = kept;
        argv[argc] = nullptr;  // argv keeps its closing null, as main's does
    }

    // The option wins over the variable; an empty variable counts as unset.
    if (!optionGiven && environment != nullptr && *environment != '\0') {
        count = ParseThreadCount(environment);
        if (!count) {
            refuse("QN_THREADS value \"" + std::string(environment) + "\"");
            count = fallback;
        }
    }
    setworkercount(count.value_or(fallback));
}

void ChooseThreadCount(int& argc, char** argv, const char* program) {
    ChooseThreadCount(argc, argv, program, std::getenv("QN_THREADS"), std::cerr);
}

} // namespace qn
