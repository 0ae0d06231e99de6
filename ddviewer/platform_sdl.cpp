// The display and input platform on SDL2. A 32-bit mode hands out the window
// surface itself, so frames are written straight into what is presented; other
// depths (and window formats that are not 0x00RRGGBB) go through a surface of
// the mode's format that is converted when the picture is presented.
#include "ddviewer/platform.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

#include "engine/key_codes.h"
#include "shell/display_errors.h"

namespace qn {

namespace {

enum ResultCode : int32_t {
    kVideoUnavailable = 1,
    kWindowFailed,
    kSurfaceUnavailable,
    kUnsupportedDepth,
    kNoMode,
    kAlreadyLocked,
    kNotLocked,
    kNotPalettized,
    kPresentFailed,
    kResultCodes
};

const char* const kResultTexts[kResultCodes] = {
    "The request completed successfully.",
    "The video system could not be started.",
    "The display window could not be created.",
    "The display's pixel memory is not available.",
    "The display does not support the requested pixel depth.",
    "No display mode has been set.",
    "The display memory is already locked.",
    "The display memory is not locked.",
    "The display mode has no palette.",
    "The picture could not be presented.",
};

struct DisplayState {
    SDL_Window* Window = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Bits = 0;
    SDL_Surface* Shadow = nullptr;     // the mode's own pixels when the window surface can't be handed out
    SDL_Surface* LockedSurface = nullptr;
    bool Locked = false;
    int32_t Buttons = 0;
    bool Closed = false;
    bool Lost = false;                 // the connection to the display broke: no more calls into SDL
    bool PresentWarned = false;
    std::deque<InputEvent> Pending;    // events made from an SDL event but not yet taken
    std::string ResultDetail[kResultCodes];   // each failure code's text with SDL's reason
    PlatformLostHandler LostHandler = nullptr;
};

DisplayState display;
volatile std::sig_atomic_t stopRequested = 0;   // apart: a signal handler sets it
constexpr int kStopCheckMs = 100;

[[noreturn]] void DisplayEnds(const char* why) {
    MarkDisplayEnding();
    if (display.LostHandler) display.LostHandler(why);
    std::_Exit(1);  // a handler that returns has nowhere to go back to
}

// The connection broke (shell/display_errors.h); the normal shut-down runs
// from here without touching the display.
void OnDisplayConnectionLost() {
    display.Lost = true;
    if (DisplayEnding()) std::_Exit(1);
    DisplayEnds("lost the connection to the display");
}

// Any other display error (the window was destroyed by another client); errors
// from the shut-down's own calls never get here.
void OnDisplayError(const char* text, int /*request*/) {
    display.Lost = true;
    static std::string why;
    why = std::string("display error: ") + text;
    DisplayEnds(why.c_str());
}

// On X11 the handlers go in once the video system has opened its connection.
void WatchDisplay(SDL_Window* window) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) != "x11") return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    CatchDisplayLoss(OnDisplayConnectionLost);
    CatchDisplayErrors(OnDisplayError);
}

// A failure code; withDetail adds SDL's own reason to the code's text.
int32_t Fail(ResultCode code, bool withDetail = true) {
    const char* detail = withDetail ? SDL_GetError() : nullptr;
    display.ResultDetail[code] =
        std::string(kResultTexts[code]) + (detail && *detail ? std::string(" (") + detail + ")" : "");
    SDL_ClearError();
    return code;
}

// The window surface itself is handed out when it holds 0x00RRGGBB words (a
// format with alpha would show the viewer's zero top bytes as transparent)
// and is at least as large as the mode.
bool IsDirect(const SDL_Surface* surface, int32_t width, int32_t height, int32_t bits) {
    return bits == 32 && surface && surface->format->format == SDL_PIXELFORMAT_RGB888 && surface->w >= width &&
           surface->h >= height;
}

bool IsDirect(const SDL_Surface* surface) {
    return IsDirect(surface, display.Width, display.Height, display.Bits);
}

