// Flying with a game controller: the left stick flies forward and back and
// slides, the right stick turns and pitches, the triggers climb and sink. The
// rates are per second, whatever the frame rate, like the pointer's.
#pragma once

#include <cstdint>

#include "ddviewer/platform.h"

namespace qn {

// At full deflection, per second (the flight speed keys scale the distances).
constexpr double kPadCellsPerSecond = 20.0;      // left stick: forward / back, slide
constexpr double kPadDegreesPerSecond = 90.0;    // right stick across: turn
constexpr double kPadClimbPerSecond = 10.0;      // triggers: height units up / down
constexpr double kPadPitchPerSecond = 0.5;       // right stick along: the picture's height per second
// A longer time between two steps (a stalled machine) counts as this much.
constexpr double kPadLongestGap = 0.5;

// Moves the camera and the horizon by the controller's state held for
// `seconds`; the horizon stays within `pictureHeight` rows either way.
// Fractions of a row are kept for the next step.
void SteerByController(const PlatformController& pad, double seconds, int32_t pictureHeight);

// Reads the controller and steers by the time since the last call (the
// first call, and one after the controller came back, only starts the clock).
void SteerByControllerNow(double now, int32_t pictureHeight);

// The time until the next call does not count (the console had the screen).
void PauseController();

} // namespace qn
