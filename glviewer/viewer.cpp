// The windowed viewer's handlers of the window's events. The engine draws into
// its ImageBuffer; the viewer converts each finished column into its display
// picture at once and hands the whole picture to the window (glviewer/platform.h)
// as one image per frame.
#include "glviewer/viewer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "engine/key_codes.h"
#include "glviewer/column_copy.h"
#include "glviewer/overlay.h"
#include "glviewer/platform.h"
#include "interp/interp.h"
#include "interp/loaded_files.h"
#include "shell/flight_recorder.h"
#include "shell/program.h"
#include "shell/screenshot.h"
#include "shell/stop_signals.h"
#include "shell/viewer_keys.h"

namespace qn {

namespace {

// Everything the viewer keeps between two handlers. ResetViewer starts it
// afresh but for the options (Quiet, ScreenshotFolder) and the clock.
struct ViewerState {
    TextBox Box;                 // the overlay or a notice, drawn over the picture
    bool OverlayShown = false;   // F1
    int32_t Speed = 0;           // the flight speed setting (- and +), 0 the plain one
    std::vector<std::string> Notice;  // said over the frames (where a screenshot went) until NoticeUntil
    double NoticeUntil = 0;
    std::string ScreenshotFolder;  // --screenshots: where p writes (empty: the current folder)

    int32_t MouseButtons = 0;    // 1 left, 2 right, 4 middle
    int32_t MouseX = 0;          // the pointer in window pixels, 0, 0 at the top left
    int32_t MouseY = 0;
    double (*Clock)() = WindowSeconds;
    double LastSteer = 0;        // when the pointer last moved the camera

    double RateSince = 0;        // start of the frames counted for the rate
    int32_t RateFrames = 0;
    double FramesPerSecond = 0;
    bool RateStarted = false;

    bool Quiet = false;          // --quiet: no per-frame lines
    bool HandlerBusy = false;    // a guarded handler is running
};
ViewerState Viewer;
FlightRecorder Recorder;  // v: the flight as keyframes (apart: it owns an open file)

constexpr double kStatusInterval = 0.5;  // seconds between two window titles
constexpr const char* kConsoleTitle =
    "Quarlen - console: type statements in the terminal, #eof or Ctrl-D to return";
constexpr const char* kEndedTitle = "Quarlen - ended: press Enter in the terminal to close";

// The re-entrancy guard of the guarded handlers: entered() is false when another
// guarded handler is still running, after the message and the wait for a line.
class HandlerGuard {
public:
    HandlerGuard() : entered_(!Viewer.HandlerBusy) {
        if (entered_) {
            Viewer.HandlerBusy = true;
            return;
        }
        std::cout << "(multitasking jokes?) .handler called second time before other ended."
                     "To avoid bugs,message has been missed."
                  << std::endl;
        std::string line;
        std::getline(std::cin, line);
    }
    ~HandlerGuard() {
        if (entered_) Viewer.HandlerBusy = false;
    }
    HandlerGuard(const HandlerGuard&) = delete;
    HandlerGuard& operator=(const HandlerGuard&) = delete;

    bool entered() const { return entered_; }

private:
    bool entered_;
};

void PutCrossPixel(int32_t x, int32_t y) {
    const DisplayPicture picture = Display();
    if (static_cast<uint32_t>(x) < static_cast<uint32_t>(picture.Width) &&
        static_cast<uint32_t>(y) < static_cast<uint32_t>(picture.Height)) {
        picture.Pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.Width) + static_cast<size_t>(x)] =
            0xFFFFFFFFu;
    }
}

// A RENDERPORT typed at the console leaves the engine's port at its size; the
// window's frames need the window's size back (the console's own pictures are
// already written by then).
void RestoreWindowPort() {
    const RenderPort& port = state().Port;
    const DisplayPicture picture = Display();
    if (picture.Pixels && (port.Width != picture.Width || port.Height != picture.Height || port.Projection != 0))
        renderport(0, picture.Width, picture.Height);
}

// Keys, buttons and pointer motion that reached the window while the console
// had the terminal were meant for the console: they go unseen, as replayed
// they would reopen the console, end the viewer or move the camera. The
// buttons held and the pointer's place are then as they are now.
void DropTypedAhead() {
    PointerState pointer{Viewer.MouseX, Viewer.MouseY, Viewer.MouseButtons};
    if (!WindowDropInput(pointer)) return;
    Viewer.MouseX = pointer.X;
    Viewer.MouseY = pointer.Y;
    Viewer.MouseButtons = pointer.Buttons;
}