uint32_t ShadowFormat(int32_t bits) {
    switch (bits) {
    case 8: return SDL_PIXELFORMAT_INDEX8;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 32: return SDL_PIXELFORMAT_RGB888;
    default: return SDL_PIXELFORMAT_UNKNOWN;
    }
}

SDL_Surface* MakeShadow(int32_t width, int32_t height, int32_t bits) {
    SDL_Surface* shadow = SDL_CreateRGBSurfaceWithFormat(0, width, height, bits, ShadowFormat(bits));
    if (shadow) SDL_memset(shadow->pixels, 0, size_t(shadow->pitch) * height);
    return shadow;
}

// The shadow surface for the current mode, made on first need.
SDL_Surface* ShadowSurface() {
    if (!display.Shadow) display.Shadow = MakeShadow(display.Width, display.Height, display.Bits);
    return display.Shadow;
}

void DestroyWindow() {
    if (display.Shadow) SDL_FreeSurface(display.Shadow);
    if (display.Window) SDL_DestroyWindow(display.Window);
    display.Shadow = nullptr;
    display.Window = nullptr;
    display.Locked = false;
    display.LockedSurface = nullptr;
}

void Shutdown() {
    if (display.Lost) return;   // every call would go to a dead connection
    MarkDisplayEnding();
    DestroyWindow();
    SDL_Quit();   // gives the desktop its own mode back
}

// Without a display SDL falls back on drivers that show nothing; a viewer
// nobody can see or type into would run on unnoticed, so they count only
// when asked for by name (SDL_VIDEODRIVER).
bool ShowsPictures() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    const std::string name = driver;
    if (name != "offscreen" && name != "dummy") return true;
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    return requested && name == requested;
}

bool DisplayHasMode(int32_t width, int32_t height) {
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w == width && mode.h == height) return true;
    }
    return false;
}

// The desktop's usable size (without panels), or false when the display does not say.
bool DesktopSize(int32_t& width, int32_t& height) {
    SDL_Rect bounds;
    if (SDL_GetDisplayUsableBounds(0, &bounds) != 0 && SDL_GetDisplayBounds(0, &bounds) != 0) return false;
    width = bounds.w;
    height = bounds.h;
    return width > 0 && height > 0;
}

// A mode the display does not have becomes a window, which must not be larger
// than the desktop: it is scaled down with its shape kept, and the viewer says so.
void FitToDesktop(int32_t& width, int32_t& height) {
    int32_t desktopWidth, desktopHeight;
    if (DisplayHasMode(width, height) || !DesktopSize(desktopWidth, desktopHeight)) return;
    if (width <= desktopWidth && height <= desktopHeight) return;
    const double scale = std::min(double(desktopWidth) / width, double(desktopHeight) / height);
    const int32_t fittedWidth = std::max(int32_t(width * scale), 1);
    const int32_t fittedHeight = std::max(int32_t(height * scale), 1);
    std::cout.flush();
    std::cerr << "ddviewer: a " << width << "x" << height << " window would not fit on the " << desktopWidth << "x"
              << desktopHeight << " desktop; using " << fittedWidth << "x" << fittedHeight << std::endl;
    width = fittedWidth;
    height = fittedHeight;
}

// A full-screen window only counts when its surface has exactly the size asked for.
SDL_Window* CreateWindow(int32_t width, int32_t height, bool fullScreen) {
    SDL_Window* window = SDL_CreateWindow("DirectX", 0, 0, width, height,
                                          fullScreen ? SDL_WINDOW_FULLSCREEN : 0);
    if (!window) return nullptr;
    if (fullScreen) {
        SDL_DisplayMode mode{SDL_PIXELFORMAT_UNKNOWN, width, height, 0, nullptr};
        SDL_Surface* surface = nullptr;
        if (SDL_SetWindowDisplayMode(window, &mode) == 0) surface = SDL_GetWindowSurface(window);
        if (!surface || surface->w != width || surface->h != height) {
            SDL_DestroyWindow(window);
            return nullptr;
        }
    }
    return window;
}

