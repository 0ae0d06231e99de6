// The windowed viewer: its GLUT callbacks, the column copy from the engine's
// ImageBuffer into the RGBA picture handed to OpenGL, and the window phase.
#pragma once

#include <cstdint>
#include <string>

namespace qn {

//----------------------------------------------------------------------------------
// Viewer state
//----------------------------------------------------------------------------------

void ResetViewer();                                      // no DisplayBuffer, HandlerBusy false, MouseButtons 0
void AllocateDisplay(int32_t width, int32_t height);    // a new white DisplayBuffer of the window's size
const uint32_t* DisplayPixels();                         // DisplayBuffer (row 0 on top, bytes R G B A), or null
int32_t DisplayWidthNow();                               // DisplayWidth
int32_t DisplayHeightNow();                              // DisplayHeight
int32_t MouseButtonsNow();                               // MouseButtons: 1 left, 2 right, 4 middle

//----------------------------------------------------------------------------------
// Column copy
//----------------------------------------------------------------------------------

// The engine's ColumnDone callback: converts ImageBuffer column `first` (bottom row
// first) into DisplayBuffer column `first` (top row first), swapping red and blue.
// Columns at or right of DisplayWidth are ignored; rows above the shorter of the
// two heights are left as they are.
void CopyColumn(int32_t first, int32_t end, void* user);

// 0x00RRGGBB to the 32-bit value whose bytes in memory are R, G, B, A.
constexpr uint32_t ToDisplayPixel(uint32_t p) {
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p << 16) & 0xFF0000u);
}

// GLUT special-key number to the extended PC key code that keypress takes; 0 for
// keys without one.
int32_t ExtendedKeyCode(int glutKey);

//----------------------------------------------------------------------------------
// GLUT callbacks
//----------------------------------------------------------------------------------

void OnDisplay();                                        // drag, frame, cross, "redrawing...", one glDrawPixels
void OnReshape(int width, int height);                   // projection, new DisplayBuffer, engine port
void OnVisibility(int state);                            // idle redraws only while visible
void OnIdle();                                           // asks for the next frame
void OnKeyboard(unsigned char key, int x, int y);        // Enter: console run; Esc: exit 0; then keypress
void OnSpecial(int key, int x, int y);                   // cursor block and function keys to keypress
void OnMouse(int button, int state, int x, int y);       // MouseButtons and the pointer position
void OnMotion(int x, int y);                             // pointer position while a button is held

//----------------------------------------------------------------------------------
// Window phase
//----------------------------------------------------------------------------------

// Whether the X display that glutInit will use (a "-display" argument, else
// $DISPLAY) can be opened; otherwise `reason` says why. Checked before glutInit,
// which would end the process on its own when it finds no display. The test
// connection stays open until RunWindow's glutInit has opened its own.
bool DisplayAvailable(int argc, char** argv, std::string& reason);

// glutInit, the "Quarlen" window, the OpenGL state, the callbacks and glutMainLoop.
[[noreturn]] void RunWindow(int& argc, char** argv);

} // namespace qn
