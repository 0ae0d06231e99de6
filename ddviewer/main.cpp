// ddviewer: runs the start-up script, lets the user choose a video mode on the
// console, then renders frames straight into the screen until Esc. The mouse
// steers by its movement when the pointer can be held at the screen centre,
// otherwise by its offset from the centre; Enter opens a command prompt on the
// graphics screen.
#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <iomanip>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "ddviewer/column_copy.h"
#include "ddviewer/controller.h"
#include "ddviewer/draw.h"
#include "ddviewer/frame_count.h"
#include "ddviewer/graphics.h"
#include "ddviewer/grobj.h"
#include "ddviewer/input.h"
#include "ddviewer/logfile.h"
#include "ddviewer/overlay.h"
#include "ddviewer/pcx.h"
#include "ddviewer/platform.h"
#include "ddviewer/textdriver.h"
#include "ddviewer/video_modes.h"
#include "engine/engine.h"
#include "engine/key_codes.h"
#include "interp/dropped_file.h"
#include "interp/interp.h"
#include "shell/arguments.h"
#include "shell/banner.h"
#include "shell/flight_recorder.h"
#include "shell/program.h"
#include "shell/screenshot.h"
#include "shell/startup_script.h"
#include "shell/stop_signals.h"
#include "shell/viewer_keys.h"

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

// What the command line chooses beside the script.
struct ViewerOptions {
    bool Quiet = false;   // no per-frame engine lines on the screen
    std::string ScreenshotFolder;  // --screenshots: where p writes (empty: the current folder)
    // Captured steering: pointer counts are multiplied by these before they
    // reach the engine, across and along. At 1 a 200-count stroke flies 4
    // cells and turns 40 degrees, too little to get anywhere by hand.
    int32_t GainAcross = 3;
    int32_t GainAlong = 8;
};

// The pointer as the frame loop steers by it.
struct PointerSteering {
    int32_t CentreX = 0;
    int32_t CentreY = 0;
    bool Captured = false;    // steering by movement, the pointer held at the centre
    int32_t SavedX = 0;       // captured: where the pointer was when a button went down;
    int32_t SavedY = 0;       // otherwise the last position seen
    int32_t PrevButtons = 0;
};

// The viewer's state over its run.
struct ViewerState {
    ViewerOptions Options;
    std::string ScriptName;
    PointerSteering Pointer;
    uint8_t LastKey = 0;      // the character read last; 27 (Esc) ends the frame loop
    int32_t LastScan = 0;     // its extended code, 0 for an ordinary character
    int32_t Speed = 0;        // the flight speed setting (- and +), 0 the plain one
};

ViewerState viewer;
FlightRecorder recorder;  // v: the flight as keyframes (apart: it owns an open file)

constexpr int32_t kMaxPointerGain = 100;
constexpr int32_t kPitchStepsPerScreen = 20;   // a pitch key or wheel notch moves the horizon 1/20 of the screen

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// SIGINT and SIGTERM (shell/stop_signals.h): before the video mode the viewer
// ends at the next point where it waits or goes on; from the mode on a stop
// arrives as a close of the window (PlatformRequestStop).
void EndIfStopped() { qn::EndIfStopped("ddviewer"); }

// The display is gone (or failed): the closing lines go to the console, and the
// shut-down runs without the display.
[[noreturn]] void OnDisplayLost(const char* why) {
    RestoreConsoleStreams();
    std::cout << "ddviewer: " << why << std::endl;
    ExitProgramAtOnce(1);
}

// The menu's own lines go to standard output as always; the display's modes
// follow on standard error, each with its letter, where a person answers the
// menu at a terminal (a script feeding the menu gets the menu's own lines alone;
// the letters choose the same modes).
void ShowExtraModes(const std::vector<ExtraMode>& modes) {
    if (modes.empty() || !isatty(STDIN_FILENO)) return;
    std::cout.flush();
    for (const ExtraMode& mode : modes)
        std::cerr << ' ' << mode.Letter << ' ' << mode.Size.Width << 'x' << mode.Size.Height
                  << (mode.Display ? "" : " (window)") << std::endl;
}