ViewerStatus CurrentStatus() {
    const auto& view = state().ViewPoint;
    // Cells across the map, height units up (the camera's height: kFracUnit per unit).
    constexpr float kCell = static_cast<float>(kOneCell), kHeightUnit = static_cast<float>(kFracUnit);
    return ViewerStatus{Viewer.FramesPerSecond,
                        static_cast<float>(view.X) / kCell,
                        static_cast<float>(view.Y) / kCell,
                        static_cast<float>(view.Z) / kHeightUnit,
                        static_cast<float>(view.Heading * (180.0 / std::numbers::pi)),
                        horizonoffset()};
}

void ShowStatusTitle() { WindowSetTitle("Quarlen - " + ViewerStatusLine(CurrentStatus()) + "  (F1 help)"); }

// Counts a drawn frame; the rate and the title are renewed every kStatusInterval.
void CountFrame(double now) {
    if (!Viewer.RateStarted) {
        Viewer.RateStarted = true;
        Viewer.RateSince = now;
        Viewer.RateFrames = 0;
        ShowStatusTitle();
        return;
    }
    ++Viewer.RateFrames;
    if (now - Viewer.RateSince < kStatusInterval) return;
    Viewer.FramesPerSecond = Viewer.RateFrames / (now - Viewer.RateSince);
    Viewer.RateSince = now;
    Viewer.RateFrames = 0;
    ShowStatusTitle();
}

// Hands the picture to the window.
void ShowPicture() { WindowPresent(DisplayPixels(), DisplayWidthNow(), DisplayHeightNow()); }

// A notice over the frozen picture, shown at once, and the title to go with it.
void ShowNotice(const std::vector<std::string>& lines, const char* title) {
    if (!DisplayPixels()) return;  // no window yet
    Viewer.Box.Draw(Display(), lines);
    ShowPicture();
    WindowSetTitle(title);
}

// The keys and the wheel keep the horizon within the window's height either way.
void ChangePitch(int32_t rows) { sethorizonoffset(LimitedPitch(int64_t{horizonoffset()} + rows, DisplayHeightNow())); }

void ChangeSpeed(SpeedKey key) {
    Viewer.Speed = StepSpeed(Viewer.Speed, key);
    setflightspeed(SpeedFactor(Viewer.Speed));
}

constexpr double kNoticeSeconds = 4.0;

// p: the frame as the window shows it, without the box or the cross (the
// engine's picture), as the next numbered PNG; where it went is said over
// the frames for a while and on standard error.
void TakeScreenshot() {
    const ScreenshotResult result = SaveScreenshot(Viewer.ScreenshotFolder, "glviewer");
    std::cout.flush();
    if (result.Saved) std::cerr << "glviewer: screenshot saved to " << result.Path << std::endl;
    else std::cerr << "glviewer: screenshot not saved: " << result.Problem << std::endl;
    Viewer.Notice = ScreenshotNotice(result);
    Viewer.NoticeUntil = Viewer.Clock() + kNoticeSeconds;
}

// v: starts recording the camera as keyframes, or stops and closes the file;
// where it goes is said over the frames (all the while recording) and on
// standard error.
void ToggleRecording() {
    std::string problem;
    std::cout.flush();
    if (!Recorder.Recording()) {
        if (Recorder.Start(Viewer.ScreenshotFolder, "glviewer-flight", Viewer.Clock(), problem)) {
            std::cerr << "glviewer: recording the flight to " << Recorder.Path() << std::endl;
            Viewer.Notice = RecordingNotice(Recorder);
        } else {
            std::cerr << "glviewer: flight not recorded: " << problem << std::endl;
            Viewer.Notice = {"Flight not recorded:", problem};
        }
    } else if (Recorder.Stop(Viewer.Clock(), problem)) {
        std::cerr << "glviewer: flight recorded, " << Recorder.Keys() << " keys in " << Recorder.Path() << std::endl;
        Viewer.Notice = RecordingNotice(Recorder);
    } else {
        std::cerr << "glviewer: flight not recorded: " << problem << std::endl;
        Viewer.Notice = {"Flight not recorded:", problem};
    }
    Viewer.NoticeUntil = Viewer.Clock() + kNoticeSeconds;
}

// A recording still going when the viewer ends gets its last key.
void EndRecording() {
    if (Recorder.Recording()) ToggleRecording();
}

