// quarlen: runs a scene script without a display, optionally followed by a
// console run of standard input, and exits.
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "common/program.h"
#include "interp/interp.h"

namespace {

constexpr const char* kUsage =
    "usage: quarlen [script] [-]\n"
    "       quarlen --help\n"
    "\n"
    "Runs a Quarlen scene script without a display and exits.\n"
    "\n"
    "  script   the script to run (default: default.qns)\n"
    "  -        read statements from standard input as a console run, up to a\n"
    "           line \"#eof\" or the end of input; after a script name, the\n"
    "           console run follows the script\n"
    "  --threads N  spread the engine's work over N threads, 1 to 256 (default:\n"
    "           the QN_THREADS environment variable, else all hardware threads);\n"
    "           the pictures are the same for every count\n"
    "  --help   show this text\n"
    "\n"
    "Pictures and other files go where the script's commands put them.\n"
    "Exit status: 0 normal end, 1 fatal script error, 255 broken command table,\n"
    "non-zero after a file that cannot be read or written, 2 bad arguments.\n";

struct Options {
    bool runScript = true;
    std::string script = "default.qns";
    bool runConsole = false;
};

// Returns false when the arguments are not [script] [-].
bool ParseArguments(int argc, char** argv, Options& options) {
    if (argc > 3) return false;
    if (argc == 2 && std::string_view(argv[1]) == "-") {
        options.runScript = false;
        options.runConsole = true;
        return true;
    }
    if (argc >= 2) {
        std::string_view name = argv[1];
        if (!name.empty() && name[0] == '-') return false;  // "- -", or an option this program does not know
        options.script = name;
    }
    if (argc == 3) {
        if (std::string_view(argv[2]) != "-") return false;
        options.runConsole = true;
    }
    return true;
}

void RunStartUpScript(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    if (!file.is_open()) {
        std::cout << '"' << name << "\" is not found!" << std::endl;
        return;
    }
    std::cout << '"' << name << "\" found,executing" << std::endl;
    qn::RunScriptFile(file, name);
}

} // namespace

int main(int argc, char** argv) {
    qn::ChooseThreadCount(argc, argv, "quarlen");
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    Options options;
    if (!ParseArguments(argc, argv, options)) {
        std::cout << kUsage;
        return 2;
    }

    qn::SetBannerWaitsForInput(false);
    qn::StartModules({
        {qn::EngineStartUp, qn::EngineShutDown},
        {qn::DiagnosticsStartUp, nullptr},
        {qn::BannerStartUp, qn::BannerShutDown},
        {qn::StartInterpreter, nullptr},
    });

    qn::ResetInterpreter();
    if (options.runScript) RunStartUpScript(options.script);
    if (options.runConsole) qn::RunConsole();
    qn::ExitProgram(0);
}
