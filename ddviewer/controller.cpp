// The game controller's sticks and triggers turned into the engine's pointer
// moves, scaled by the time they were held.
#include "ddviewer/controller.h"

#include <algorithm>
#include <cmath>

#include "engine/engine.h"
#include "shell/viewer_keys.h"

namespace qn {

namespace {

struct PadSteering {
    bool Running = false;      // a controller was read at the last call
    double Last = 0;           // when
    double PitchRemainder = 0; // rows not yet moved
};

PadSteering steering;

// pointermove's units: the left button turns 30 degrees and flies 10 cells a
// unit, the right one slides 10 cells and climbs 10 height units a unit.
constexpr double kTurnUnit = 30.0;
constexpr double kMoveUnit = 10.0;

} // namespace

void SteerByController(const PlatformController& pad, double seconds, int32_t pictureHeight) {
    if (!pad.Connected) return;
    const double t = std::clamp(seconds, 0.0, kPadLongestGap);
    const double turn = pad.RightX * kPadDegreesPerSecond * t / kTurnUnit;
    const double forward = -pad.LeftY * kPadCellsPerSecond * t / kMoveUnit;
    if (turn != 0 || forward != 0) pointermove(static_cast<float>(turn), static_cast<float>(forward), 1);
    const double slide = pad.LeftX * kPadCellsPerSecond * t / kMoveUnit;
    const double climb = (pad.RightTrigger - pad.LeftTrigger) * kPadClimbPerSecond * t / kMoveUnit;
    if (slide != 0 || climb != 0) pointermove(static_cast<float>(slide), static_cast<float>(climb), 2);

    steering.PitchRemainder += -pad.RightY * kPadPitchPerSecond * pictureHeight * t;
    const double rows = std::trunc(steering.PitchRemainder);
    if (rows != 0) {
        steering.PitchRemainder -= rows;
        sethorizonoffset(LimitedPitch(int64_t{horizonoffset()} + static_cast<int64_t>(rows), pictureHeight));
    }
}

void SteerByControllerNow(double now, int32_t pictureHeight) {
    PlatformController pad;
    PlatformReadController(&pad);
    if (!pad.Connected) {
        steering.Running = false;
        return;
    }
    if (steering.Running) SteerByController(pad, now - steering.Last, pictureHeight);
    else steering.PitchRemainder = 0;
    steering.Running = true;
    steering.Last = now;
}

void PauseController() { steering.Running = false; }

} // namespace qn
