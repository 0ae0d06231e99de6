// The windowed viewer's callbacks. The engine draws into its ImageBuffer; the
// viewer converts each finished column into its display picture at once and
// hands the whole picture to OpenGL as one image per frame.
#include "glviewer/viewer.h"

#define GL_GLEXT_PROTOTYPES 1  // the framebuffer-object calls, used only where the context offers them
#include <GL/freeglut.h>
#include <GL/glext.h>
#include <emmintrin.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>
#undef None  // Xlib's macro (0L) would take the place of PitchKey::None; this file never means Xlib's

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>

#include "engine/engine.h"
#include "glviewer/overlay.h"
#include "interp/interp.h"
#include "interp/loaded_files.h"
#include "shell/display_guard.h"
#include "shell/flight_recorder.h"
#include "shell/program.h"
#include "shell/screenshot.h"
#include "shell/stop_signals.h"
#include "shell/viewer_keys.h"

namespace qn {

// The engine's 0x00RRGGBB pixels have their bytes in B, G, R, A order, the order
// the window is handed, only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

namespace {

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Finished columns not yet copied: First, First + Step, ... (Count of them).
struct GatheredColumns {
    int32_t First = 0;
    int32_t Step = 1;
    int32_t Count = 0;
};
constexpr int32_t kColumnBlock = 16;  // 64 bytes of a display row per copied row

// Everything the viewer keeps between two callbacks. ResetViewer starts it
// afresh but for the options (Quiet, ScreenshotFolder), the clock and the probe connection.
struct ViewerState {
    // The picture handed to OpenGL: row-major, row 0 on top; none before the first reshape.
    std::unique_ptr<uint32_t[]> Pixels;
    int32_t Width = 0;
    int32_t Height = 0;
    GatheredColumns Gathered;    // finished columns not yet in Pixels
    TextBox Box;                 // the overlay or a notice, drawn over the picture
    bool OverlayShown = false;   // F1
    int32_t Speed = 0;           // the flight speed setting (- and +), 0 the plain one
    std::vector<std::string> Notice;  // said over the frames (where a screenshot went) until NoticeUntil
    double NoticeUntil = 0;
    std::string ScreenshotFolder;  // --screenshots: where p writes (empty: the current folder)

    int32_t MouseButtons = 0;    // 1 left, 2 right, 4 middle
    int32_t MouseX = 0;          // the pointer in window pixels, 0, 0 at the top left
    int32_t MouseY = 0;
    double (*Clock)() = SteadySeconds;
    double LastSteer = 0;        // when the pointer last moved the camera

    double RateSince = 0;        // start of the frames counted for the rate
    int32_t RateFrames = 0;
    double FramesPerSecond = 0;
    bool RateStarted = false;

    bool WindowOpen = false;     // GLUT and OpenGL calls only once the window exists
    bool Quiet = false;          // --quiet: no per-frame lines
    bool HandlerBusy = false;    // a guarded callback is running
    // The connection that proved the display usable, held until glutInit has its
    // own: a server whose last client leaves resets and refuses connections meanwhile.
    Display* ProbeConnection = nullptr;