// What the box over the frame holds: the notice while it lasts (all the
// while a flight is recorded), then the F1 overlay when it is shown.
std::vector<std::string> BoxLines(double now) {
    std::vector<std::string> lines;
    const size_t columns = static_cast<size_t>(TextBox::ColumnsFor(DisplayWidthNow()));
    const size_t rows = static_cast<size_t>(TextBox::RowsFor(DisplayHeightNow()));
    if (Recorder.Recording()) Viewer.NoticeUntil = now + kNoticeSeconds;
    if (now < Viewer.NoticeUntil)
        for (const std::string& line : Viewer.Notice)
            for (std::string& piece : WrapLine(line, columns)) lines.push_back(std::move(piece));
    if (Viewer.OverlayShown) {
        if (!lines.empty()) lines.emplace_back();
        for (std::string& line : OverlayLines()) lines.push_back(std::move(line));
    }
    if (lines.size() > rows) lines.resize(rows);
    return lines;
}

} // namespace

//----------------------------------------------------------------------------------
// Viewer state
//----------------------------------------------------------------------------------

void ResetViewer() {
    const bool quiet = Viewer.Quiet;
    std::string folder = std::move(Viewer.ScreenshotFolder);
    double (*clock)() = Viewer.Clock;
    Viewer = ViewerState{};
    FreeDisplay();
    Viewer.ScreenshotFolder = std::move(folder);
    setflightspeed(SpeedFactor(Viewer.Speed));
    Viewer.Quiet = quiet;
    Viewer.Clock = clock;
}

void AllocateDisplay(int32_t width, int32_t height) {
    Viewer.Box.Forget();
    NewDisplay(width, height);
}

int32_t MouseButtonsNow() { return Viewer.MouseButtons; }

double SteerScale(double seconds) { return std::clamp(seconds, 0.0, kSteerLongestGap) * kSteerReferenceRate; }

void SteerPointer(double now) {
    const double scale = SteerScale(now - Viewer.LastSteer);
    Viewer.LastSteer = now;
    // A window without area has no centre to steer from.
    if (Viewer.MouseButtons == 0 || DisplayWidthNow() <= 0 || DisplayHeightNow() <= 0) return;
    const float fx = static_cast<float>(2.0 * Viewer.MouseX / DisplayWidthNow() - 1.0);
    const float fy = static_cast<float>(1.0 - 2.0 * Viewer.MouseY / DisplayHeightNow());
    pointermove(static_cast<float>(fx * scale), static_cast<float>(fy * scale), Viewer.MouseButtons);
}

void SetViewerClock(double (*clock)()) { Viewer.Clock = clock ? clock : WindowSeconds; }

int32_t PitchStep() { return std::max(DisplayHeightNow() / 20, 1); }

std::vector<std::string> OverlayLines() {
    return FitOverlay({ViewerStatusLine(CurrentStatus()), SpeedText(Viewer.Speed), ""}, false, LoadedFileLines(),
                      static_cast<size_t>(TextBox::ColumnsFor(DisplayWidthNow())),
                      static_cast<size_t>(TextBox::RowsFor(DisplayHeightNow())));
}

bool OverlayShown() { return Viewer.OverlayShown; }

//----------------------------------------------------------------------------------
// The window's events
//----------------------------------------------------------------------------------

void OnDisplay() {
    HandlerGuard guard;
    if (!guard.entered()) return;
    if (!DisplayPixels()) {
        std::cout << "unassigned screen." << std::endl;
        return;
    }
    Viewer.Box.Remove(Display());  // the frame starts from the picture alone
    SteerPointer(Viewer.Clock());
    renderframe();  // calls CopyColumn for every finished column
    FlushColumns();
    Recorder.Step(Viewer.Clock());
    if (Viewer.MouseButtons != 0) {
        const int32_t cx = DisplayWidthNow() / 2;
        const int32_t cy = DisplayHeightNow() / 2;
        PutCrossPixel(cx, cy - 1);
        PutCrossPixel(cx - 1, cy);
        PutCrossPixel(cx + 1, cy);
        PutCrossPixel(cx, cy + 1);
    }
    CountFrame(Viewer.Clock());
    if (const std::vector<std::string> lines = BoxLines(Viewer.Clock()); !lines.empty())
        Viewer.Box.Draw(Display(), lines);
    if (!Viewer.Quiet) std::cout << "redrawing..." << std::endl;
    else std::cout.flush();   // what the frame did print shows now all the same
    ShowPicture();
}

void OnResized(int32_t width, int32_t height) {
    HandlerGuard guard;
    if (!guard.entered()) return;
    AllocateDisplay(width, height);
    renderport(0, width, height);
}

