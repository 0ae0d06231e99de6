// ddviewer: runs the start-up script, lets the user choose a video mode on the
// console, then renders frames straight into the screen until Esc. The mouse
// steers by its movement when the pointer can be held at the screen centre,
// otherwise by its offset from the centre; Enter opens a command prompt on the
// graphics screen.
#include <csignal>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <string_view>

#include <unistd.h>

#include "common/program.h"
#include "ddviewer/draw.h"
#include "ddviewer/graphics.h"
#include "ddviewer/grobj.h"
#include "ddviewer/input.h"
#include "ddviewer/logfile.h"
#include "ddviewer/platform.h"
#include "ddviewer/textdriver.h"
#include "engine/engine.h"
#include "interp/interp.h"

namespace qn {

namespace {

struct VideoMode {
    const char* MenuText;
    int16_t Width;
    int16_t Height;
};

constexpr VideoMode kVideoModes[] = {
    {"640x480", 640, 480},
    {"800x600", 800, 600},
    {"1024x768", 1024, 768},
    {"1280x1024", 1280, 1024},
    {"1600x1200", 1600, 1200},
};
constexpr int kVideoModeCount = sizeof kVideoModes / sizeof kVideoModes[0];
constexpr int kScriptNameLimit = 255;
constexpr int kPointerAttempts = 5;

std::string ScriptName;
int32_t CentreX = 0;
int32_t CentreY = 0;
bool PointerCaptured = false;
int32_t SavedX = 0;
int32_t SavedY = 0;
int32_t PrevButtons = 0;
uint8_t LastKey = 0;
int32_t LastScan = 0;

// SIGINT and SIGTERM end the viewer through its normal shut-down: before the
// video mode at the next point where it waits or goes on, from the mode on as
// a close of the window. A second signal ends it at once.
volatile std::sig_atomic_t StopSignal = 0;

extern "C" void OnStopSignal(int signal) {
    if (StopSignal != 0) _exit(128 + signal);
    StopSignal = signal;
    PlatformRequestStop();
}

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;   // no restart: a wait for console input returns at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void EndIfStopped() {
    if (StopSignal == 0) return;
    std::cerr << "ddviewer: stopped by signal " << int(StopSignal) << std::endl;
    ExitProgram(128 + StopSignal);
}

// The display is gone (or failed): the closing lines go to the console, and the
// shut-down runs without the display.
[[noreturn]] void OnDisplayLost(const char* why) {
    RestoreConsoleStreams();
    std::cout << "ddviewer: " << why << std::endl;
    ExitProgramAtOnce(1);
}

void RunStartUpScript() {
    std::ifstream file(ScriptName, std::ios::binary);
    if (file.is_open()) {
        std::cout << '"' << ScriptName << '"' << " found,executing" << std::endl;
        RunScriptFile(file, ScriptName);
    } else {
        std::cout << '"' << ScriptName << '"' << " is not found!" << std::endl;
    }
}

// Returns only with a video mode set; "q" (or the end of the console input,
// where no choice can come any more) ends the program.
void ChooseVideoMode() {
    for (;;) {
        std::cout << "Select videomode:" << std::endl;
        for (int i = 0; i < kVideoModeCount; ++i)
            std::cout << std::setw(2) << i + 1 << ' ' << kVideoModes[i].MenuText << std::endl;
        std::cout << "Or press q to quit" << std::endl;
        std::string line;
        EndIfStopped();
        if (!std::getline(std::cin, line)) {
            EndIfStopped();
            std::cerr << "ddviewer: no video mode was chosen before the end of the input" << std::endl;
            ExitProgram(1);
        }
        if (line.empty()) continue;
        if (line[0] == 'q') ExitProgram(0);
        if (line[0] >= '1' && line[0] < '1' + kVideoModeCount) {
            const VideoMode& mode = kVideoModes[line[0] - '1'];
            if (InitGraph(mode.Width, mode.Height, 32)) return;
        }
    }
}

// True when the pointer can be placed and read back at two places.
bool PointerCanBeCaptured() {
    for (int attempt = 0; attempt < kPointerAttempts; ++attempt) {
        int32_t x, y, buttons;
        SetMousePos(0, 0);
        GetMouseState(x, y, buttons);
        if (x == 0 && y == 0) {
            SetMousePos(CentreX, CentreY);
            GetMouseState(x, y, buttons);
            if (x == CentreX && y == CentreY) return true;
        }
    }
    return false;
}

// A RENDERPORT typed at the console leaves the engine's port at its size; the
// screen's frames need the screen's size back (the console's own pictures are
// already written by then).
void RestoreScreenPort() {
    const GROBJ& screen = Screen();
    const RenderPort& port = state().Port;
    if (port.Width != screen.MaxX + 1 || port.Height != screen.MaxY + 1 || port.Projection != 0)
        renderport(0, screen.MaxX + 1, screen.MaxY + 1);
}

void TakeKey() {
    LastKey = ReadKey();
    LastScan = 0;
    if (LastKey == 0) LastScan = ReadKey();
    if (LastKey == 13) {
        std::cout << "Enter commands for Quarlen Script" << std::endl;
        std::cout << "close input by entering \"#eof\" or natural EOF marker (ascii 26) (Ctrl-z under dos & linux)"
                  << std::endl;
        RunConsole();
        RestoreScreenPort();
    }
    keypress(LastKey, LastScan);
}

// The pointer is held at the centre while a button is down; its movement away
// from the centre steers.
void SteerCaptured(int32_t x, int32_t y, int32_t buttons) {
    if (x == CentreX && y == CentreY && buttons == PrevButtons) return;
    if (buttons != 0 && PrevButtons == 0) {
        HideMouse();
        SavedX = x;
        SavedY = y;
        SetMousePos(CentreX, CentreY);
    } else if (buttons == 0 && PrevButtons != 0) {
        SetMousePos(SavedX, SavedY);
        ShowMouse();
    } else if (buttons != 0 && PrevButtons != 0) {
        pointermovecounts(x - CentreX, CentreY - y, buttons);
        SetMousePos(CentreX, CentreY);
    }
    PrevButtons = buttons;
}

// The offset from the centre steers while a button is held.
void SteerByOffset(int32_t x, int32_t y, int32_t buttons) {
    if (x != SavedX || y != SavedY || buttons != PrevButtons) {
        SavedX = x;
        SavedY = y;
        PrevButtons = buttons;
    }
    const GROBJ& screen = Screen();
    const float fx = float(2.0 * x / screen.MaxX - 1.0);
    const float fy = float(1.0 - 2.0 * y / screen.MaxY);
    pointermove(fx, fy, buttons);
}

void RunViewer(const std::string& argument) {
    ResetInterpreter();
    ScriptName = (argument.empty() || argument == "--m1") ? "default.qns" : argument.substr(0, kScriptNameLimit);
    RunStartUpScript();
    EndIfStopped();
    ChooseVideoMode();

    GROBJ& screen = Screen();
    if (screen.MaxX == 0 || screen.MaxY == 0) ExitProgram(1);
    std::cout << screen.MaxX << ' ' << screen.MaxY << std::endl;
    screen.OpaqueText = true;
    CentreX = screen.MaxX / 2;
    CentreY = screen.MaxY / 2;

    PointerCaptured = argument != "--m1" && PointerCanBeCaptured();
    if (!PointerCaptured) {
        std::cout << "Can't set mouse position,alternative controls used  [press enter to continue]" << std::endl;
        std::string line;
        std::getline(std::cin, line);   // a stop signal from here on arrives as a close of the window
    }
    renderport(0, screen.MaxX + 1, screen.MaxY + 1);
    setcolumncallback(CopyColumnToScreen, nullptr);

    while (LastKey != 27) {
        renderframe();
        GotoXY(screen, 0, 0);
        if (KeyPressed()) TakeKey();
        int32_t x, y, buttons;
        GetMouseState(x, y, buttons);
        if (PointerCaptured)
            SteerCaptured(x, y, buttons);
        else
            SteerByOffset(x, y, buttons);
    }
    std::cerr << "Esc pressed" << std::endl;
    EndOfCommands();
}

} // namespace

} // namespace qn