// Full-screen in a mode the display really has, otherwise a window of the mode's size.
SDL_Window* CreateDisplayWindow(int32_t width, int32_t height) {
    if (DisplayHasMode(width, height)) {
        if (SDL_Window* window = CreateWindow(width, height, true)) return window;
    }
    std::cout << "Warning: no full-screen " << width << "x" << height << " mode on this display, using a window"
              << std::endl;
    return CreateWindow(width, height, false);
}

// True when OpenGL on this display draws in software (Mesa's llvmpipe or
// softpipe, as under a virtual X server). SDL would then present the window
// surface as an OpenGL texture, which costs 20 times what its plain path (the
// X server's shared memory) does for the same picture.
bool OpenGLIsSoftware() {
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!probe) return true;   // no OpenGL at all: the plain path is all there is
    bool software = true;
    if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
        using GetString = const unsigned char* (*)(unsigned int);
        constexpr unsigned int kGlRenderer = 0x1F01;
        const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
        const auto* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
        if (name) {
            const std::string renderer = name;
            software = false;
            for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
                if (renderer.find(soft) != std::string::npos) software = true;
        }
        SDL_GL_DeleteContext(context);
    }
    SDL_DestroyWindow(probe);
    SDL_ClearError();
    return software;
}

// On a display drawn in software the window surface goes the plain way. A
// choice made in the environment (SDL_FRAMEBUFFER_ACCELERATION) wins.
void ChoosePresentPath() {
    if (SDL_getenv("SDL_FRAMEBUFFER_ACCELERATION")) return;
    if (OpenGLIsSoftware()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// The PC key code of each SDL key that has one. Keypad keys give the code of
// the key they double (keypad 8 is Up), as a PC keyboard without Num Lock does.
struct ScanCodeRow {
    SDL_Scancode Sdl;
    pc_key::Code Pc;
};

constexpr ScanCodeRow kScanCodeRows[] = {
    {SDL_SCANCODE_ESCAPE, pc_key::Esc}, {SDL_SCANCODE_MINUS, pc_key::Minus},
    {SDL_SCANCODE_EQUALS, pc_key::Equals}, {SDL_SCANCODE_BACKSPACE, pc_key::Backspace},
    {SDL_SCANCODE_TAB, pc_key::Tab},
    {SDL_SCANCODE_Q, pc_key::Q}, {SDL_SCANCODE_W, pc_key::W}, {SDL_SCANCODE_E, pc_key::E},
    {SDL_SCANCODE_R, pc_key::R}, {SDL_SCANCODE_T, pc_key::T}, {SDL_SCANCODE_Y, pc_key::Y},
    {SDL_SCANCODE_U, pc_key::U}, {SDL_SCANCODE_I, pc_key::I}, {SDL_SCANCODE_O, pc_key::O},
    {SDL_SCANCODE_P, pc_key::P},
    {SDL_SCANCODE_LEFTBRACKET, pc_key::LeftBracket}, {SDL_SCANCODE_RIGHTBRACKET, pc_key::RightBracket},
    {SDL_SCANCODE_RETURN, pc_key::Enter}, {SDL_SCANCODE_KP_ENTER, pc_key::Enter},
    {SDL_SCANCODE_LCTRL, pc_key::Ctrl}, {SDL_SCANCODE_RCTRL, pc_key::Ctrl},
    {SDL_SCANCODE_A, pc_key::A}, {SDL_SCANCODE_S, pc_key::S}, {SDL_SCANCODE_D, pc_key::D},
    {SDL_SCANCODE_F, pc_key::F}, {SDL_SCANCODE_G, pc_key::G}, {SDL_SCANCODE_H, pc_key::H},
    {SDL_SCANCODE_J, pc_key::J}, {SDL_SCANCODE_K, pc_key::K}, {SDL_SCANCODE_L, pc_key::L},
    {SDL_SCANCODE_SEMICOLON, pc_key::Semicolon}, {SDL_SCANCODE_APOSTROPHE, pc_key::Apostrophe},
    {SDL_SCANCODE_GRAVE, pc_key::Grave}, {SDL_SCANCODE_LSHIFT, pc_key::LeftShift},
    {SDL_SCANCODE_BACKSLASH, pc_key::Backslash}, {SDL_SCANCODE_NONUSHASH, pc_key::Backslash},
    {SDL_SCANCODE_Z, pc_key::Z}, {SDL_SCANCODE_X, pc_key::X}, {SDL_SCANCODE_C, pc_key::C},
    {SDL_SCANCODE_V, pc_key::V}, {SDL_SCANCODE_B, pc_key::B}, {SDL_SCANCODE_N, pc_key::N},
    {SDL_SCANCODE_M, pc_key::M},
    {SDL_SCANCODE_COMMA, pc_key::Comma}, {SDL_SCANCODE_PERIOD, pc_key::Period},
    {SDL_SCANCODE_SLASH, pc_key::Slash}, {SDL_SCANCODE_KP_DIVIDE, pc_key::Slash},
    {SDL_SCANCODE_RSHIFT, pc_key::RightShift},
    {SDL_SCANCODE_KP_MULTIPLY, pc_key::KeypadMultiply}, {SDL_SCANCODE_PRINTSCREEN, pc_key::KeypadMultiply},
    {SDL_SCANCODE_LALT, pc_key::Alt}, {SDL_SCANCODE_RALT, pc_key::Alt},
    {SDL_SCANCODE_SPACE, pc_key::Space}, {SDL_SCANCODE_CAPSLOCK, pc_key::CapsLock},
    {SDL_SCANCODE_NUMLOCKCLEAR, pc_key::NumLock}, {SDL_SCANCODE_SCROLLLOCK, pc_key::ScrollLock},
    {SDL_SCANCODE_HOME, pc_key::Home}, {SDL_SCANCODE_KP_7, pc_key::Home},
    {SDL_SCANCODE_UP, pc_key::Up}, {SDL_SCANCODE_KP_8, pc_key::Up},
    {SDL_SCANCODE_PAGEUP, pc_key::PageUp}, {SDL_SCANCODE_KP_9, pc_key::PageUp},
    {SDL_SCANCODE_KP_MINUS, pc_key::KeypadMinus},
    {SDL_SCANCODE_LEFT, pc_key::Left}, {SDL_SCANCODE_KP_4, pc_key::Left},
    {SDL_SCANCODE_KP_5, pc_key::Keypad5},
    {SDL_SCANCODE_RIGHT, pc_key::Right}, {SDL_SCANCODE_KP_6, pc_key::Right},
    {SDL_SCANCODE_KP_PLUS, pc_key::KeypadPlus},
    {SDL_SCANCODE_END, pc_key::End}, {SDL_SCANCODE_KP_1, pc_key::End},
    {SDL_SCANCODE_DOWN, pc_key::Down}, {SDL_SCANCODE_KP_2, pc_key::Down},
    {SDL_SCANCODE_PAGEDOWN, pc_key::PageDown}, {SDL_SCANCODE_KP_3, pc_key::PageDown},
    {SDL_SCANCODE_INSERT, pc_key::Insert}, {SDL_SCANCODE_KP_0, pc_key::Insert},
    {SDL_SCANCODE_DELETE, pc_key::Delete}, {SDL_SCANCODE_KP_PERIOD, pc_key::Delete},
    {SDL_SCANCODE_NONUSBACKSLASH, pc_key::NonUsBackslash},
    {SDL_SCANCODE_F11, pc_key::F11}, {SDL_SCANCODE_F12, pc_key::F12},
    {SDL_SCANCODE_LGUI, pc_key::LeftWindows}, {SDL_SCANCODE_RGUI, pc_key::RightWindows},
    {SDL_SCANCODE_APPLICATION, pc_key::Menu},
};

// The rows, and the two runs that both numberings keep in order (F1..F10 and
// the digits 1..9, 0), as one lookup by SDL scan code; 0 where there is no PC key.
constexpr auto kScanCodes = [] {
    std::array<uint8_t, SDL_NUM_SCANCODES> codes{};
    for (int i = 0; i < 10; ++i) {
        codes[SDL_SCANCODE_F1 + i] = uint8_t(pc_key::F1 + i);
        codes[SDL_SCANCODE_1 + i] = uint8_t(pc_key::Digit1 + i);
    }
    for (const ScanCodeRow& row : kScanCodeRows) codes[row.Sdl] = row.Pc;
    return codes;
}();

uint8_t ScanCode(SDL_Scancode code) {
    return code >= 0 && code < SDL_NUM_SCANCODES ? kScanCodes[code] : 0;
}

// Characters that the text input does not report: the control characters a
// key press produces (the text input drops everything below a blank).
int ControlCharacter(const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    default: break;
    }
    if ((key.mod & KMOD_CTRL) && !(key.mod & KMOD_ALT) && key.sym >= SDLK_a && key.sym <= SDLK_z)
        return int(key.sym - SDLK_a) + 1;   // Ctrl-Z gives 26, the end-of-input character
    return -1;
}

void PushCharacter(uint8_t code) {
    InputEvent event{};
    event.Kind = InputKind::Character;
    event.Character = code;
    display.Pending.push_back(event);
}

// Text arrives as UTF-8; characters of the 8-bit range are passed on as their
// byte, others have no place in the viewer's character set and are dropped.
void PushText(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        uint32_t code;
        int length;
        if (*s < 0x80) { code = *s; length = 1; }
        else if ((*s & 0xE0) == 0xC0) { code = *s & 0x1F; length = 2; }
        else if ((*s & 0xF0) == 0xE0) { code = *s & 0x0F; length = 3; }
        else if ((*s & 0xF8) == 0xF0) { code = *s & 0x07; length = 4; }
        else { ++s; continue; }
        int i = 1;
        for (; i < length && (s[i] & 0xC0) == 0x80; ++i) code = (code << 6) | (s[i] & 0x3F);
        s += i;
        if (i == length && code >= 0x20 && code < 0x100 && code != 0x7F) PushCharacter(uint8_t(code));
    }
}