void OnCharacter(unsigned char key) {
    HandlerGuard guard;
    if (!guard.entered()) return;
    if (key == 13) {
        ShowNotice({"Console: type statements in the terminal,", "then #eof or Ctrl-D to come back here."},
                   kConsoleTitle);
        RunViewerConsole();  // the window waits until the console run ends; a stop ends only the run
        DropTypedAhead();
        RestoreWindowPort();
        Viewer.LastSteer = Viewer.Clock();  // the console's time does not steer
        ShowStatusTitle();
    }
    if (key == 27) {
        EndRecording();
        ShowNotice({"Quarlen has ended.", "Press Enter in the terminal to close."}, kEndedTitle);
        ExitProgram(0);
    }
    if (const auto flight = TranslateAlternativeKey(key)) {
        keypress(flight->Character, flight->Code);
        return;
    }
    if (const SpeedKey speed = SpeedKeyOf(key); speed != SpeedKey::None) {
        ChangeSpeed(speed);
        return;
    }
    if (key == kScreenshotKey) {
        TakeScreenshot();
        return;
    }
    if (key == kRecordKey) {
        ToggleRecording();
        return;
    }
    switch (PitchKeyOf(key)) {
    case PitchKey::Up: ChangePitch(PitchStep()); return;
    case PitchKey::Down: ChangePitch(-PitchStep()); return;
    case PitchKey::Level: sethorizonoffset(0); return;
    case PitchKey::None: break;
    }
    keypress(key, 0);
}

void OnKey(int32_t code) {
    HandlerGuard guard;
    if (!guard.entered()) return;
    if (code == pc_key::F1) Viewer.OverlayShown = !Viewer.OverlayShown;
    if (code == pc_key::BiosF11) {
        WindowToggleFullScreen();
        return;
    }
    if (code != 0) keypress(0, code);
}

void OnButton(PointerButton button, bool down, int32_t x, int32_t y) {
    HandlerGuard guard;
    if (!guard.entered()) return;
    // The time held up to this event steers with the buttons and the place it had.
    if (Viewer.MouseButtons != 0)
        SteerPointer(Viewer.Clock());
    else
        Viewer.LastSteer = Viewer.Clock();
    int32_t bit = 0;
    switch (button) {
    case PointerButton::Left: bit = 1; break;
    case PointerButton::Right: bit = 2; break;
    case PointerButton::Middle: bit = 4; break;
    case PointerButton::WheelAway:
        if (down) ChangePitch(PitchStep());
        break;
    case PointerButton::WheelToward:
        if (down) ChangePitch(-PitchStep());
        break;
    case PointerButton::Other: break;  // further buttons only move the stored position
    }
    if (down) Viewer.MouseButtons |= bit;
    else Viewer.MouseButtons &= ~bit;
    Viewer.MouseX = x;
    Viewer.MouseY = y;
}

void OnMotion(int32_t x, int32_t y) {
    Viewer.MouseX = x;
    Viewer.MouseY = y;
}

//----------------------------------------------------------------------------------
// Window phase
//----------------------------------------------------------------------------------

namespace {

// The display went away or reported an error: the closing lines go to the
// console, and the shut-down runs without the display.
[[noreturn]] void OnDisplayLost(const char* why) {
    std::cout << "glviewer: " << why << std::endl;
    ExitProgramAtOnce(1);
}

// The window system cannot go on: the normal shut-down.
[[noreturn]] void OnWindowFailed(const char* why) {
    std::cout << "glviewer: " << why << std::endl;
    ExitProgram(1);
}

// SIGINT or SIGTERM (shell/stop_signals.h) in the window phase is taken as a
// close of the window.
bool OnTick() { return StopSignalCaught() == 0; }

} // namespace

bool DisplayAvailable(int argc, char** argv, std::string& reason) {
    WindowSetEndHandlers(OnDisplayLost, OnWindowFailed);
    return WindowDisplayAvailable(argc, argv, reason);
}

void SetQuiet(bool quiet) { Viewer.Quiet = quiet; }

void SetScreenshotFolder(const std::string& folder) { Viewer.ScreenshotFolder = folder; }

void RunWindow(int& argc, char** argv, const ViewerOptions& options) {
    WindowSetEndHandlers(OnDisplayLost, OnWindowFailed);
    WindowPlacement placement;
    placement.Width = options.Width;
    placement.Height = options.Height;
    placement.SizeGiven = options.SizeGiven;
    placement.ArgumentSize = options.GeometrySize;
    placement.ArgumentPlace = options.GeometryPlace;
    WindowOpen(argc, argv, placement);

    std::cout << "initializing events" << std::endl;
    std::cout << "entering glut main loop" << std::endl;
    WindowRun(ViewerHandlers());
    // Closing the window ends the program as Esc does, through the closing banner.
    EndRecording();
    ExitProgram(0);
}

WindowHandlers ViewerHandlers() {
    return WindowHandlers{OnDisplay, OnResized, OnCharacter, OnKey, OnButton, OnMotion, OnTick};
}

} // namespace qn
