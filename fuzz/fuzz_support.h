// Shared pieces of the fuzz targets: output that goes nowhere, a scratch folder
// for the files scripts write, and program stops turned into exceptions.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "base/stop.h"
#include "base/trace.h"
#include "engine/engine.h"
#include "interp/interp.h"
#include "script/diagnostics.h"

namespace qn::fuzz {

// Silences every trace kind, the messages too, unless QN_FUZZ_VERBOSE is set
// (useful when replaying one input: ./fuzz_script crash-file).
inline void SilenceOutput() {
    if (!std::getenv("QN_FUZZ_VERBOSE")) SetTraceKinds(0);
}

// Thrown by the installed stop handler: a script that ends the program (a
// fatal error, an I/O error) is normal behaviour, not a finding.
struct ProgramStop {
    int status;
};

[[noreturn]] inline void ThrowProgramStop(int status) { throw ProgramStop{status}; }

// The programs' start-up order (engine, camera motion, diagnostics,
// interpreter), with every way of ending the program turned into ProgramStop.
inline void StartEngineAndInterpreter() {
    SetStopHandler(ThrowProgramStop);
    startup();
    startmotion();
    ResetDiagnostics();
    StartInterpreter();
}

// Runs a script from the defaults, as a program's start-up script; a script
// that ends the program (a fatal error, an I/O error) ends only this input.
inline void RunFromDefaults(std::istream& script) {
    ResetDiagnostics();
    try {
        ResetInterpreter();
        RunScriptFile(script);
    } catch (const ProgramStop&) {
    }
}

// Rewrites libFuzzer's arguments before it parses them (LLVMFuzzerInitialize
// runs first). A target that changes its working folder must turn the relative
// paths among them (corpus folders, inputs to replay, artifact prefix,
// dictionary) into absolute ones, since libFuzzer uses them later. Each of
// defaultFlags ("-name=value") is added unless the command line sets that flag.
inline void RewriteArguments(int* argc, char*** argv, std::initializer_list<const char*> defaultFlags = {}) {
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    const std::string cwd = std::filesystem::current_path().string() + "/";
    const char* pathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-features_dir=",
                               "-merge_control_file="};
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        if (i > 0 && !arg.empty() && arg[0] != '-' && arg[0] != '/') {
            arg = cwd + arg;
        } else {
            for (const char* flag : pathFlags) {
                const std::string f = flag;
                if (arg.rfind(f, 0) == 0 && arg.size() > f.size() && arg[f.size()] != '/') arg = f + cwd + arg.substr(f.size());
            }
        }
        texts.push_back(arg);
    }
    for (const char* flag : defaultFlags) {
        const std::string text = flag;
        const std::string name = text.substr(0, text.find('=') + 1);
        bool given = false;
        for (int i = 1; i < *argc; ++i) given = given || std::string((*argv)[i]).rfind(name, 0) == 0;
        if (!given) texts.push_back(text);
    }
    texts.shrink_to_fit();
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(texts.size());
    *argv = pointers.data();
}

// A scratch folder under $TMPDIR (or /tmp) in which the target works. The
// working folder sits a few levels down, so that names like ../x written by a
// script still land inside the scratch tree. Clear() empties it between inputs.
class Scratch {
public:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qn-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::cerr << "fuzz: cannot create a scratch folder under " << pattern << '\n';
            std::abort();
        }
        root_ = pattern;
        work_ = root_ / "a" / "b" / "c" / "d";
        Enter();
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::current_path(root_.parent_path(), ec);
        std::filesystem::remove_all(root_, ec);
    }

    // Removes whatever the last input wrote and enters an empty working folder.
    void Clear() {
        std::error_code ec;
        bool dirty = false;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_directory()) { dirty = true; break; }
        }
        if (!dirty && !ec) return;
        std::filesystem::current_path(root_, ec);
        for (const auto& entry : std::filesystem::directory_iterator(root_, ec)) std::filesystem::remove_all(entry.path(), ec);
        Enter();
    }

private:
    void Enter() {
        std::error_code ec;
        std::filesystem::create_directories(work_, ec);
        std::filesystem::current_path(work_, ec);
        if (ec) {
            std::cerr << "fuzz: cannot enter " << work_ << ": " << ec.message() << '\n';
            std::abort();
        }
    }
    std::filesystem::path root_;
    std::filesystem::path work_;
};

// The common start of a target that runs scripts: quiet output, absolute
// argument paths (plus the given default flags), a scratch working folder,
// then the engine and the interpreter. Returns the scratch folder.
inline Scratch& InitializeScriptTarget(int* argc, char*** argv, std::initializer_list<const char*> defaultFlags = {}) {
    SilenceOutput();
    RewriteArguments(argc, argv, defaultFlags);
    static Scratch folder;
    StartEngineAndInterpreter();
    return folder;
}

} // namespace qn::fuzz