    // The way to the window (see ShowPicture): a texture of the window's size read
    // through a framebuffer object, or, where the context has no framebuffer
    // objects or the texture could not be made, glDrawPixels.
    bool CanBlit = false;        // the context has framebuffer objects
    GLuint Texture = 0;
    GLuint Framebuffer = 0;
    bool Blit = false;           // the texture holds the window's size and is complete
};
ViewerState Viewer;
FlightRecorder Recorder;  // v: the flight as keyframes (apart: it owns an open file)

constexpr double kStatusInterval = 0.5;  // seconds between two window titles
constexpr const char* kConsoleTitle =
    "Quarlen - console: type statements in the terminal, #eof or Ctrl-D to return";
constexpr const char* kEndedTitle = "Quarlen - ended: press Enter in the terminal to close";

DisplayPicture Picture() { return DisplayPicture{Viewer.Pixels.get(), Viewer.Width, Viewer.Height}; }

// GLUT reports the wheel as buttons 3 (away from the user) and 4.
constexpr int kWheelUp = 3;
constexpr int kWheelDown = 4;

// The re-entrancy guard of the guarded callbacks: entered() is false when another
// guarded callback is still running, after the message and the wait for a line.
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
    if (static_cast<uint32_t>(x) < static_cast<uint32_t>(Viewer.Width) &&
        static_cast<uint32_t>(y) < static_cast<uint32_t>(Viewer.Height)) {
        Viewer.Pixels[static_cast<size_t>(y) * static_cast<size_t>(Viewer.Width) + static_cast<size_t>(x)] =
            0xFFFFFFFFu;
    }
}

// freeglut ends the process on a fatal error unless an error function is set;
// this one reports it and leaves through the normal shut-down path instead.
void OnGlutError(const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::cout << "glviewer: " << text << std::endl;
    ExitProgram(1);
}

// Xlib ends the process when the connection to the server breaks; go through
// the normal shut-down path instead.
int OnXIOError(Display*) {
    std::cout << "glviewer: lost the connection to the display" << std::endl;
    ExitProgramAtOnce(1);
}

// Any protocol error (a window destroyed by another client gives BadDrawable or
// BadWindow) would make Xlib's default handler end the process on the spot.
// The shut-down makes no display calls; the end skips the libraries' exit-time
// code, which would call into a connection whose lock may be held here.
int OnXError(Display* display, XErrorEvent* error) {
    static bool ending = false;
    if (ending) return 0;
    ending = true;
    char text[256] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::cout << "glviewer: X error: " << text << " (request " << int(error->request_code) << ")" << std::endl;
    ExitProgramAtOnce(1);
}

// A window destroyed by another client while it is hidden or covered goes
// unnoticed otherwise: GLUT passes its "destroyed" event on to no callback, and
// a window that is not shown draws nothing, so no call ever fails. One round
// trip that names the window does; its BadWindow reaches OnXError.
void CheckWindowExists() {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (display == nullptr || window == 0) return;
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
}

// SIGINT or SIGTERM (shell/stop_signals.h) in the window phase is taken as a
// close of the window; the main loop looks for one ten times a second, and
// looks at the window's existence at the same time.
void CheckStopSignal(int) {
    if (StopSignalCaught() != 0) {
        glutLeaveMainLoop();
        return;
    }
    CheckWindowExists();
    glutTimerFunc(100, CheckStopSignal, 0);
}

// A RENDERPORT typed at the console leaves the engine's port at its size; the
// window's frames need the window's size back (the console's own pictures are
// already written by then).
void RestoreWindowPort() {
    const RenderPort& port = state().Port;
    if (Viewer.Pixels && (port.Width != Viewer.Width || port.Height != Viewer.Height || port.Projection != 0))
        renderport(0, Viewer.Width, Viewer.Height);
}

// Keys, buttons and pointer motion that reached the window while the console
// had the terminal were meant for the console: they go unseen, as replayed
// they would reopen the console, end the viewer or move the camera. freeglut
// takes the pointer through the input extension where the server has it, so
// its events go too; `extension` is its major opcode, or -1.
Bool IsTypedAhead(Display*, XEvent* event, XPointer extension) {
    switch (event->type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify: return True;
    case GenericEvent: {
        const int evtype = event->xcookie.evtype;
        return event->xcookie.extension == *reinterpret_cast<const int*>(extension) && evtype >= XI_KeyPress &&
                       evtype <= XI_Motion
                   ? True
                   : False;
    }
    default: return False;
    }
}

// The buttons held and the pointer's place come from the server afterwards,
// as the presses and releases meanwhile are gone.
void TakePointerFromServer(Display* display) {
    Window root, child;
    int rootX, rootY, x, y;
    unsigned int mask;
    if (!XQueryPointer(display, glXGetCurrentDrawable(), &root, &child, &rootX, &rootY, &x, &y, &mask)) return;
    Viewer.MouseX = x;
    Viewer.MouseY = y;
    Viewer.MouseButtons = ((mask & Button1Mask) ? 1 : 0) | ((mask & Button3Mask) ? 2 : 0) |
                          ((mask & Button2Mask) ? 4 : 0);
}

void DropTypedAhead() {
    Display* display = glXGetCurrentDisplay();
    if (display == nullptr) return;
    int extension = -1, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(display, "XInputExtension", &extension, &firstEvent, &firstError)) extension = -1;
    XSync(display, False);  // what the server has sent so far is in the queue now
    XEvent event;
    while (XCheckIfEvent(display, &event, IsTypedAhead, reinterpret_cast<XPointer>(&extension))) {
    }
    TakePointerFromServer(display);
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

void SetTitle(const std::string& title) {
    if (!Viewer.WindowOpen) return;
    glutSetWindowTitle(title.c_str());
    if (Display* display = glXGetCurrentDisplay()) XFlush(display);  // seen now, also when no frame follows
}

void ShowStatusTitle() { SetTitle("Quarlen - " + ViewerStatusLine(CurrentStatus()) + "  (F1 help)"); }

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

// Whether the current context has framebuffer objects and their blit (OpenGL 3.0,
// or the extension on an older version).
bool ContextCanBlit() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version != nullptr && std::atoi(version) >= 3) return true;
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (extensions == nullptr) return false;
    for (std::string_view rest = extensions; !rest.empty();) {
        const size_t end = std::min(rest.find(' '), rest.size());
        if (rest.substr(0, end) == "GL_ARB_framebuffer_object") return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

// The texture the picture goes through takes the window's size. The texture's
// format is left to the implementation (an unsized GL_RGBA) so that it can pick
// the one that matches the picture's bytes: a software renderer then copies the
// picture in and out without converting a pixel. Falls back to glDrawPixels when
// the texture cannot be had at this size.
void SizeWindowTexture() {
    Viewer.Blit = false;
    if (!Viewer.CanBlit || Viewer.Width <= 0 || Viewer.Height <= 0) return;
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(GL_TEXTURE_2D, Viewer.Texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, Viewer.Width, Viewer.Height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 nullptr);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, Viewer.Framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Viewer.Texture, 0);
    Viewer.Blit = glGetError() == GL_NO_ERROR &&
                  glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Hands the picture to the window. Row 0 of the picture is the window's top row;
// its pixels are the engine's, bytes B, G, R, A (the alpha byte is not shown).
// The texture is filled with one glTexSubImage2D and blitted upside down (the
// texture's row 0 is its bottom); a 1:1 blit of matching formats is a plain copy
// in a software renderer, where glDrawPixels runs every pixel through a shader.
void ShowPicture() {
    if (Viewer.Blit) {
        glBindTexture(GL_TEXTURE_2D, Viewer.Texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, Viewer.Width, Viewer.Height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        Viewer.Pixels.get());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, Viewer.Framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, Viewer.Width, Viewer.Height, 0, Viewer.Height, Viewer.Width, 0, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    } else {
        glRasterPos2i(0, 0);
        glDrawPixels(Viewer.Width, Viewer.Height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, Viewer.Pixels.get());
    }
    glFlush();
}

// A notice over the frozen picture, shown at once, and the title to go with it.
void ShowNotice(const std::vector<std::string>& lines, const char* title) {
    if (!Viewer.WindowOpen || !Viewer.Pixels) return;
    Viewer.Box.Draw(Picture(), lines);
    ShowPicture();
    SetTitle(title);
}

// The keys and the wheel keep the horizon within the window's height either way.
void ChangePitch(int32_t rows) { sethorizonoffset(LimitedPitch(int64_t{horizonoffset()} + rows, Viewer.Height)); }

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
    const size_t columns = static_cast<size_t>(TextBox::ColumnsFor(Viewer.Width));
    const size_t rows = static_cast<size_t>(TextBox::RowsFor(Viewer.Height));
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

// F11: GLUT keeps the size and place to go back to.
void ToggleFullScreen() { glutFullScreenToggle(); }

// Rows k..k+3 of four neighbouring picture columns, each four pixels in a row
// in memory, become four pixels in each of four display rows (a 4x4 transpose);
// `bottom` is the display row of picture row 0 at the first of the columns.
inline void CopyTile(const unsigned char* const column[4], int32_t k, uint32_t* bottom, ptrdiff_t rowPixels) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(k) * 4;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column[0] + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column[1] + at));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column[2] + at));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column[3] + at));
    const __m128i abLow = _mm_unpacklo_epi32(a, b), abHigh = _mm_unpackhi_epi32(a, b);
    const __m128i cdLow = _mm_unpacklo_epi32(c, d), cdHigh = _mm_unpackhi_epi32(c, d);
    const __m128i rows[4] = {_mm_unpacklo_epi64(abLow, cdLow), _mm_unpackhi_epi64(abLow, cdLow),
                             _mm_unpacklo_epi64(abHigh, cdHigh), _mm_unpackhi_epi64(abHigh, cdHigh)};
    for (int r = 0; r < 4; ++r) {
        uint32_t* target = bottom - static_cast<ptrdiff_t>(k + r) * rowPixels;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target), rows[r]);
    }
}

