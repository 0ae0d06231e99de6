// glviewer [script] [GLUT options]: runs the start-up script, then shows the
// scene in a GLUT window that the keyboard and the mouse fly through.
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "common/program.h"
#include "engine/engine.h"
#include "glviewer/viewer.h"
#include "interp/interp.h"

namespace {

constexpr const char* kUsage =
    "usage: glviewer [script] [GLUT options]\n"
    "       glviewer --help\n"
    "\n"
    "Runs a Quarlen scene script, then shows the scene in a window.\n"
    "\n"
    "  script         the start-up script (default: default.qns)\n"
    "  GLUT options   every argument also goes to glutInit, e.g. -display NAME\n"
    "  --threads N    spread the engine's work over N threads, 1 to 256 (default:\n"
    "                 the QN_THREADS environment variable, else all hardware\n"
    "                 threads); the pictures are the same for every count\n"
    "  --help         show this text\n"
    "\n"
    "Keys: arrows move and turn, Home/Page Up lower/raise, End/Page Down step\n"
    "left/right, g follows the ground, t/T texture scale, r new landscape,\n"
    "Enter reads statements from standard input up to a line \"#eof\", Esc quits.\n"
    "Mouse: a left drag flies and turns, a right or middle drag slides and climbs.\n"
    "Exit status: 0 normal end, 1 fatal script error, no display or lost display,\n"
    "2 a file that cannot be read or written, 6 out of memory, 255 broken command\n"
    "table.\n";

} // namespace

int main(int argc, char** argv) {
    qn::ChooseThreadCount(argc, argv, "glviewer");
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }

    qn::StartModules({
        {qn::EngineStartUp, qn::EngineShutDown},
        {qn::DiagnosticsStartUp, nullptr},
        {qn::BannerStartUp, qn::BannerShutDown},
        {qn::StartInterpreter, nullptr},
    });

    qn::ResetViewer();
    qn::ResetInterpreter();

    const std::string scriptName = argc > 1 ? argv[1] : "default.qns";
    {
        std::ifstream script(scriptName, std::ios::binary);
        if (script.is_open()) {
            std::cout << '"' << scriptName << "\" found,executing" << std::endl;
            qn::RunScriptFile(script, scriptName);
        } else {
            std::cout << '"' << scriptName << "\" is not found!" << std::endl;
        }
    }  // closed here; an error on closing is of no interest

    qn::setcolumncallback(qn::CopyColumn, nullptr);

    std::string reason;
    if (!qn::DisplayAvailable(argc, argv, reason)) {
        std::cout << "glviewer: no display available (" << reason << ")" << std::endl;
        qn::ExitProgram(1);
    }
    qn::RunWindow(argc, argv);
}