namespace {

constexpr const char* kUsage =
    "usage: ddviewer [script | --m1]\n"
    "       ddviewer --help\n"
    "\n"
    "Runs a Quarlen scene script, offers a video-mode menu on the console, then\n"
    "shows the scene full-screen (or in a window of the chosen size).\n"
    "\n"
    "  script   the start-up script (default: default.qns)\n"
    "  --m1     run default.qns and steer by the pointer's offset from the centre\n"
    "  --threads N  spread the engine's work over N threads, 1 to 256 (default:\n"
    "           the QN_THREADS environment variable, else all hardware threads);\n"
    "           the pictures are the same for every count\n"
    "  --help   show this text\n"
    "\n"
    "Keys: arrows move and turn, Home/Page Up lower/raise, End/Page Down step\n"
    "left/right, g follows the ground, t/T texture scale, r new landscape,\n"
    "Enter opens a prompt for statements up to a line \"#eof\" (F12 there saves a\n"
    "PCX screenshot), Esc quits.\n"
    "Mouse: move with the left button to fly and turn, with the right to slide\n"
    "and climb.\n"
    "Exit status: 0 normal end (also after SIGINT or SIGTERM once a video mode is\n"
    "set), 1 fatal script error, lost display or no video mode chosen, 2 a file\n"
    "that cannot be read or written, 6 out of memory, 128 + N stopped by signal N\n"
    "before a video mode was set, 255 broken command table or pixel size.\n";

} // namespace

int main(int argc, char** argv) {
    using namespace qn;
    ChooseThreadCount(argc, argv, "ddviewer");
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    SetProgramPath(argc > 0 ? argv[0] : "");
    InstallStopSignals();
    PlatformSetLostHandler(OnDisplayLost);
    StartModules({
        {LogStartUp, LogShutDown},
        {KeyQueueStartUp, nullptr},
        {BannerStartUp, BannerShutDown},
        {DrawingStartUp, nullptr},
        {GraphicsStartUp, GraphicsShutDown},
        {PointerStartUp, nullptr},
        {EngineStartUp, EngineShutDown},
        {DiagnosticsStartUp, nullptr},
        {StartInterpreter, nullptr},
    });
    RunViewer(argc > 1 ? argv[1] : "");
    ExitProgram(0);
}