// The column copy of a block of gathered columns, along the display's rows.
void CopyGathered() {
    const GatheredColumns block = Viewer.Gathered;
    Viewer.Gathered.Count = 0;
    const ArrayView& image = state().ImageBuffer;
    if (block.Count == 0 || !Viewer.Pixels || image.Data == nullptr) return;
    const int64_t last = int64_t{block.First} + int64_t{block.Step} * (block.Count - 1);
    if (last >= image.Width || last >= Viewer.Width) return;  // the picture changed under them

    // Picture row 0 is the bottom row; it lands on display row m.
    const int32_t m = std::min(Viewer.Height - 1, image.Height - 1);
    const unsigned char* source[kColumnBlock];
    for (int32_t j = 0; j < block.Count; ++j)
        source[j] = static_cast<const unsigned char*>(image.Data) +
                    static_cast<ptrdiff_t>(block.First + j * block.Step) * image.XStep;
    const ptrdiff_t rowPixels = Viewer.Width;
    uint32_t* bottom = Viewer.Pixels.get() + static_cast<ptrdiff_t>(m) * rowPixels + block.First;

    // Neighbouring columns whose pixels lie one after another (the engine's
    // layout) go four by four rows at a time; the rest, one pixel at a time.
    int32_t tiled = 0, tiledRows = 0;
    if (block.Step == 1 && image.YStep == 4) {
        tiled = block.Count / 4 * 4;
        tiledRows = (m + 1) / 4 * 4;
    }
    for (int32_t k = 0; k < tiledRows; k += 4) {
        for (int32_t j = 0; j < tiled; j += 4) CopyTile(source + j, k, bottom + j, rowPixels);
    }
    for (int32_t k = 0; k <= m; ++k) {
        uint32_t* target = bottom - static_cast<ptrdiff_t>(k) * rowPixels;
        const ptrdiff_t offset = static_cast<ptrdiff_t>(k) * image.YStep;
        for (int32_t j = k < tiledRows ? tiled : 0; j < block.Count; ++j) {
            std::memcpy(target + static_cast<ptrdiff_t>(j) * block.Step, source[j] + offset, sizeof(uint32_t));
        }
    }
}

