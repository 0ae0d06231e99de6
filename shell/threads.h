// The engine's thread count from the --threads option and the QN_THREADS
// variable, the same in every program.
#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>

namespace qn {

// A whole decimal thread count from 1 to kMaxWorkers; nothing else.
std::optional<int> ParseThreadCount(std::string_view text);

// Sets the engine's thread count: `option`'s (the --threads value, checked by
// the parser), else that of the environment variable QN_THREADS (`environment`,
// null when unset), else all hardware threads. A bad variable (not a count
// ParseThreadCount takes; empty counts as unset) is named in one line on
// `errors`, and all hardware threads are used instead.
void ChooseThreadCount(std::optional<int> option, const char* program, const char* environment, std::ostream& errors);

} // namespace qn
