// The command-line parser shared by the programs, and the options they all have.
#include "shell/arguments.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <unistd.h>

#include "base/trace.h"
#include "engine/workers.h"
#include "shell/program.h"
#include "shell/threads.h"

namespace qn {

namespace {

// Linear search: an argument matches a rule by its full name or, when the rule has one, by its
// alias. The first matching rule in `rules` wins, and nullptr means no rule knows the name.
const OptionRule* FindRule(const std::vector<OptionRule>& rules, std::string_view name) {
    for (const OptionRule& rule : rules)
        if (name == rule.Name || (!rule.Alias.empty() && name == rule.Alias)) return &rule;
    return nullptr;
}

} // namespace

// Compacts argv in place: `kept` is the next slot to fill and never passes i, so each kept
// argument moves forward without overwriting one not yet read.
std::optional<ArgumentError> ParseArguments(int& argc, char** argv, const std::vector<OptionRule>& rules,
                                            std::vector<std::string>& positional) {
    std::vector<const OptionRule*> seen;
    bool optionsEnded = false;
    // Slot 0, the program name, stays where it is. With argc 0 nothing is kept and argv is left as
    // it was at the end.
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Ordinary arguments: everything after "--", a lone "-", an empty argument, and anything
        // not starting with '-'. For "a - --x", "a" and "-" are positional and "--x" is looked up
        // as an option.
        if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
            positional.emplace_back(arg);
            argv[kept++] = argv[i];
            continue;
        }
        // "--" itself goes to neither argv nor positional.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // "--name=value" for long names; a short alias takes its value apart.
        const size_t equals = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
        const std::string_view name = arg.substr(0, equals);
        const OptionRule* rule = FindRule(rules, name);
        if (!rule) return ArgumentError{std::string(arg), "unknown option"};
        // Duplicates are found by rule pointer, so "--help" followed by "-h" is "given twice".
        // Foreign rules skip the check.
        if (!rule->Foreign) {
            for (const OptionRule* earlier : seen)
                if (earlier == rule) return ArgumentError{std::string(name), "given twice"};
            seen.push_back(rule);
        }
        std::string_view value;
        // The text an error names: the argument as given, plus " value" when the value came from
        // the next argument, e.g. "--frames 3-1".
        std::string typed(arg);
        if (rule->ValueName.empty()) {
            if (equals != std::string_view::npos) return ArgumentError{typed, "takes no value"};
        } else if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else {
            // A value-taking option given as the last argument has no value to take.
            if (i + 1 >= argc) return ArgumentError{typed, "needs a value " + std::string(rule->ValueName)};
            value = argv[i + 1];
            typed.append(1, ' ').append(value);
        }
        // Take also runs for flags, with an empty value. A non-empty return refuses the argument.
        if (rule->Take) {
            std::string why = rule->Take(value);
            if (!why.empty()) return ArgumentError{typed, std::move(why)};
        }
        // A foreign option is copied back together with its separate value, keeping the order the
        // other library expects.
        if (rule->Foreign) {
            argv[kept++] = argv[i];
            if (!rule->ValueName.empty() && equals == std::string_view::npos) argv[kept++] = argv[i + 1];
        }
        // Steps over the value already taken from argv[i + 1].
        if (!rule->ValueName.empty() && equals == std::string_view::npos) ++i;
    }
    if (argc > 0) {
        argc = kept;
        // argv[kept] is in range because kept is at most argc.
        argv[argc] = nullptr;  // argv keeps its closing null, as main's does
    }
    return std::nullopt;
}

std::string BadArgumentMessage(std::string_view program, const ArgumentError& error) {
    return std::string(program) + ": bad argument '" + error.Argument + "': " + error.Reason + "\nTry '" +
           std::string(program) + " --help' for more information.\n";
}

void RefuseArguments(std::string_view program, const ArgumentError& error) {
    std::cerr << BadArgumentMessage(program, error) << std::flush;
    std::exit(kBadArgumentsStatus);
}

void AddCommonOptionRules(std::vector<OptionRule>& rules, CommonOptions& options) {
    // Each lambda holds `options` by reference, so `options` must outlive `rules` and every
    // ParseArguments call made with them.
    rules.push_back({"--help", "-h", {}, [&options](std::string_view) {
                         options.Help = true;
                         return std::string();
                     }});
    rules.push_back({"--version", {}, {}, [&options](std::string_view) {
                         options.Version = true;
                         return std::string();
                     }});
    rules.push_back({"--chdir", "-C", "DIR", [&options](std::string_view value) {
                         // An empty value such as "--chdir=" is refused here and never reaches
                         // chdir.
                         if (value.empty()) return std::string("needs a folder");
                         options.Folder = std::string(value);
                         return std::string();
                     }});
    rules.push_back({"--threads", {}, "N", [&options](std::string_view value) {
                         // An empty result from ParseThreadCount is the refusal, reported with the
                         // upper bound kMaxWorkers.
                         options.Threads = ParseThreadCount(value);
                         if (options.Threads) return std::string();
                         return "not a thread count from 1 to " + std::to_string(kMaxWorkers);
                     }});
}

std::string_view ProjectVersion() { return QN_VERSION; }  // the project() version, from the build

void ApplyCommonOptions(std::string_view program, const CommonOptions& options, std::string_view usage,
                        bool numberOnly) {
    // Help is checked before version and both exit before chdir, so "-C missing --help" still
    // prints the usage.
    if (options.Help) {
        std::cout << usage << std::flush;
        std::exit(0);
    }
    if (options.Version) {
        if (numberOnly)
            std::cout << ProjectVersion() << '\n';
        else
            std::cout << program << ' ' << ProjectVersion() << "\nQuarlen voxel landscape renderer\n";
        std::cout.flush();
        // The status shows whether standard output took the text: a failed write gives
        // kOutputFailedStatus instead of 0.
        std::exit(std::cout.good() ? 0 : kOutputFailedStatus);
    }
    // A folder that cannot be entered is reported as "-C DIR" even when it was given as --chdir,
    // and the program ends with kBadArgumentsStatus.
    if (options.Folder && ::chdir(options.Folder->c_str()) != 0)
        RefuseArguments(program, {"-C " + *options.Folder, std::string("cannot enter it: ") + std::strerror(errno)});
    // The temporary string lives until the end of the full expression, so its c_str() stays valid
    // through the call.
    ChooseThreadCount(options.Threads, std::string(program).c_str(), std::getenv("QN_THREADS"), std::cerr);
}

void ChooseQuietTrace(QuietRun run) {
    // Batch keeps the Message kind alone, and Viewer keeps every kind except Frame.
    if (run == QuietRun::Batch) SetTraceKinds(TraceBit(TraceKind::Message));
    else SetTraceKinds(kAllTraceKinds & ~TraceBit(TraceKind::Frame));
}

} // namespace qn