// The display glutInit will open: the one named by a "-display" argument, else $DISPLAY.
const char* GlutDisplayName(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-display") == 0) return argv[i + 1];
    }
    return std::getenv("DISPLAY");
}

} // namespace

//----------------------------------------------------------------------------------
// Viewer state
//----------------------------------------------------------------------------------

void ResetViewer() {
    const bool quiet = Viewer.Quiet;
    std::string folder = std::move(Viewer.ScreenshotFolder);
    double (*clock)() = Viewer.Clock;
    Display* probe = Viewer.ProbeConnection;
    Viewer = ViewerState{};
    Viewer.ScreenshotFolder = std::move(folder);
    setflightspeed(SpeedFactor(Viewer.Speed));
    Viewer.Quiet = quiet;
    Viewer.Clock = clock;
    Viewer.ProbeConnection = probe;
}

void AllocateDisplay(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    Viewer.Gathered.Count = 0;
    Viewer.Box.Forget();
    Viewer.Pixels.reset();
    Viewer.Pixels = std::make_unique<uint32_t[]>(pixels);
    std::fill_n(Viewer.Pixels.get(), pixels, 0xFFFFFFFFu);
    Viewer.Width = width;
    Viewer.Height = height;
}

const uint32_t* DisplayPixels() { return Viewer.Pixels.get(); }
int32_t DisplayWidthNow() { return Viewer.Width; }
int32_t DisplayHeightNow() { return Viewer.Height; }
int32_t MouseButtonsNow() { return Viewer.MouseButtons; }