int32_t ButtonBit(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
    }
}

int32_t ButtonSet(uint32_t state) {
    return ((state & SDL_BUTTON_LMASK) ? 1 : 0) | ((state & SDL_BUTTON_RMASK) ? 2 : 0) |
           ((state & SDL_BUTTON_MMASK) ? 4 : 0);
}

// Positions outside the display (the pointer is captured while a button is
// held) are clamped to its edge.
void PushPointer(int32_t x, int32_t y) {
    InputEvent event{};
    event.Kind = InputKind::Pointer;
    event.X = std::clamp(x, 0, std::max(display.Width - 1, 0));
    event.Y = std::clamp(y, 0, std::max(display.Height - 1, 0));
    event.Buttons = display.Buttons;
    display.Pending.push_back(event);
}

void PushClosed() {
    InputEvent event{};
    event.Kind = InputKind::Closed;
    display.Pending.push_back(event);
}

void Translate(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN: {
        InputEvent event{};
        event.Kind = InputKind::KeyDown;
        event.Scan = ScanCode(e.key.keysym.scancode);
        display.Pending.push_back(event);
        const int control = ControlCharacter(e.key.keysym);
        if (control >= 0) PushCharacter(uint8_t(control));
        break;
    }
    case SDL_TEXTINPUT:
        PushText(e.text.text);
        break;
    case SDL_MOUSEMOTION:
        display.Buttons = ButtonSet(e.motion.state);
        PushPointer(e.motion.x, e.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
        display.Buttons |= ButtonBit(e.button.button);
        PushPointer(e.button.x, e.button.y);
        break;
    case SDL_MOUSEBUTTONUP:
        display.Buttons &= ~ButtonBit(e.button.button);
        PushPointer(e.button.x, e.button.y);
        break;
    case SDL_MOUSEWHEEL: {
        InputEvent event{};
        event.Kind = InputKind::Wheel;
        event.Steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (event.Steps != 0) display.Pending.push_back(event);
        break;
    }
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) PushClosed();
        break;
    case SDL_QUIT:
        PushClosed();
        break;
    case SDL_DROPFILE: {
        InputEvent event{};
        event.Kind = InputKind::FileDropped;
        if (e.drop.file) event.Path = e.drop.file;
        SDL_free(e.drop.file);   // the event owns the name
        if (!event.Path.empty()) display.Pending.push_back(std::move(event));
        break;
    }
    default:
        break;
    }
}

