// The one command-line parser of every program: one rule for options and their
// values, one message form for a bad argument, one status for it.
//
// The rule: an option is "--name" (or its short alias "-x"); one that takes a
// value takes it as the next argument ("--frames 0-3") or after '='
// ("--frames=0-3"; a short alias only the first way). An option given twice,
// an option without its value, a value its rule refuses, a flag given a value
// with '=', and an unknown argument beginning with '-' are bad arguments; "-"
// alone is an ordinary argument, and after "--" every argument is one.
// Another library's options (GLUT's) are declared as foreign: they and their
// values stay in argv, in order, for that library; they may repeat.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

constexpr int kBadArgumentsStatus = 64;

struct OptionRule {
    std::string_view Name;            // "--frames"
    std::string_view Alias;           // "-q", or empty
    std::string_view ValueName;       // shown in "needs a value A-B"; empty for a flag
    // Checks and keeps the value (a flag gets an empty one). Returns why the
    // value is refused, or an empty text.
    std::function<std::string(std::string_view value)> Take;
    bool Foreign = false;             // left in argv for another library; may repeat
};

// A bad argument as named to the user: the argument as typed (an option with
// its value, "--frames 3-1") and the reason.
struct ArgumentError {
    std::string Argument;
    std::string Reason;
};

// Parses argv[1..argc) by `rules`. The ordinary arguments (not options, not
// values) go to `positional` in order; argv keeps argv[0], the foreign options
// with their values and the ordinary arguments, in order, closed by a null.
// The first bad argument is returned (argv is then unspecified).
std::optional<ArgumentError> ParseArguments(int& argc, char** argv, const std::vector<OptionRule>& rules,
                                            std::vector<std::string>& positional);

// "program: bad argument 'ARG': REASON" and the line that points to --help.
std::string BadArgumentMessage(std::string_view program, const ArgumentError& error);

// Writes BadArgumentMessage on standard error and ends with kBadArgumentsStatus
// (before any module has started: nothing to shut down).
[[noreturn]] void RefuseArguments(std::string_view program, const ArgumentError& error);

// The options every program has, filled in by the rules CommonOptionRules adds.
struct CommonOptions {
    bool Help = false;                 // --help, -h
    bool Version = false;              // --version
    std::optional<std::string> Folder; // -C DIR
    std::optional<int> Threads;        // --threads N
};

// --help/-h, --version, -C DIR and --threads N, added to `rules`.
void AddCommonOptionRules(std::vector<OptionRule>& rules, CommonOptions& options);

// The project's version, "MAJOR.MINOR.PATCH".
std::string_view ProjectVersion();

// What the common options do, in this order, before any module starts:
// --help writes `usage` and --version the version (the number alone when
// `numberOnly`, else "program VERSION" and the project's name), each to
// standard output, and the program ends with 0; -C DIR becomes the current
// folder (a folder that cannot be entered is a bad argument); the thread count
// is set from --threads or QN_THREADS (shell/threads.h).
void ApplyCommonOptions(std::string_view program, const CommonOptions& options, std::string_view usage,
                        bool numberOnly);

// --quiet, as a choice of the trace kinds kept on standard output (base/trace.h),
// made here for every program: a batch run keeps only the messages a user
// must see (reports, statistics, run-time I/O errors); a viewer keeps
// everything but the lines each frame prints (the timing line and the empty
// line before it).
enum class QuietRun { Batch, Viewer };
void ChooseQuietTrace(QuietRun run);

} // namespace qn