//----------------------------------------------------------------------------------
// Column copy
//----------------------------------------------------------------------------------

void CopyColumn(int32_t first, int32_t /*end*/, void* /*user*/) {
    const ArrayView& image = state().ImageBuffer;
    const int32_t step = std::max(state().InterlaceStep, 1);
    GatheredColumns& gathered = Viewer.Gathered;
    if (!Viewer.Pixels || static_cast<uint32_t>(first) >= static_cast<uint32_t>(Viewer.Width) ||
        image.Data == nullptr || first >= image.Width) {
        CopyGathered();
        return;
    }
    // A column that does not continue the gathered run (the next frame, another
    // port) first sends the run on its way.
    if (gathered.Count > 0 && (gathered.Step != step || first != gathered.First + gathered.Count * step))
        CopyGathered();
    if (gathered.Count == 0) {
        gathered.First = first;
        gathered.Step = step;
    }
    ++gathered.Count;
    if (gathered.Count == kColumnBlock || int64_t{first} + step >= image.Width ||
        int64_t{first} + step >= Viewer.Width)
        CopyGathered();
}

void FlushColumns() { CopyGathered(); }

double SteerScale(double seconds) { return std::clamp(seconds, 0.0, kSteerLongestGap) * kSteerReferenceRate; }

void SteerPointer(double now) {
    const double scale = SteerScale(now - Viewer.LastSteer);
    Viewer.LastSteer = now;
    // A window without area has no centre to steer from.
    if (Viewer.MouseButtons == 0 || Viewer.Width <= 0 || Viewer.Height <= 0) return;
    const float fx = static_cast<float>(2.0 * Viewer.MouseX / Viewer.Width - 1.0);
    const float fy = static_cast<float>(1.0 - 2.0 * Viewer.MouseY / Viewer.Height);
    pointermove(static_cast<float>(fx * scale), static_cast<float>(fy * scale), Viewer.MouseButtons);
}

void SetViewerClock(double (*clock)()) { Viewer.Clock = clock ? clock : SteadySeconds; }

int32_t PitchStep() { return std::max(Viewer.Height / 20, 1); }

std::vector<std::string> OverlayLines() {
    return FitOverlay({ViewerStatusLine(CurrentStatus()), SpeedText(Viewer.Speed), ""}, false, LoadedFileLines(),
                      static_cast<size_t>(TextBox::ColumnsFor(Viewer.Width)),
                      static_cast<size_t>(TextBox::RowsFor(Viewer.Height)));
}

