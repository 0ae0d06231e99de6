// The help option: every program answers "--help" (or "-h") with its own
// usage text on standard output and ends with status 0 before any module
// starts. Which arguments may stand beside it is the program's own rule.
#pragma once

#include <string_view>

namespace qn {

// "--help" or "-h".
bool IsHelpOption(std::string_view arg);

// Writes `usage` to standard output, byte for byte, when `asked`, and returns
// `asked`: if (AnswerHelp(options.Help, kUsage)) return 0;
bool AnswerHelp(bool asked, std::string_view usage);

// The viewers' rule: asked when the help option is the one argument left in
// argv (after the program has taken its own options out).
bool AnswerHelp(int argc, char** argv, std::string_view usage);

} // namespace qn