// The video system, started on first need; kPlatformOk or a failure code.
int32_t StartVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return kPlatformOk;
    // The program handles Ctrl-C and SIGTERM itself (PlatformRequestStop):
    // from the mode on they arrive as a close of the window, so the viewer
    // ends through its normal way out and the desktop mode is restored.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL's X11 layer keeps the error handler it finds here and puts it back
    // just before it closes its connections at SDL_Quit, where an error still
    // pending (a wake-up event it sent to the window already destroyed) is
    // read. Ours, found here, ignores it during the shut-down; Xlib's default
    // would end the viewer with status 1 after a normal Esc.
    CatchDisplayErrors(OnDisplayError);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Fail(kVideoUnavailable);
    if (!ShowsPictures()) {
        SDL_SetError("no display (video driver %s)", SDL_GetCurrentVideoDriver());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return Fail(kVideoUnavailable);
    }
    // Files dropped on the window come as events; SDL's drops of plain text
    // and its drop begin/complete marks carry nothing the viewer uses.
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    SDL_EventState(SDL_DROPBEGIN, SDL_DISABLE);
    SDL_EventState(SDL_DROPCOMPLETE, SDL_DISABLE);
    static bool shutdownRegistered = false;
    if (!shutdownRegistered) std::atexit(Shutdown);
    shutdownRegistered = true;
    ChoosePresentPath();
    return kPlatformOk;
}

