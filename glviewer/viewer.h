// The windowed viewer: its GLUT callbacks, the column copy from the engine's
// ImageBuffer into the picture handed to OpenGL, and the window phase.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glviewer/options.h"

namespace qn {

//----------------------------------------------------------------------------------
// Pointer steering by time
//----------------------------------------------------------------------------------

// pointermove's figures (10 cells, 30 degrees at the window's edge) hold per
// tenth of a second: a held pointer moves the camera by the time it is held,
// whatever the frame rate. At 10 frames a second each frame gets them unscaled.
constexpr double kSteerReferenceRate = 10.0;
// A longer time between two steps (a stalled machine, a hidden window) counts
// as this much, so that the camera never jumps by more than 5 steps.
constexpr double kSteerLongestGap = 0.5;

// The factor on the pointer's offset for `seconds` since the last step.
double SteerScale(double seconds);

// Moves the camera by the held buttons and the pointer's offset for the time
// since the last step (or since the press), and makes `now` the last step.
void SteerPointer(double now);

// The clock of the steering and the frame rate, in seconds; the steady clock
// unless a test sets another (null: the steady clock again).
void SetViewerClock(double (*clock)());

// Rows the i, k keys and the wheel move the horizon: a twentieth of the window's
// height, at least 1.
int32_t PitchStep();

// The overlay's lines: the status line with the speed, then the help, fitted
// to the window (FitOverlay).
std::vector<std::string> OverlayLines();
bool OverlayShown();

//----------------------------------------------------------------------------------
// Viewer state
//----------------------------------------------------------------------------------

// The viewer's state lives in viewer.cpp, in one struct; these start it and read it.
void ResetViewer();                                      // no display picture, no callback running, no button held,
                                                         // no overlay; --quiet and the clock are kept
void AllocateDisplay(int32_t width, int32_t height);    // a new white display picture of the window's size
const uint32_t* DisplayPixels();                         // the display picture (row 0 on top, the engine's
                                                         // pixels: bytes B G R A), or null
int32_t DisplayWidthNow();                               // its width
int32_t DisplayHeightNow();                              // its height
int32_t MouseButtonsNow();                               // buttons held: 1 left, 2 right, 4 middle

//----------------------------------------------------------------------------------
// Column copy
//----------------------------------------------------------------------------------

// The engine's ColumnDone callback: copies ImageBuffer column `first` (bottom row
// first) into display picture column `first` (top row first), pixel values unchanged.
// Columns at or right of the display width are ignored; rows above the shorter of the
// two heights are left as they are. Finished columns are gathered and copied a
// block at a time, row by row, so that the writes run along the display's rows;
// the last column of a frame (the rightmost of its interlace step) copies what
// is gathered at once.
void CopyColumn(int32_t first, int32_t end, void* user);

// Copies the columns gathered so far; OnDisplay calls it after each frame.
void FlushColumns();

// GLUT special-key number to the extended PC key code that keypress takes; 0 for
// keys without one.
int32_t ExtendedKeyCode(int glutKey);

//----------------------------------------------------------------------------------
// GLUT callbacks
//----------------------------------------------------------------------------------

void OnDisplay();                                        // drag, frame, cross, overlay, "redrawing...", the picture
                                                         // to the window
void OnReshape(int width, int height);                   // projection, new display picture, engine port
void OnVisibility(int state);                            // idle redraws only while visible
void OnIdle();                                           // asks for the next frame
void OnKeyboard(unsigned char key, int x, int y);        // Enter: console run; Esc: exit 0; w a s d q e Space c
                                                         // as the cursor block; - + speed; p screenshot; i k o
                                                         // pitch; then keypress
void OnSpecial(int key, int x, int y);                   // cursor block and function keys to keypress; F1 overlay,
                                                         // F11 full screen
void OnMouse(int button, int state, int x, int y);       // buttons held, the pointer position; the wheel pitches
void OnMotion(int x, int y);                             // pointer position while a button is held

//----------------------------------------------------------------------------------
// Window phase
//----------------------------------------------------------------------------------

// Whether the X display that glutInit will use (a "-display" argument, else
// $DISPLAY) can be opened; otherwise `reason` says why. Checked before glutInit,
// which would end the process on its own when it finds no display. The test
// connection stays open until RunWindow's glutInit has opened its own.
bool DisplayAvailable(int argc, char** argv, std::string& reason);

// Per-frame lines on or off (--quiet), before the window opens.
void SetQuiet(bool quiet);

// Where p writes its screenshots (--screenshots; empty: the current folder).
void SetScreenshotFolder(const std::string& folder);

// glutInit, the "Quarlen" window (500 x 500 at 0, 0 unless the options say
// otherwise), the OpenGL state, the callbacks and glutMainLoop.
[[noreturn]] void RunWindow(int& argc, char** argv, const ViewerOptions& options);

} // namespace qn
