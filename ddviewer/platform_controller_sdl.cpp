// The game controller beneath PlatformReadController: SDL's game-controller
// interface, which maps any known pad onto one layout of sticks and triggers.
#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "ddviewer/platform.h"

namespace qn {

namespace {

// A stick at rest seldom reads exactly 0; this much of the travel counts as rest.
constexpr float kDeadZone = 0.15f;

struct ControllerState {
    bool Started = false;
    bool Unavailable = false;      // the subsystem could not start: never tried again
    SDL_GameController* Open = nullptr;
};

ControllerState controller;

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