// The mode: the video system started, a window of the size made and watched.
int32_t SetMode(int32_t width, int32_t height, int32_t bits) {
    if (width <= 0 || height <= 0 || ShadowFormat(bits) == SDL_PIXELFORMAT_UNKNOWN) {
        SDL_SetError("%dx%d, %d bits per pixel", int(width), int(height), int(bits));
        return Fail(kUnsupportedDepth);
    }
    if (const int32_t started = StartVideo(); started != kPlatformOk) return started;
    FitToDesktop(width, height);
    // The new window comes before the old one goes: a mode that can't be set
    // leaves the current one as it was.
    SDL_Window* window = CreateDisplayWindow(width, height);
    if (!window) return Fail(kWindowFailed);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    SDL_Surface* shadow = nullptr;
    if (surface && !IsDirect(surface, width, height, bits)) shadow = MakeShadow(width, height, bits);
    if (!surface || (!IsDirect(surface, width, height, bits) && !shadow)) {
        Fail(kSurfaceUnavailable);
        SDL_DestroyWindow(window);
        return kSurfaceUnavailable;
    }
    DestroyWindow();
    WatchDisplay(window);
    display.Window = window;
    display.Shadow = shadow;
    display.Width = width;
    display.Height = height;
    display.Bits = bits;
    display.Pending.clear();
    display.Closed = false;
    display.Buttons = 0;
    SDL_FillRect(surface, nullptr, 0);
    SDL_UpdateWindowSurface(window);
    return kPlatformOk;
}

// A server that dies while the video system and the first window start can
// crash the GL library's start-up (shell/display_guard.h); a connection of the
// viewer's own, held meanwhile, tells that fault from others. Runs start; the
// jump back ends the viewer as a lost display.
template <class Start>
int32_t WithDisplayGuard(Start start) {
    // Xlib's own handler would end the program without its shut-down.
    CatchDisplayLoss(OnDisplayConnectionLost);
    if (display.Window == nullptr) OpenDisplayProbe(nullptr);
    const int32_t result = GuardedStartUp(OnDisplayConnectionLost, start);
    CloseDisplayProbe();
    return result;
}

} // namespace

int32_t PlatformSetMode(int32_t width, int32_t height, int32_t bits) {
    if (display.Lost) return Fail(kVideoUnavailable, false);
    return WithDisplayGuard([&] { return SetMode(width, height, bits); });
}