// Returns only with a video mode set; "q" (or the end of the console input,
// where no choice can come any more) ends the program.
void ChooseVideoMode() {
    std::vector<PlatformSize> fixed, display;
    for (const VideoMode& mode : kVideoModes) fixed.push_back({mode.Width, mode.Height});
    PlatformSize desktop{};
    std::vector<ExtraMode> extra;
    if (PlatformDisplayModes(display, desktop)) extra = ExtraVideoModes(fixed, display, desktop);
    for (;;) {
        std::cout << "Select videomode:" << std::endl;
        for (int i = 0; i < kVideoModeCount; ++i)
            std::cout << std::setw(2) << i + 1 << ' ' << kVideoModes[i].MenuText << std::endl;
        ShowExtraModes(extra);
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
        } else if (const ExtraMode* mode = ExtraModeFor(extra, line[0])) {
            if (InitGraph(int16_t(mode->Size.Width), int16_t(mode->Size.Height), 32)) return;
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
            SetMousePos(viewer.Pointer.CentreX, viewer.Pointer.CentreY);
            GetMouseState(x, y, buttons);
            if (x == viewer.Pointer.CentreX && y == viewer.Pointer.CentreY) return true;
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

// Moves the horizon by `steps` pitch steps (positive: look up), within the
// screen's height either way.
void Pitch(int32_t steps) {
    if (steps == 0) return;
    const int32_t height = Screen().MaxY + 1;
    const int32_t step = std::max(height / kPitchStepsPerScreen, 1);
    sethorizonoffset(LimitedPitch(int64_t{horizonoffset()} + int64_t{steps} * step, height));
}

// p: the engine's last frame (the picture without the text over it) as the
// next numbered PNG; where it went shows at the bottom for a while and goes
// to standard error.
void TakeScreenshot() {
    const ScreenshotResult result = SaveScreenshot(viewer.Options.ScreenshotFolder, "ddviewer");
    if (result.Saved) std::cerr << "ddviewer: screenshot saved to " << result.Path << std::endl;
    else std::cerr << "ddviewer: screenshot not saved: " << result.Problem << std::endl;
    ShowNotice(ScreenshotNotice(result));
}

// v: starts recording the camera as keyframes, or stops and closes the file;
// where it goes shows at the bottom (all the while recording) and goes to
// standard error.
void ToggleRecording() {
    std::string problem;
    const double now = SteadySeconds();
    if (!recorder.Recording()) {
        if (recorder.Start(viewer.Options.ScreenshotFolder, "ddviewer-flight", now, problem)) {
            std::cerr << "ddviewer: recording the flight to " << recorder.Path() << std::endl;
            ShowNotice(RecordingNotice(recorder));
            return;
        }
    } else if (recorder.Stop(now, problem)) {
        std::cerr << "ddviewer: flight recorded, " << recorder.Keys() << " keys in " << recorder.Path() << std::endl;
        ShowNotice(RecordingNotice(recorder));
        return;
    }
    std::cerr << "ddviewer: flight not recorded: " << problem << std::endl;
    ShowNotice({"Flight not recorded:", problem});
}

// Files dropped on the window: each loads as what its content is, so the
// next frame shows it; what came of each shows at the bottom and goes to
// standard error. A file that cannot be loaded changes nothing.
void LoadDroppedFiles() {
    int64_t refused = 0;
    const std::vector<std::string> files = TakeDroppedFiles(refused);
    std::vector<std::string> notice;
    for (const std::string& path : files) {
        const DroppedFileResult result = LoadDroppedFile(path);
        std::cerr << "ddviewer: dropped file \"" << path << "\" " << result.Text << std::endl;
        notice.push_back("Dropped " + path + ":");
        notice.push_back(result.Text);
    }
    if (refused > 0) {
        const std::string more = std::to_string(refused) + " more dropped files not loaded (at most " +
                                 std::to_string(kDroppedFileLimit) + " at once)";
        std::cerr << "ddviewer: " << more << std::endl;
        notice.push_back(more);
    }
    if (!notice.empty()) ShowNotice(notice);
}

void ChangeSpeed(SpeedKey key) {
    viewer.Speed = StepSpeed(viewer.Speed, key);
    setflightspeed(SpeedFactor(viewer.Speed));
    SetOverlaySpeed(viewer.Speed);
}

void TakeKey() {
    viewer.LastKey = ReadKey();
    viewer.LastScan = 0;
    if (viewer.LastKey == 0) viewer.LastScan = ReadKey();
    if (viewer.LastKey == 13) {
        std::cout << "Enter commands for Quarlen Script" << std::endl;
        std::cout << "close input by entering \"#eof\" or natural EOF marker (ascii 26) (Ctrl-z under dos & linux)"
                  << std::endl;
        DrawBottomLines(Screen(), {"Prompt open: the view waits. Type statements; a line #eof,",
                                   "or Ctrl-Z / Ctrl-D at its start, returns to the view."});
        RunViewerConsole();   // a stop inside ends only the run
        RestoreScreenPort();
        PauseController();    // the time at the prompt does not steer
    }
    if (viewer.LastKey == 0 && viewer.LastScan == pc_key::F1) ToggleOverlay();
    // The laptop keys stand for the cursor block; the pitch keys are the viewer's own.
    if (const std::optional<FlightKey> flight = TranslateAlternativeKey(viewer.LastKey)) {
        keypress(flight->Character, flight->Code);
        return;
    }
    if (const SpeedKey speed = SpeedKeyOf(viewer.LastKey); speed != SpeedKey::None) {
        ChangeSpeed(speed);
        return;
    }
    if (viewer.LastKey == kScreenshotKey) {
        TakeScreenshot();
        return;
    }
    if (viewer.LastKey == kRecordKey) {
        ToggleRecording();
        return;
    }
    switch (PitchKeyOf(viewer.LastKey)) {
    case PitchKey::Up: Pitch(1); return;
    case PitchKey::Down: Pitch(-1); return;
    case PitchKey::Level: sethorizonoffset(0); return;
    case PitchKey::None: break;
    }
    keypress(viewer.LastKey, viewer.LastScan);
}

// The pointer is held at the centre while a button is down; its movement away
// from the centre steers.
void SteerCaptured(int32_t x, int32_t y, int32_t buttons) {
    PointerSteering& p = viewer.Pointer;
    if (x == p.CentreX && y == p.CentreY && buttons == p.PrevButtons) return;
    if (buttons != 0 && p.PrevButtons == 0) {
        HideMouse();
        p.SavedX = x;
        p.SavedY = y;
        SetMousePos(p.CentreX, p.CentreY);
    } else if (buttons == 0 && p.PrevButtons != 0) {
        SetMousePos(p.SavedX, p.SavedY);
        ShowMouse();
    } else if (buttons != 0 && p.PrevButtons != 0) {
        const ViewerOptions& gain = viewer.Options;
        pointermovecounts((x - p.CentreX) * gain.GainAcross, (p.CentreY - y) * gain.GainAlong, buttons);
        SetMousePos(p.CentreX, p.CentreY);
    }
    p.PrevButtons = buttons;
}

// The offset from the centre steers while a button is held.
void SteerByOffset(int32_t x, int32_t y, int32_t buttons) {
    PointerSteering& p = viewer.Pointer;
    if (x != p.SavedX || y != p.SavedY || buttons != p.PrevButtons) {
        p.SavedX = x;
        p.SavedY = y;
        p.PrevButtons = buttons;
    }
    const GROBJ& screen = Screen();
    const float fx = float(2.0 * x / screen.MaxX - 1.0);
    const float fy = float(1.0 - 2.0 * y / screen.MaxY);
    pointermove(fx, fy, buttons);
}

// "A,B" with both whole numbers from 1 to kMaxPointerGain.
bool ParseGains(std::string_view text, int32_t& across, int32_t& along) {
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos) return false;
    const auto number = [](std::string_view digits, int32_t& value) {
        if (digits.empty() || digits.size() > 3) return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        return value >= 1 && value <= kMaxPointerGain;
    };
    int32_t a, b;
    if (!number(text.substr(0, comma), a) || !number(text.substr(comma + 1), b)) return false;
    across = a;
    along = b;
    return true;
}

// The command line by the one rule (shell/arguments.h). The script is the
// first ordinary argument; "--m1" before it runs default.qns, as when "--m1"
// stood alone, and the steering by the pointer's offset; later ordinary
// arguments are ignored.
std::string TakeViewerOptions(int argc, char** argv, CommonOptions& common, bool& alternativeSteering) {
    std::vector<std::string> positional;
    size_t scriptsBeforeM1 = 0;
    std::vector<OptionRule> rules;
    AddCommonOptionRules(rules, common);
    rules.push_back({"--quiet", "-q", {}, [](std::string_view) {
                         viewer.Options.Quiet = true;
                         return std::string();
                     }});
    rules.push_back({"--m1", {}, {}, [&](std::string_view) {
                         alternativeSteering = true;
                         scriptsBeforeM1 = positional.size();
                         return std::string();
                     }});
    rules.push_back({"--frames", {}, "N", [](std::string_view value) {
                         int64_t count = 0;
                         for (char c : value) {
                             if (c < '0' || c > '9' || count >= 1000000000) return std::string("not a whole number of frames from 1 to 1000000000");
                             count = count * 10 + (c - '0');
                         }
                         if (count <= 0) return std::string("not a whole number of frames from 1 to 1000000000");
                         Frames().Limit = count;
                         return std::string();
                     }});
    rules.push_back({"--screenshots", {}, "DIR", [](std::string_view value) {
                         if (value.empty()) return std::string("give a folder");
                         viewer.Options.ScreenshotFolder = std::string(value);
                         return std::string();
                     }});
    rules.push_back({"--pointer-gain", {}, "A,B", [](std::string_view value) {
                         if (ParseGains(value, viewer.Options.GainAcross, viewer.Options.GainAlong)) return std::string();
                         return "give two whole numbers from 1 to " + std::to_string(kMaxPointerGain) + " such as 3,8";
                     }});
    if (auto error = ParseArguments(argc, argv, rules, positional)) RefuseArguments("ddviewer", *error);
    if (positional.empty() || (alternativeSteering && scriptsBeforeM1 == 0)) return "default.qns";
    return positional.front();
}

void RunViewer(const std::string& script, bool alternativeSteering) {
    ResetInterpreter();
    viewer.ScriptName = script.empty() ? "default.qns" : script.substr(0, kScriptNameLimit);
    RunStartUpScript(viewer.ScriptName);
    EndIfStopped();
    ChooseVideoMode();

    GROBJ& screen = Screen();
    if (screen.MaxX == 0 || screen.MaxY == 0) ExitProgram(1);
    std::cout << screen.MaxX << ' ' << screen.MaxY << std::endl;
    screen.OpaqueText = true;
    viewer.Pointer.CentreX = screen.MaxX / 2;
    viewer.Pointer.CentreY = screen.MaxY / 2;

    viewer.Pointer.Captured = !alternativeSteering && PointerCanBeCaptured();
    if (!viewer.Pointer.Captured) {
        std::cout << "Can't set mouse position,alternative controls used  [press enter to continue]" << std::endl;
        std::string line;
        std::getline(std::cin, line);   // a stop signal from here on arrives as a close of the window
    }
    renderport(0, screen.MaxX + 1, screen.MaxY + 1);
    setcolumncallback(Frames().Limit > 0 ? TimedCopyColumnToScreen : CopyColumnToScreen, nullptr);

    while (viewer.LastKey != 27) {
        BeginFrame();
        renderframe();
        FlushColumnsToScreen();
        if (EndFrame()) viewer.LastKey = 27;   // --frames: the last frame is shown, then the way out of Esc
        NoteFrameDone();
        if (recorder.Recording()) {
            recorder.Step(SteadySeconds());
            ShowNotice(RecordingNotice(recorder));   // kept up all the while
        }
        DrawOverlayIfShown(screen);
        GotoXY(screen, 0, 0);
        if (KeyPressed()) TakeKey();
        int32_t x, y, buttons;
        GetMouseState(x, y, buttons);
        if (viewer.Pointer.Captured)
            SteerCaptured(x, y, buttons);
        else
            SteerByOffset(x, y, buttons);
        Pitch(TakeWheelSteps());
        SteerByControllerNow(SteadySeconds(), screen.MaxY + 1);
        LoadDroppedFiles();
    }
    if (recorder.Recording()) ToggleRecording();   // the last key, and the file closed
    if (Frames().Limit > 0) {
        KeyPressed();   // presents the last frame
        SetBannerWaitsForInput(false);
    } else {
        // The closing lines start on a clear screen, not over the last frame
        // and its overlay; the note at the bottom stays below them.
        ClearObject(screen);
        DrawBottomLines(screen, {"ddviewer is ending: press Enter to close it."});
    }
    std::cerr << "Esc pressed" << std::endl;
    ReportFrameRate();
    EndOfCommands();
}

} // namespace

} // namespace qn

