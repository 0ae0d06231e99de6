// The windowed viewer: its handlers of the window's events and the window
// phase. The window itself is behind glviewer/platform.h; the picture it is
// handed comes from glviewer/column_copy.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glviewer/column_copy.h"
#include "glviewer/options.h"
#include "glviewer/platform.h"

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

// The clock of the steering and the frame rate, in seconds; the window's
// (WindowSeconds) unless a test sets another (null: the window's again).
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
void ResetViewer();                                      // no display picture, no handler running, no button held,
                                                         // no overlay; --quiet and the clock are kept
void AllocateDisplay(int32_t width, int32_t height);    // a new white display picture of the window's size
                                                         // (NewDisplay), nothing drawn over it
int32_t MouseButtonsNow();                               // buttons held: 1 left, 2 right, 4 middle

//----------------------------------------------------------------------------------
// The window's events (glviewer/platform.h's WindowHandlers)
//----------------------------------------------------------------------------------

void OnDisplay();                                        // drag, frame, cross, overlay, "redrawing...", the picture
                                                         // to the window
void OnResized(int32_t width, int32_t height);           // new display picture, engine port
void OnCharacter(unsigned char key);                     // Enter: console run; Esc: exit 0; w a s d q e Space c
                                                         // as the cursor block; - + speed; p screenshot; v record;
                                                         // i k o pitch; then keypress
void OnKey(int32_t code);                                // extended key codes to keypress; F1 overlay, F11 full
                                                         // screen
void OnButton(PointerButton button, bool down, int32_t x, int32_t y);  // buttons held, the pointer position; the
                                                                       // wheel pitches
void OnMotion(int32_t x, int32_t y);                     // pointer position while a button is held

// The handlers above, and a tick that ends the window phase on SIGINT or SIGTERM.
WindowHandlers ViewerHandlers();

//----------------------------------------------------------------------------------
// Window phase
//----------------------------------------------------------------------------------

// Whether the display the window will use (a "-display" argument, else
// $DISPLAY) can be reached; otherwise `reason` says why. Checked before the
// window system starts, which would end the process on its own when it finds
// no display (WindowDisplayAvailable).
bool DisplayAvailable(int argc, char** argv, std::string& reason);

// Per-frame lines on or off (--quiet), before the window opens.
void SetQuiet(bool quiet);

// Where p writes its screenshots (--screenshots; empty: the current folder).
void SetScreenshotFolder(const std::string& folder);

// The "Quarlen" window (500 x 500 at 0, 0 unless the options say otherwise)
// and its events until it is closed, Esc or a stop signal; then the program ends.
[[noreturn]] void RunWindow(int& argc, char** argv, const ViewerOptions& options);

} // namespace qn
