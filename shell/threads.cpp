// The engine's thread count from the --threads option and the QN_THREADS
// variable, the same in every program.
#include "shell/threads.h"

#include <charconv>
#include <iostream>
#include <string>

#include "engine/workers.h"

namespace qn {

std::optional<int> ParseThreadCount(std::string_view text) {
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, n);
    if (error != std::errc() || stop != end || n < 1 || n > kMaxWorkers) return std::nullopt;
    return n;
}

void ChooseThreadCount(std::optional<int> option, const char* program, const char* environment, std::ostream& errors) {
    const int fallback = defaultworkercount();
    std::optional<int> count = option;
    // The option wins over the variable; an empty variable counts as unset.
    if (!count && environment != nullptr && *environment != '\0') {
        count = ParseThreadCount(environment);
        if (!count)
            errors << program << ": QN_THREADS value \"" << environment << "\" is not a thread count from 1 to "
                   << kMaxWorkers << "; using " << fallback << " (all hardware threads)" << std::endl;
    }
    setworkercount(count.value_or(fallback));
}

} // namespace qn