bool OverlayShown() { return Viewer.OverlayShown; }

int32_t ExtendedKeyCode(int glutKey) {
    if (glutKey >= GLUT_KEY_F1 && glutKey <= GLUT_KEY_F10) return 59 + (glutKey - GLUT_KEY_F1);
    switch (glutKey) {
    case GLUT_KEY_F11: return 133;
    case GLUT_KEY_F12: return 134;
    case GLUT_KEY_LEFT: return 75;
    case GLUT_KEY_UP: return 72;
    case GLUT_KEY_RIGHT: return 77;
    case GLUT_KEY_DOWN: return 80;
    case GLUT_KEY_PAGE_UP: return 73;
    case GLUT_KEY_PAGE_DOWN: return 81;
    case GLUT_KEY_HOME: return 71;
    case GLUT_KEY_END: return 79;
    case GLUT_KEY_INSERT: return 82;
    default: return 0;
    }
}

//----------------------------------------------------------------------------------
// GLUT callbacks
//----------------------------------------------------------------------------------

void OnDisplay() {
    HandlerGuard guard;
    if (!guard.entered()) return;
    if (!Viewer.Pixels) {
        std::cout << "unassigned screen." << std::endl;
        return;
    }
    Viewer.Box.Remove(Picture());  // the frame starts from the picture alone
    SteerPointer(Viewer.Clock());
    renderframe();  // calls CopyColumn for every finished column
    FlushColumns();
    Recorder.Step(Viewer.Clock());
    if (Viewer.MouseButtons != 0) {
        const int32_t cx = Viewer.Width / 2;
        const int32_t cy = Viewer.Height / 2;
        PutCrossPixel(cx, cy - 1);
        PutCrossPixel(cx - 1, cy);
        PutCrossPixel(cx + 1, cy);
        PutCrossPixel(cx, cy + 1);
    }
    CountFrame(Viewer.Clock());
    if (const std::vector<std::string> lines = BoxLines(Viewer.Clock()); !lines.empty())
        Viewer.Box.Draw(Picture(), lines);
    if (!Viewer.Quiet) std::cout << "redrawing..." << std::endl;
    else std::cout.flush();   // what the frame did print shows now all the same
    ShowPicture();
}

void OnReshape(int width, int height) {
    HandlerGuard guard;
    if (!guard.entered()) return;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, static_cast<double>(width), static_cast<double>(height), 0.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    AllocateDisplay(width, height);
    SizeWindowTexture();
    renderport(0, width, height);
}

void OnVisibility(int state) {
    glutIdleFunc(state == GLUT_VISIBLE ? OnIdle : nullptr);
}

void OnIdle() {
    HandlerGuard guard;
    if (!guard.entered()) return;
    glutPostRedisplay();
}