int32_t PlatformLock(PixelArea* area) {
    if (!display.Window || display.Lost) return Fail(kNoMode, false);
    if (display.Locked) return Fail(kAlreadyLocked, false);
    // Asked anew each time: the platform may replace the window surface.
    SDL_Surface* surface = SDL_GetWindowSurface(display.Window);
    if (!surface) return Fail(kSurfaceUnavailable);
    if (!IsDirect(surface)) surface = ShadowSurface();
    if (!surface) return Fail(kSurfaceUnavailable);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return Fail(kSurfaceUnavailable);
    display.LockedSurface = surface;
    display.Locked = true;
    area->Pixels = static_cast<uint8_t*>(surface->pixels);
    area->Pitch = surface->pitch;
    return kPlatformOk;
}

int32_t PlatformUnlock() {
    if (!display.Locked) return Fail(kNotLocked, false);
    if (display.Lost) {
        display.Locked = false;
        display.LockedSurface = nullptr;
        return kPlatformOk;
    }
    SDL_Surface* locked = display.LockedSurface;
    if (SDL_MUSTLOCK(locked)) SDL_UnlockSurface(locked);
    display.Locked = false;
    display.LockedSurface = nullptr;
    // The lock has ended either way; a picture that can't be shown this time
    // is only worth a warning, the next unlock tries again.
    SDL_Surface* surface = SDL_GetWindowSurface(display.Window);
    bool shown = surface != nullptr;
    if (shown && locked != surface) shown = SDL_BlitSurface(locked, nullptr, surface, nullptr) == 0;
    if (shown) shown = SDL_UpdateWindowSurface(display.Window) == 0;
    if (!shown && !display.PresentWarned) {
        display.PresentWarned = true;
        Fail(kPresentFailed);
        std::cout << "Warning: " << PlatformResultText(kPresentFailed) << std::endl;
    }
    return kPlatformOk;
}

void PlatformSystemPalette(PlatformColor entries[256]) {
    // 16 text colours, a 6x6x6 colour cube and a grey ramp.
    for (int i = 0; i < 16; ++i) {
        const uint8_t level = i < 8 ? 128 : 255;
        entries[i] = {uint8_t((i & 4) ? level : 0), uint8_t((i & 2) ? level : 0), uint8_t((i & 1) ? level : 0), 0};
    }
    entries[7] = {192, 192, 192, 0};
    entries[8] = {128, 128, 128, 0};
    for (int i = 0; i < 216; ++i) {
        const auto step = [](int v) { return uint8_t(v == 0 ? 0 : 55 + 40 * v); };
        entries[16 + i] = {step(i / 36), step(i / 6 % 6), step(i % 6), 0};
    }
    for (int i = 0; i < 24; ++i) {
        const uint8_t grey = uint8_t(8 + 10 * i);
        entries[232 + i] = {grey, grey, grey, 0};
    }
}

int32_t PlatformSetPalette(PlatformColor entries[256]) {
    if (!display.Window || display.Lost) return Fail(kNoMode, false);
    if (display.Bits != 8 || !ShadowSurface()) return Fail(kNotPalettized, false);
    SDL_Color colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = {entries[i].Red, entries[i].Green, entries[i].Blue, 255};
    SDL_Palette* palette = display.Shadow->format->palette;
    SDL_SetPaletteColors(palette, colors, 0, 256);
    for (int i = 0; i < 256; ++i)
        entries[i] = {palette->colors[i].r, palette->colors[i].g, palette->colors[i].b, 0};
    return kPlatformOk;
}

const char* PlatformResultText(int32_t code) {
    if (code < 0 || code >= kResultCodes) return "Unknown result code.";
    if (code != kPlatformOk && !display.ResultDetail[code].empty()) return display.ResultDetail[code].c_str();
    return kResultTexts[code];
}

