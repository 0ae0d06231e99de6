// The window platform of the windowed viewer: a small interface written from
// what the viewer needs. Only glviewer/platform_glut.cpp knows what lies
// beneath it (GLUT, OpenGL, Xlib); the tests put a fake in its place. All
// calls are made from the program's one thread.
#pragma once

#include <cstdint>
#include <string>

namespace qn {

enum class PointerButton : int32_t {
    Left,
    Middle,
    Right,
    WheelAway,    // one notch of the wheel away from the user, as a press and a release
    WheelToward,  // one notch towards the user, likewise
    Other,        // any further button
};

// What the window reports, as calls into the viewer. Each is made from the
// event loop (WindowRun) and returns to it; none is made from within another.
struct WindowHandlers {
    void (*Draw)();
    // The window wants its next frame: once after it appears or is exposed,
    // and again as soon as the last one is shown for as long as it is visible.
    // The frame reaches the window through WindowPresent.

    void (*Resized)(int32_t width, int32_t height);
    // The window's drawing area is now width x height pixels (also at its first
    // showing); the next Draw follows.

    void (*Character)(unsigned char key);
    // A key that gives a character went down (or repeats): its byte, 13 for
    // Enter, 27 for Esc, 8 Backspace, 1..26 Ctrl+letter.

    void (*Key)(int32_t code);
    // A key without a character went down (or repeats): its extended PC key code
    // (59..68 F1..F10, 133 F11, 134 F12, 72 Up, 80 Down, 75 Left, 77 Right,
    // 73 Page Up, 81 Page Down, 71 Home, 79 End, 82 Insert), 0 for a key without one.

    void (*Button)(PointerButton button, bool down, int32_t x, int32_t y);
    // A pointer button went down or up with the pointer at x, y (window pixels,
    // 0, 0 at the top left; outside the window while a button is held).

    void (*Motion)(int32_t x, int32_t y);
    // The pointer moved to x, y while a button is held.

    bool (*Tick)();
    // Called ten times a second whatever else happens; false ends WindowRun.
};

using WindowEndHandler = void (*)(const char* why);
void WindowSetEndHandlers(WindowEndHandler lost, WindowEndHandler failed);
// lost: called when the connection to the display breaks (the server went
// away, another client killed the connection) or the display reports an error
// (the window was destroyed by another client), with a line saying which. It
// must not return, and must make no window call: the program ends at once.
// failed: called when the window system cannot go on (a fatal error of its
// own, such as a window it cannot make), with its reason. It must not return;
// the program may end through its normal shut-down. Set before any other call.

bool WindowDisplayAvailable(int argc, char** argv, std::string& reason);
// Whether the display that WindowOpen will use (named by a "-display NAME"
// among the arguments, else by $DISPLAY) can be reached; otherwise `reason`
// says why ("DISPLAY is not set", "cannot open display \"NAME\""). The proving
// connection is held until WindowOpen has its own, as a server whose last
// client leaves may reset meanwhile; a server that dies from here on ends the
// program through the lost handler.

struct WindowPlacement {
    int32_t Width = 500, Height = 500;
    bool SizeGiven = false;       // the size above wins over one the window system's arguments give
    bool ArgumentSize = false;    // the window system's arguments (-geometry) give a size
    bool ArgumentPlace = false;   // they give a place; otherwise the window goes to 0, 0
};

void WindowOpen(int& argc, char** argv, const WindowPlacement& placement);
// Starts the window system with the arguments (taking out those it knows:
// -display, -geometry, -direct, -indirect, -iconic, -gldebug, -sync) and
// opens the "Quarlen" window, white, at the placement's place and size.
// Nothing is drawn into it until WindowRun. A failure ends through the failed
// handler; a display lost meanwhile through the lost handler.

void WindowRun(const WindowHandlers& handlers);
// Delivers the window's events to the handlers until the window is closed
// or Tick returns false, then returns; the window may then no longer be shown.

void WindowPresent(const uint32_t* pixels, int32_t width, int32_t height);
// Shows the picture at the window's top left and returns once it is on its way
// to the screen: width x height pixels, row-major with row 0 on top, each the
// engine's 0x00RRGGBB value (the top byte is not shown). Nothing before WindowOpen.

void WindowSetTitle(const std::string& title);
// The window's title, seen at once (also when no frame follows). Nothing before WindowOpen.

void WindowToggleFullScreen();
// Full screen on, or back to the size and place the window had; Resized follows.

struct PointerState {
    int32_t X, Y;      // window pixels, 0, 0 at the top left
    int32_t Buttons;   // held: 1 left, 2 right, 4 middle
};

bool WindowDropInput(PointerState& pointer);
// Drops unseen every key, button and pointer event that has reached the window
// and not yet been delivered (typed while the viewer was busy elsewhere), then
// tells where the pointer is and which buttons are held now. False (pointer
// untouched) when that cannot be told, as before WindowOpen.

double WindowSeconds();
// A steady clock in seconds, finer than a millisecond; its zero is arbitrary.

} // namespace qn
