// glviewer [options] [script] [GLUT options]: runs the start-up script, then
// shows the scene in a GLUT window that the keyboard and the mouse fly through.
#include <iostream>
#include <string>

#include "engine/engine.h"
#include "glviewer/viewer.h"
#include "interp/interp.h"
#include "shell/arguments.h"
#include "shell/banner.h"
#include "shell/program.h"
#include "shell/startup_script.h"
#include "shell/stop_signals.h"

namespace {

// The text ApplyCommonOptions gets with the tool's name; besides the options it is the only
// description here of the keys, the mouse and the exit statuses, so a change to any of them needs
// a matching change in this text.
constexpr const char* kUsage =
    "usage: glviewer [options] [script] [GLUT options]\n"
    "       glviewer --help | --version\n"
    "\n"
    "Runs a Quarlen scene script, then shows the scene in a window.\n"
    "\n"
    "  script         the start-up script (default: default.qns): the first\n"
    "                 argument that is not an option\n"
    "  GLUT options   go to glutInit: -display NAME, -geometry WxH+X+Y, -direct,\n"
    "                 -indirect, -iconic, -gldebug, -sync\n"
    "  --size WxH     the window's size (default 500x500, or -geometry's)\n"
    "  --quiet, -q    none of the lines printed for every frame (\"redrawing...\",\n"
    "                 \"Clocks per frame:\" and an empty line)\n"
    "  --screenshots DIR  where p writes its screenshots and v its recorded\n"
    "                 flights (default: the current folder)\n"
    "  --threads N    spread the engine's work over N threads, 1 to 256 (default:\n"
    "                 the QN_THREADS environment variable, else all hardware\n"
    "                 threads); the pictures are the same for every count\n"
    "  -C DIR, --chdir DIR\n"
    "                 run as if started in DIR: the script's name and every file\n"
    "                 name in it are taken from DIR (without it, from the current\n"
    "                 folder)\n"
    "  --version      show \"glviewer VERSION\" and the project's name; with\n"
    "                 --quiet, the version number alone\n"
    "  --help, -h     show this text\n"
    "\n"
    "An option's value follows it as the next argument or after '=' (--size 800x600,\n"
    "--size=800x600; GLUT's options only the first way); after \"--\" every\n"
    "argument is an ordinary one. Another argument beginning with '-' is refused.\n"
    "\n"
    "Keys: arrows or w/s (forward, back) and a/d (turn) move and turn, End/Page\n"
    "Down or q/e step left/right, Page Up/Home or Space/c rise/sink, i/k look\n"
    "up/down (at most the window's height either way) and o levels the view,\n"
    "- and + halve and double the flight speed (7 speeds; the middle one moves\n"
    "0.8 cells a key), g follows the ground, t/T texture scale, r new landscape,\n"
    "F11 full screen on and off, p saves the frame as shown (without help or\n"
    "notes) as the next free glviewer-NNNN.png and says where, v starts and\n"
    "stops recording the flight as keyframes (4 a second) into the next free\n"
    "glviewer-flight-NNNN.qnp, which quarlen's LOADPATH and FLY render, F1 shows\n"
    "or hides help and status over the picture (a short form in small windows),\n"
    "Enter reads statements from standard input up to a line \"#eof\" or Ctrl-D\n"
    "(a missing file or a fatal error there ends only that run; keys pressed in\n"
    "the window meanwhile are dropped), Esc quits (then Enter in the terminal\n"
    "closes).\n"
    "Mouse: hold the left button to fly and turn, the right or middle one to slide\n"
    "and climb, the farther from the window's centre the faster (up to 10 cells or\n"
    "30 degrees per tenth of a second, whatever the frame rate); the wheel looks\n"
    "up and down. The window's title shows frames per second, position, heading,\n"
    "height and pitch.\n"
    "SIGINT or SIGTERM close the window; before it opens they end the viewer.\n"
    "Script errors and warnings also go to standard error with their place, as in\n"
    "scene.qns:12:8: error: illegal char '\"' (<stdin> for console statements).\n"
    "Exit status: 0 normal end (also after SIGINT or SIGTERM in the window), 1\n"
    "fatal script error, no display or lost display, 2 a file that cannot be read\n"
    "or written, 6 out of memory, 64 bad arguments (named on standard error: an\n"
    "unknown option, an option twice or without its value, a value out of range,\n"
    "a -C folder that cannot be entered), 128 + N stopped by signal N\n"
    "before the window opened, 255 broken command table.\n";

} // namespace

// The order matters: arguments are checked before any module starts, stop signals are caught
// before the script runs, and the window opens only after the script has ended without a stop.
int main(int argc, char** argv) {
    qn::ViewerOptions options;
    // ParseViewerOptions takes argc by reference and leaves GLUT's own options in argv, so the
    // later display check and window see only what glutInit is meant to read.
    if (auto error = qn::ParseViewerOptions(argc, argv, options)) qn::RefuseArguments("glviewer", *error);
    // Gets the quiet flag because --version with --quiet prints the version number alone; it also
    // handles -C, which must take effect before the script's name is looked up.
    qn::ApplyCommonOptions("glviewer", options.Common, kUsage, options.Quiet);
    // Chosen before the modules start, so the quiet choice is in place from their first output on.
    if (options.Quiet) qn::ChooseQuietTrace(qn::QuietRun::Viewer);

    // Installed before the script runs, so by the usage text a SIGINT or SIGTERM during it ends
    // the viewer with 128 + N.
    qn::InstallStopSignals();
    // Each pair is a module's start-up and its shut-down; nullptr marks a module with no shut-down
    // step.
    qn::StartModules({
        {qn::EngineStartUp, qn::EngineShutDown},
        {qn::DiagnosticsStartUp, nullptr},
        {qn::BannerStartUp, qn::BannerShutDown},
        {qn::StartInterpreter, nullptr},
    });

    // The viewer's settings are reset and set from the options before the interpreter is reset and
    // the script runs.
    qn::ResetViewer();
    qn::SetQuiet(options.Quiet);
    qn::SetScreenshotFolder(options.ScreenshotFolder);
    qn::ResetInterpreter();

    qn::RunStartUpScript(options.Script);
    // A stop signal that came while the script ran ends the program here, before any window opens.
    qn::EndIfStopped("glviewer");

    // Set only after the script. CopyColumn does nothing but flush while there is no display
    // picture (NewDisplay makes one), so frames drawn before the window exists are not copied.
    qn::setcolumncallback(qn::CopyColumn, nullptr);

    std::string reason;
    // Gets argc and argv because GLUT's options left in them (such as -display) decide which
    // display is tried.
    if (!qn::DisplayAvailable(argc, argv, reason)) {
        std::cout << "glviewer: no display available (" << reason << ")" << std::endl;
        qn::ExitProgram(1);
    }
    qn::RunWindow(argc, argv, options);
}