namespace {

constexpr const char* kUsage =
    "usage: ddviewer [options] [script | --m1]\n"
    "       ddviewer --help | --version\n"
    "\n"
    "Runs a Quarlen scene script, offers a video-mode menu on the console, then\n"
    "shows the scene full-screen (or in a window of the chosen size).\n"
    "\n"
    "  script   the start-up script (default: default.qns)\n"
    "  --m1     run default.qns and steer by the pointer's offset from the centre\n"
    "  --quiet, -q  none of the lines the engine prints for every frame (its\n"
    "           \"Clocks per frame:\" line and an empty line); the rest shows\n"
    "  --frames N  show N frames, then end as after Esc without waiting, and\n"
    "           print the frame rate after the first frame, and that of the\n"
    "           rendering alone, on standard error (for measuring)\n"
    "  --pointer-gain A,B  multiply the mouse's counts across (turn, slide) by A\n"
    "           and along (fly, climb) by B, 1 to 100 each (default 3,8; 1,1\n"
    "           gives 0.02 cells and 0.2 degrees a count)\n"
    "  --screenshots DIR  where p writes its screenshots and v its recorded\n"
    "           flights (default: the current folder)\n"
    "  --threads N  spread the engine's work over N threads, 1 to 256 (default:\n"
    "           the QN_THREADS environment variable, else all hardware threads);\n"
    "           the pictures are the same for every count\n"
    "  -C DIR, --chdir DIR  run as if started in DIR: the script's name and\n"
    "           every file name in it are taken from DIR (without it, from the\n"
    "           current folder)\n"
    "  --version  show \"ddviewer VERSION\" and the project's name; with --quiet,\n"
    "           the version number alone\n"
    "  --help, -h  show this text\n"
    "\n"
    "An option's value follows it as the next argument or after '='\n"
    "(--frames 100, --frames=100); after \"--\" every argument is an ordinary one.\n"
    "\n"
    "Keys: arrows move and turn, Home/Page Up lower/raise, End/Page Down step\n"
    "left/right, g follows the ground, t/T texture scale, r new landscape,\n"
    "Enter opens a prompt for statements up to a line \"#eof\" (or Ctrl-Z or\n"
    "Ctrl-D at a line's start; F12 there saves a PCX screenshot; a missing file\n"
    "or a fatal error there ends only that run), Esc quits.\n"
    "Without a cursor block: w/s forward/back, a/d turn, q/e step left/right,\n"
    "Space/c up/down. i/k look up/down (the horizon moves 1/20 of the screen,\n"
    "at most the screen's height either way), o looks level. - and + halve and\n"
    "double the flight speed of keys and mouse (7 speeds, the middle one as\n"
    "above). p saves the frame without the text over it as the next free\n"
    "ddviewer-NNNN.png and says where; v starts and stops recording the flight\n"
    "as keyframes (4 a second) into the next free ddviewer-flight-NNNN.qnp,\n"
    "which quarlen's LOADPATH and FLY render. F1 shows or hides the keys and a\n"
    "status line (frame rate, position, heading, height, pitch, speed) over the\n"
    "picture.\n"
    "Mouse: move with the left button to fly and turn, with the right to slide\n"
    "and climb; the wheel looks up and down.\n"
    "Dropped files: a file dropped on the window loads as what its content is,\n"
    "and the next frame shows it: a picture (any PNG but an 8- or 16-bit grey\n"
    "one, JPEG, P6) as the ground's colours, lit, as LOADGROUNDCOLORS 'file'\n"
    "loads it; anything else (8- or 16-bit grey PNG, P5, .raw/.r16 samples,\n"
    "GeoTIFF and other elevation models) as the height map, as LOADHEIGHTMAP\n"
    "'file' loads it. The bottom of the screen and standard error say what each\n"
    "became, or why it was not loaded (the view goes on as it was); F1 names\n"
    "the loaded files.\n"
    "Game controller: the left stick flies (20 cells a second) and slides, the\n"
    "right stick turns (90 degrees a second) and looks up and down, the right\n"
    "and left triggers climb and sink (10 units a second), whatever the frame rate.\n"
    "Video modes: the menu's five modes come first; the display's own modes\n"
    "(and a 16:9 one) follow on standard error, chosen by their letter. A mode\n"
    "the display lacks opens a window, never larger than the desktop.\n"
    "Script errors and warnings also go to standard error with their place, as in\n"
    "scene.qns:12:8: error: illegal char '\"' (<stdin> for console statements).\n"
    "Exit status: 0 normal end (also after SIGINT or SIGTERM once a video mode is\n"
    "set), 1 fatal script error, lost display or no video mode chosen, 2 a file\n"
    "that cannot be read or written, 6 out of memory, 64 bad arguments (named on\n"
    "standard error: an unknown option, an option twice or without its value, a\n"
    "value out of range, a -C folder that cannot be entered), 128 + N stopped by\n"
    "signal N before a video mode was set, 255 broken command table or pixel size.\n";

} // namespace

int main(int argc, char** argv) {
    using namespace qn;
    CommonOptions common;
    bool alternativeSteering = false;
    const std::string script = TakeViewerOptions(argc, argv, common, alternativeSteering);
    ApplyCommonOptions("ddviewer", common, kUsage, viewer.Options.Quiet);
    if (viewer.Options.Quiet) ChooseQuietTrace(QuietRun::Viewer);
    SetProgramPath(argc > 0 ? argv[0] : "");
    InstallStopSignals(PlatformRequestStop);
    PlatformSetLostHandler(OnDisplayLost);
    StartModules({
        {LogStartUp, LogShutDown},
        {KeyQueueStartUp, nullptr},
        {BannerStartUp, BannerShutDown},
        {DrawingStartUp, nullptr},
        {InitScreenshotBase, nullptr},
        {GraphicsStartUp, GraphicsShutDown},
        {PointerStartUp, nullptr},
        {EngineStartUp, EngineShutDown},
        {DiagnosticsStartUp, nullptr},
        {StartInterpreter, nullptr},
    });
    RunViewer(script, alternativeSteering);
    ExitProgram(0);
}