bool PlatformNextEvent(InputEvent* event, bool wait) {
    while (display.Pending.empty()) {
        if (display.Closed || !display.Window || display.Lost) return false;
        if (stopRequested) {
            PushClosed();
            break;
        }
        SDL_Event e;
        if (!wait) {
            if (SDL_PollEvent(&e) == 0) return false;
        } else if (SDL_WaitEventTimeout(&e, kStopCheckMs) == 0) {
                    continue;   // a stop request is looked at again
        }
        Translate(e);
    }
    *event = display.Pending.front();
    display.Pending.pop_front();
    if (event->Kind == InputKind::Closed) {
        display.Closed = true;
        display.Pending.clear();
    }
    return true;
}

void PlatformWarpPointer(int32_t x, int32_t y) {
    if (display.Window && !display.Lost) SDL_WarpMouseInWindow(display.Window, x, y);
}

void PlatformShowCursor(bool visible) {
    if (display.Lost) return;
    if (SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE) < 0)
        std::cout << "Warning: the cursor cannot be " << (visible ? "shown" : "hidden") << std::endl;
}

void PlatformModeSize(int32_t* width, int32_t* height) {
    *width = display.Width;
    *height = display.Height;
}

bool PlatformDisplayModes(std::vector<PlatformSize>& modes, PlatformSize& desktop) {
    modes.clear();
    if (display.Lost || WithDisplayGuard(StartVideo) != kPlatformOk) return false;
    if (!DesktopSize(desktop.Width, desktop.Height)) return false;
    const int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        const PlatformSize size{mode.w, mode.h};
        if (std::find(modes.begin(), modes.end(), size) == modes.end()) modes.push_back(size);
    }
    return true;
}

void PlatformSetLostHandler(PlatformLostHandler handler) { display.LostHandler = handler; }

bool PlatformDisplayLost() { return display.Lost; }

void PlatformRequestStop() { stopRequested = 1; }

namespace {

//----------------------------------------------------------------------------------
// Game controller: SDL's game-controller interface, which maps any known pad
// onto one layout of sticks and triggers.
//----------------------------------------------------------------------------------

// A stick at rest seldom reads exactly 0; this much of the travel counts as rest.
constexpr float kDeadZone = 0.15f;

struct PadState {
    bool Started = false;
    bool Unavailable = false;      // the subsystem could not start: never tried again
    SDL_GameController* Open = nullptr;
};

PadState controller;

// An axis value (-32768..32767, triggers 0..32767) as -1..1, the dead zone
// taken off and the rest stretched to the full range.
float Axis(SDL_GameControllerAxis axis) {
    const float raw = std::clamp(SDL_GameControllerGetAxis(controller.Open, axis) / 32767.0f, -1.0f, 1.0f);
    const float size = std::fabs(raw);
    if (size <= kDeadZone) return 0.0f;
    return std::copysign((size - kDeadZone) / (1.0f - kDeadZone), raw);
}

bool Start() {
    if (controller.Started) return true;
    if (controller.Unavailable) return false;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        controller.Unavailable = true;
        return false;
    }
    controller.Started = true;
    // The subsystem goes with everything else at SDL_Quit, which the display's shut-down calls.
    return true;
}

// Keeps the first attached controller open: lets go of one that was detached
// and opens the first one there is.
void FindController() {
    if (controller.Open && !SDL_GameControllerGetAttached(controller.Open)) {
        SDL_GameControllerClose(controller.Open);
        controller.Open = nullptr;
    }
    if (controller.Open) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        controller.Open = SDL_GameControllerOpen(i);
        if (controller.Open) return;
    }
}

} // namespace

void PlatformReadController(PlatformController* out) {
    *out = PlatformController{};
    if (PlatformDisplayLost() || !Start()) return;
    SDL_GameControllerUpdate();
    FindController();
    if (!controller.Open) return;
    out->Connected = true;
    out->LeftX = Axis(SDL_CONTROLLER_AXIS_LEFTX);
    out->LeftY = Axis(SDL_CONTROLLER_AXIS_LEFTY);
    out->RightX = Axis(SDL_CONTROLLER_AXIS_RIGHTX);
    out->RightY = Axis(SDL_CONTROLLER_AXIS_RIGHTY);
    out->LeftTrigger = std::max(Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT), 0.0f);
    out->RightTrigger = std::max(Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT), 0.0f);
}

} // namespace qn