void OnKeyboard(unsigned char key, int /*x*/, int /*y*/) {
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

void OnSpecial(int key, int /*x*/, int /*y*/) {
    HandlerGuard guard;
    if (!guard.entered()) return;
    if (key == GLUT_KEY_F1) Viewer.OverlayShown = !Viewer.OverlayShown;
    if (key == GLUT_KEY_F11) {
        ToggleFullScreen();
        return;
    }
    const int32_t code = ExtendedKeyCode(key);
    if (code != 0) keypress(0, code);
}

void OnMouse(int button, int state, int x, int y) {
    HandlerGuard guard;
    if (!guard.entered()) return;
    // The time held up to this event steers with the buttons and the place it had.
    if (Viewer.MouseButtons != 0)
        SteerPointer(Viewer.Clock());
    else
        Viewer.LastSteer = Viewer.Clock();
    int32_t bit = 0;
    switch (button) {
    case GLUT_LEFT_BUTTON: bit = 1; break;
    case GLUT_RIGHT_BUTTON: bit = 2; break;
    case GLUT_MIDDLE_BUTTON: bit = 4; break;
    case kWheelUp:
        if (state == GLUT_DOWN) ChangePitch(PitchStep());
        break;
    case kWheelDown:
        if (state == GLUT_DOWN) ChangePitch(-PitchStep());
        break;
    default: break;  // further buttons only move the stored position
    }
    if (state == GLUT_DOWN) Viewer.MouseButtons |= bit;
    if (state == GLUT_UP) Viewer.MouseButtons &= ~bit;
    Viewer.MouseX = x;
    Viewer.MouseY = y;
}

void OnMotion(int x, int y) {
    Viewer.MouseX = x;
    Viewer.MouseY = y;
}

//----------------------------------------------------------------------------------
// Window phase
//----------------------------------------------------------------------------------

bool DisplayAvailable(int argc, char** argv, std::string& reason) {
    const char* name = GlutDisplayName(argc, argv);
    if (name == nullptr || *name == '\0') {
        reason = "DISPLAY is not set";
        return false;
    }
    XSetIOErrorHandler(OnXIOError);  // a server that dies while it is asked ends as a lost display
    if (Viewer.ProbeConnection == nullptr) Viewer.ProbeConnection = XOpenDisplay(name);
    if (Viewer.ProbeConnection == nullptr) {
        reason = std::string("cannot open display \"") + name + "\"";
        return false;
    }
    return true;
}

void SetQuiet(bool quiet) { Viewer.Quiet = quiet; }

void SetScreenshotFolder(const std::string& folder) { Viewer.ScreenshotFolder = folder; }

void RunWindow(int& argc, char** argv, const ViewerOptions& options) {
    glutInitErrorFunc(OnGlutError);
    XSetIOErrorHandler(OnXIOError);
    // A server that dies while GLUT and GLX start can crash Mesa's GLX code
    // (shell/display_guard.h); the probe connection, held until the window is
    // up, tells that fault from others. Nothing here owns anything the jump
    // back could leak that matters: the program ends.
    if (sigsetjmp(DisplayGuardJump, 1) != 0) OnXIOError(nullptr);
    if (Viewer.ProbeConnection != nullptr) ArmDisplayGuard(ConnectionNumber(Viewer.ProbeConnection));
    glutInit(&argc, argv);
    XSetErrorHandler(OnXError);  // after glutInit, which may install its own
    // What GLUT's -geometry has set stands, but --size wins over its size.
    if (!options.GeometryPlace) glutInitWindowPosition(0, 0);
    if (options.SizeGiven || !options.GeometrySize) glutInitWindowSize(options.Width, options.Height);
    glutInitDisplayMode(GLUT_RGB | GLUT_SINGLE);
    glutCreateWindow("Quarlen");
    Viewer.WindowOpen = true;
    // Closing the window ends the program as Esc does, through the closing banner.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelZoom(1.0f, -1.0f);
    glDisable(GL_BLEND);
    glFlush();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    Viewer.CanBlit = ContextCanBlit();
    if (Viewer.CanBlit) {
        glGenTextures(1, &Viewer.Texture);
        glBindTexture(GL_TEXTURE_2D, Viewer.Texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &Viewer.Framebuffer);
    }
    DisarmDisplayGuard();
    if (Viewer.ProbeConnection != nullptr) {
        XCloseDisplay(Viewer.ProbeConnection);
        Viewer.ProbeConnection = nullptr;
    }

    std::cout << "initializing events" << std::endl;
    glutDisplayFunc(OnDisplay);
    glutReshapeFunc(OnReshape);
    glutVisibilityFunc(OnVisibility);
    glutKeyboardFunc(OnKeyboard);
    glutMouseFunc(OnMouse);
    glutMotionFunc(OnMotion);
    glutSpecialFunc(OnSpecial);
    glutTimerFunc(100, CheckStopSignal, 0);
    std::cout << "entering glut main loop" << std::endl;
    glutMainLoop();
    EndRecording();
    ExitProgram(0);
}

} // namespace qn
