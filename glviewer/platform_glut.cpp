// The window platform on freeglut and OpenGL 1.1 under X. The picture goes to
// the window through a texture of its size read by a framebuffer object where
// the context has them, else through glDrawPixels.
#include "glviewer/platform.h"

#define GL_GLEXT_PROTOTYPES 1  // the framebuffer-object calls, used only where the context offers them
#include <GL/freeglut.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "glviewer/platform_glut.h"
#include "shell/display_errors.h"

namespace qn {

// The engine's 0x00RRGGBB pixels have their bytes in B, G, R, A order, the order
// the window is handed, only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

namespace {

struct GlutState {
    WindowEndHandler Lost = nullptr;
    WindowEndHandler Failed = nullptr;
    WindowHandlers Handlers{};
    bool Open = false;           // GLUT and OpenGL calls only once the window exists

    // The way to the window (see WindowPresent): a texture of the window's size read
    // through a framebuffer object, or, where the context has no framebuffer
    // objects or the texture could not be made, glDrawPixels.
    bool CanBlit = false;        // the context has framebuffer objects
    GLuint Texture = 0;
    GLuint Framebuffer = 0;
    int32_t TextureWidth = -1;   // the size the texture was last given
    int32_t TextureHeight = -1;
    bool Blit = false;           // the texture holds that size and is complete
};
GlutState glut;

// GLUT reports the wheel as buttons 3 (away from the user) and 4.
constexpr int kWheelUp = 3;
constexpr int kWheelDown = 4;
constexpr unsigned kTickMs = 100;

void OnConnectionLost();

// freeglut ends the process on a fatal error unless an error function is set;
// this one reports it and leaves through the normal shut-down path instead.
// A server that died after the probe proved it, before glutInit's own
// connection, makes glutInit fail to open the display: that is the lost
// display it is, as it would be a moment later. So is a failure inside GLX's
// start-up on a server that is going: its sockets close one after another, so
// the probe may show it gone a moment after GLUT's connection broke.
void OnGlutError(const char* format, va_list args) {
    if (DisplayProbeOpen() && DisplayConnectionGone(DisplayProbeConnection(), kStartUpFaultWaitMs)) OnConnectionLost();
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (glut.Failed) glut.Failed(text);
    std::exit(1);
}

void OnConnectionLost() {
    if (glut.Lost) glut.Lost("lost the connection to the display");
}

// The shut-down makes no display calls; the end skips the libraries' exit-time
// code, which would call into a connection whose lock may be held here.
void OnDisplayError(const char* text, int request) {
    const std::string why = std::string("X error: ") + text + " (request " + std::to_string(request) + ")";
    if (glut.Lost) glut.Lost(why.c_str());
}

// A window destroyed by another client while it is hidden or covered goes
// unnoticed otherwise: GLUT passes its "destroyed" event on to no callback, and
// a window that is not shown draws nothing, so no call ever fails. One round
// trip that names the window does; its BadWindow reaches OnDisplayError.
void CheckWindowExists() {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (display == nullptr || window == 0) return;
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
}

void OnTimer(int) {
    if (!glut.Handlers.Tick()) {
        glutLeaveMainLoop();
        return;
    }
    CheckWindowExists();
    glutTimerFunc(kTickMs, OnTimer, 0);
}

void OnDisplay() { glut.Handlers.Draw(); }

void OnIdle() { glutPostRedisplay(); }

// Frames follow one another only while the window can be seen.
void OnVisibility(int state) { glutIdleFunc(state == GLUT_VISIBLE ? OnIdle : nullptr); }

// The drawing area's pixels are the picture's: row 0 on top.
void OnReshape(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, static_cast<double>(width), static_cast<double>(height), 0.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glut.Handlers.Resized(width, height);
}

void OnKeyboard(unsigned char key, int, int) { glut.Handlers.Character(key); }

void OnSpecial(int key, int, int) { glut.Handlers.Key(GlutKeyCode(key)); }

void OnMouse(int button, int state, int x, int y) {
    PointerButton which = PointerButton::Other;
    switch (button) {
    case GLUT_LEFT_BUTTON: which = PointerButton::Left; break;
    case GLUT_RIGHT_BUTTON: which = PointerButton::Right; break;
    case GLUT_MIDDLE_BUTTON: which = PointerButton::Middle; break;
    case kWheelUp: which = PointerButton::WheelAway; break;
    case kWheelDown: which = PointerButton::WheelToward; break;
    default: break;
    }
    glut.Handlers.Button(which, state == GLUT_DOWN, x, y);
}

void OnMotion(int x, int y) { glut.Handlers.Motion(x, y); }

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

// The texture the picture goes through takes the picture's size. The texture's
// format is left to the implementation (an unsized GL_RGBA) so that it can pick
// the one that matches the picture's bytes: a software renderer then copies the
// picture in and out without converting a pixel. Falls back to glDrawPixels when
// the texture cannot be had at this size.
void SizeWindowTexture(int32_t width, int32_t height) {
    glut.TextureWidth = width;
    glut.TextureHeight = height;
    glut.Blit = false;
    if (!glut.CanBlit || width <= 0 || height <= 0) return;
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindTexture(GL_TEXTURE_2D, glut.Texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, glut.Framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, glut.Texture, 0);
    glut.Blit = glGetError() == GL_NO_ERROR &&
                glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Keys, buttons and pointer motion that reached the window while the viewer
// was elsewhere go unseen. freeglut takes the pointer through the input
// extension where the server has it, so its events go too; `extension` is its
// major opcode, or -1.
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

// The display glutInit will open: the one named by a "-display" argument, else $DISPLAY.
const char* GlutDisplayName(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-display") == 0) return argv[i + 1];
    }
    return std::getenv("DISPLAY");
}

} // namespace

int32_t GlutKeyCode(int glutKey) {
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

void WindowSetEndHandlers(WindowEndHandler lost, WindowEndHandler failed) {
    glut.Lost = lost;
    glut.Failed = failed;
}

bool WindowDisplayAvailable(int argc, char** argv, std::string& reason) {
    const char* name = GlutDisplayName(argc, argv);
    if (name == nullptr || *name == '\0') {
        reason = "DISPLAY is not set";
        return false;
    }
    CatchDisplayLoss(OnConnectionLost);  // a server that dies while it is asked ends as a lost display
    if (!OpenDisplayProbe(name)) {
        reason = std::string("cannot open display \"") + name + "\"";
        return false;
    }
    return true;
}

void WindowOpen(int& argc, char** argv, const WindowPlacement& placement) {
    glutInitErrorFunc(OnGlutError);
    CatchDisplayLoss(OnConnectionLost);
    // A server that dies while GLUT and GLX start can crash Mesa's GLX code
    // (shell/display_guard.h); the probe connection, held until the window is
    // up, tells that fault from others. Nothing here owns anything the jump
    // back could leak that matters: the program ends.
    GuardedStartUp(OnConnectionLost, [&] {
        glutInit(&argc, argv);
        CatchDisplayErrors(OnDisplayError);  // after glutInit, which may install its own
        // What GLUT's -geometry has set stands, but the placement's size wins when given.
        if (!placement.ArgumentPlace) glutInitWindowPosition(0, 0);
        if (placement.SizeGiven || !placement.ArgumentSize) glutInitWindowSize(placement.Width, placement.Height);
        glutInitDisplayMode(GLUT_RGB | GLUT_SINGLE);
        glutCreateWindow("Quarlen");
        glut.Open = true;
        // Closing the window ends WindowRun, so that the viewer ends through its shut-down.
        glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
        glClear(GL_COLOR_BUFFER_BIT);
        glPixelZoom(1.0f, -1.0f);
        glDisable(GL_BLEND);
        glFlush();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glut.CanBlit = ContextCanBlit();
        if (glut.CanBlit) {
            glGenTextures(1, &glut.Texture);
            glBindTexture(GL_TEXTURE_2D, glut.Texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glGenFramebuffers(1, &glut.Framebuffer);
        }
        return 0;
    });
    CloseDisplayProbe();
}

void WindowRun(const WindowHandlers& handlers) {
    glut.Handlers = handlers;
    glutDisplayFunc(OnDisplay);
    glutReshapeFunc(OnReshape);
    glutVisibilityFunc(OnVisibility);
    glutKeyboardFunc(OnKeyboard);
    glutMouseFunc(OnMouse);
    glutMotionFunc(OnMotion);
    glutSpecialFunc(OnSpecial);
    glutTimerFunc(kTickMs, OnTimer, 0);
    glutMainLoop();
}

// The texture is filled with one glTexSubImage2D and blitted upside down (the
// texture's row 0 is its bottom); a 1:1 blit of matching formats is a plain copy
// in a software renderer, where glDrawPixels runs every pixel through a shader.
void WindowPresent(const uint32_t* pixels, int32_t width, int32_t height) {
    if (!glut.Open) return;
    if (width != glut.TextureWidth || height != glut.TextureHeight) SizeWindowTexture(width, height);
    if (glut.Blit) {
        glBindTexture(GL_TEXTURE_2D, glut.Texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, glut.Framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    } else {
        glRasterPos2i(0, 0);
        glDrawPixels(width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    }
    glFlush();
}

void WindowSetTitle(const std::string& title) {
    if (!glut.Open) return;
    glutSetWindowTitle(title.c_str());
    if (Display* display = glXGetCurrentDisplay()) XFlush(display);  // seen now, also when no frame follows
}

// GLUT keeps the size and place to go back to.
void WindowToggleFullScreen() {
    if (glut.Open) glutFullScreenToggle();
}

bool WindowDropInput(PointerState& pointer) {
    Display* display = glXGetCurrentDisplay();
    if (display == nullptr) return false;
    int extension = -1, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(display, "XInputExtension", &extension, &firstEvent, &firstError)) extension = -1;
    XSync(display, False);  // what the server has sent so far is in the queue now
    XEvent event;
    while (XCheckIfEvent(display, &event, IsTypedAhead, reinterpret_cast<XPointer>(&extension))) {
    }
    // The buttons held and the pointer's place come from the server, as the
    // presses and releases meanwhile are gone.
    Window root, child;
    int rootX, rootY, x, y;
    unsigned int mask;
    if (!XQueryPointer(display, glXGetCurrentDrawable(), &root, &child, &rootX, &rootY, &x, &y, &mask)) return false;
    pointer.X = x;
    pointer.Y = y;
    pointer.Buttons = ((mask & Button1Mask) ? 1 : 0) | ((mask & Button3Mask) ? 2 : 0) | ((mask & Button2Mask) ? 4 : 0);
    return true;
}

double WindowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace qn
