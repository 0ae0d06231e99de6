// The windowed viewer's callbacks. The engine draws into its ImageBuffer; the
// viewer converts each finished column into DisplayBuffer at once and hands the
// whole picture to OpenGL as one image per frame.
#include "glviewer/viewer.h"

#include <GL/freeglut.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "common/program.h"
#include "engine/engine.h"
#include "interp/interp.h"

namespace qn {

// ToDisplayPixel's value has its bytes in R, G, B, A order only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

namespace {

std::unique_ptr<uint32_t[]> DisplayBuffer;  // row-major, row 0 on top; none before the first reshape
int32_t DisplayWidth = 0;
int32_t DisplayHeight = 0;
int32_t DisplayPixelBytes = 4;
int32_t DisplayRowBytes = 0;
int32_t MouseButtons = 0;
int32_t MouseX = 0;
int32_t MouseY = 0;
bool HandlerBusy = false;

// The connection that proved the display usable, held until glutInit has its
// own: a server whose last client leaves resets and refuses connections meanwhile.
Display* probeConnection = nullptr;

// The re-entrancy guard of the guarded callbacks: entered() is false when another
// guarded callback is still running, after the message and the wait for a line.
class HandlerGuard {
public:
    HandlerGuard() : entered_(!HandlerBusy) {
        if (entered_) {
            HandlerBusy = true;
            return;
        }
        std::cout << "(multitasking jokes?) .handler called second time before other ended."
                     "To avoid bugs,message has been missed."
                  << std::endl;
        std::string line;
        std::getline(std::cin, line);
    }
    ~HandlerGuard() {
        if (entered_) HandlerBusy = false;
    }
    HandlerGuard(const HandlerGuard&) = delete;
    HandlerGuard& operator=(const HandlerGuard&) = delete;

    bool entered() const { return entered_; }

private:
    bool entered_;
};

void PutCrossPixel(int32_t x, int32_t y) {
    if (static_cast<uint32_t>(x) < static_cast<uint32_t>(DisplayWidth) &&
        static_cast<uint32_t>(y) < static_cast<uint32_t>(DisplayHeight)) {
        DisplayBuffer[static_cast<size_t>(y) * static_cast<size_t>(DisplayWidth) + static_cast<size_t>(x)] =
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

// A RENDERPORT typed at the console leaves the engine's port at its size; the
// window's frames need the window's size back (the console's own pictures are
// already written by then).
void RestoreWindowPort() {
    const RenderPort& port = state().Port;
    if (DisplayBuffer && (port.Width != DisplayWidth || port.Height != DisplayHeight || port.Projection != 0))
        renderport(0, DisplayWidth, DisplayHeight);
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
    DisplayBuffer.reset();
    DisplayWidth = 0;
    DisplayHeight = 0;
    DisplayRowBytes = 0;
    HandlerBusy = false;
    MouseButtons = 0;
}

void AllocateDisplay(int32_t width, int32_t height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    DisplayBuffer.reset();
    DisplayBuffer = std::make_unique<uint32_t[]>(pixels);
    std::fill_n(DisplayBuffer.get(), pixels, 0xFFFFFFFFu);
    DisplayPixelBytes = 4;
    DisplayRowBytes = 4 * width;
    DisplayWidth = width;
    DisplayHeight = height;
}

const uint32_t* DisplayPixels() { return DisplayBuffer.get(); }
int32_t DisplayWidthNow() { return DisplayWidth; }
int32_t DisplayHeightNow() { return DisplayHeight; }
int32_t MouseButtonsNow() { return MouseButtons; }

//----------------------------------------------------------------------------------
// Column copy
//----------------------------------------------------------------------------------

void CopyColumn(int32_t first, int32_t /*end*/, void* /*user*/) {
    if (!DisplayBuffer || static_cast<uint32_t>(first) >= static_cast<uint32_t>(DisplayWidth)) return;
    const ArrayView& image = state().ImageBuffer;
    if (image.Data == nullptr || first >= image.Width) return;

    // Picture row 0 is the bottom row; it lands on display row m.
    const int32_t m = std::min(DisplayHeight - 1, image.Height - 1);
    const auto* source = static_cast<const unsigned char*>(image.Data) + static_cast<ptrdiff_t>(first) * image.XStep;
    uint32_t* target = DisplayBuffer.get() + first;
    const ptrdiff_t rowPixels = DisplayWidth;
    for (int32_t k = 0; k <= m; ++k) {
        uint32_t p;
        std::memcpy(&p, source + static_cast<ptrdiff_t>(k) * image.YStep, sizeof p);
        target[static_cast<ptrdiff_t>(m - k) * rowPixels] = ToDisplayPixel(p);
    }
}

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
    if (!DisplayBuffer) {
        std::cout << "unassigned screen." << std::endl;
        return;
    }
    // A window without area has no centre to steer from.
    if (MouseButtons != 0 && DisplayWidth > 0 && DisplayHeight > 0) {
        const float fx = static_cast<float>(2.0 * MouseX / DisplayWidth - 1.0);
        const float fy = static_cast<float>(1.0 - 2.0 * MouseY / DisplayHeight);
        pointermove(fx, fy, MouseButtons);
    }
    renderframe();  // calls CopyColumn for every finished column
    if (MouseButtons != 0) {
        const int32_t cx = DisplayWidth / 2;
        const int32_t cy = DisplayHeight / 2;
        PutCrossPixel(cx, cy - 1);
        PutCrossPixel(cx - 1, cy);
        PutCrossPixel(cx + 1, cy);
        PutCrossPixel(cx, cy + 1);
    }
    std::cout << "redrawing..." << std::endl;
    glRasterPos2i(0, 0);
    glDrawPixels(DisplayWidth, DisplayHeight, GL_RGBA, GL_UNSIGNED_BYTE, DisplayBuffer.get());
    glFlush();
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
        RunConsole();  // the window waits until the console run ends
        RestoreWindowPort();
    }
    if (key == 27) ExitProgram(0);
    keypress(key, 0);
}

void OnSpecial(int key, int /*x*/, int /*y*/) {
    HandlerGuard guard;
    if (!guard.entered()) return;
    const int32_t code = ExtendedKeyCode(key);
    if (code != 0) keypress(0, code);
}

void OnMouse(int button, int state, int x, int y) {
    HandlerGuard guard;
    if (!guard.entered()) return;
    int32_t bit = 0;
    switch (button) {
    case GLUT_LEFT_BUTTON: bit = 1; break;
    case GLUT_RIGHT_BUTTON: bit = 2; break;
    case GLUT_MIDDLE_BUTTON: bit = 4; break;
    default: break;  // wheel and further buttons only move the stored position
    }
    if (state == GLUT_DOWN) MouseButtons |= bit;
    if (state == GLUT_UP) MouseButtons &= ~bit;
    MouseX = x;
    MouseY = y;
}

void OnMotion(int x, int y) {
    MouseX = x;
    MouseY = y;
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
    if (probeConnection == nullptr) probeConnection = XOpenDisplay(name);
    if (probeConnection == nullptr) {
        reason = std::string("cannot open display \"") + name + "\"";
        return false;
    }
    return true;
}

void RunWindow(int& argc, char** argv) {
    glutInitErrorFunc(OnGlutError);
    XSetIOErrorHandler(OnXIOError);
    glutInit(&argc, argv);
    XSetErrorHandler(OnXError);  // after glutInit, which may install its own
    if (probeConnection != nullptr) {
        XCloseDisplay(probeConnection);
        probeConnection = nullptr;
    }
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(500, 500);
    glutInitDisplayMode(GLUT_RGB | GLUT_SINGLE);
    glutCreateWindow("Quarlen");
    // Closing the window ends the program as Esc does, through the closing banner.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glClear(GL_COLOR_BUFFER_BIT);
    glPixelZoom(1.0f, -1.0f);
    glDisable(GL_BLEND);
    glFlush();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    std::cout << "initializing events" << std::endl;
    glutDisplayFunc(OnDisplay);
    glutReshapeFunc(OnReshape);
    glutVisibilityFunc(OnVisibility);
    glutKeyboardFunc(OnKeyboard);
    glutMouseFunc(OnMouse);
    glutMotionFunc(OnMotion);
    glutSpecialFunc(OnSpecial);
    std::cout << "entering glut main loop" << std::endl;
    glutMainLoop();
    ExitProgram(0);
}

} // namespace qn
