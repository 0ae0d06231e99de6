// Camera motion: keys and pointer drags move the camera, then the ground rule
// and the copy into the view point.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "engine/fixed.h"
#include "engine/key_codes.h"
#include "engine/world.h"

namespace qn {

namespace {

constexpr double kKeyTurn = 0.08726646259971647;     // 5 degrees
constexpr double kKeyStep = 0.8;                     // cells
constexpr double kCountTurn = 0.003490658503988659;  // a fifth of a degree per pointer count
constexpr double kGroundClearance = 3.0;             // height units

struct Motion {
    bool FollowGround;
    float MoveSpeed;
    int32_t TexKeyLevel;
    float FlightSpeed;  // the viewers' speed setting: on distances only, 1 leaves every figure as it is
};

Motion State{false, 1.0f, 10, 1.0f};

// Returns false for an extended code without a binding.
bool ApplyExtendedKey(int32_t code) {
    auto& cam = World().Camera;
    const double heading = cam.Heading;
    const double step = kKeyStep * State.FlightSpeed;
    const double climb = State.FlightSpeed;  // one height unit at the plain speed
    switch (code) {
    case pc_key::Home:
        cam.Z = static_cast<float>(cam.Z - climb);
        break;
    case pc_key::Up:  // forward
        cam.X = static_cast<float>(cam.X - step * std::sin(heading));
        cam.Y = static_cast<float>(cam.Y + step * std::cos(heading));
        break;
    case pc_key::PageUp:
        cam.Z = static_cast<float>(cam.Z + climb);
        State.FollowGround = false;
        break;
    case pc_key::Left:
        cam.Heading = static_cast<float>(heading + kKeyTurn);
        break;
    case pc_key::Right:
        cam.Heading = static_cast<float>(heading - kKeyTurn);
        break;
    case pc_key::End:  // step left
        cam.X = static_cast<float>(cam.X - step * std::cos(heading));
        cam.Y = static_cast<float>(cam.Y - step * std::sin(heading));
        break;
    case pc_key::Down:  // back
        cam.X = static_cast<float>(cam.X + step * std::sin(heading));
        cam.Y = static_cast<float>(cam.Y - step * std::cos(heading));
        break;
    case pc_key::PageDown:  // step right
        cam.X = static_cast<float>(cam.X + step * std::cos(heading));
        cam.Y = static_cast<float>(cam.Y + step * std::sin(heading));
        break;
    default:
        return false;
    }
    return true;
}

void ApplyCharacter(uint8_t character) {
    switch (character) {
    case 'T':
        if (State.TexKeyLevel > 0) --State.TexKeyLevel;
        break;
    case 't':
        if (State.TexKeyLevel < 10) ++State.TexKeyLevel;
        break;
    case 'g':
        State.FollowGround = true;
        break;
    case 'r':  // a new landscape from whatever the cycle counter holds; the colour map stays
        setseed(static_cast<int32_t>(static_cast<uint32_t>(ReadTickCounter())));
        invalidateall();
        World().Marks.ColorMapPresent = true;
        break;
    default:
        break;
    }
}

// Moves forward by d cells and turns right by `turn` radians.
void DriveForward(double d, double turn) {
    auto& cam = World().Camera;
    const double heading = cam.Heading;
    const double speed = State.MoveSpeed;
    const double flight = State.FlightSpeed;
    cam.X = static_cast<float>(cam.X - std::sin(heading) * d * speed * flight);
    cam.Y = static_cast<float>(cam.Y + std::cos(heading) * d * speed * flight);
    cam.Heading = static_cast<float>(heading - turn * speed);
}

// Moves right by d cells and up by `climb` height units; lets go of the ground.
void Slide(double d, double climb) {
    auto& cam = World().Camera;
    const double heading = cam.Heading;
    const double speed = State.MoveSpeed;
    const double flight = State.FlightSpeed;
    cam.X = static_cast<float>(cam.X + std::cos(heading) * d * speed * flight);
    cam.Y = static_cast<float>(cam.Y + std::sin(heading) * d * speed * flight);
    cam.Z = static_cast<float>(cam.Z + climb * speed * flight);
    State.FollowGround = false;
}

} // namespace

void startmotion() {
    State.FollowGround = false;
    State.MoveSpeed = 1.0f;
    State.TexKeyLevel = 10;
    State.FlightSpeed = 1.0f;
}

void setflightspeed(float factor) { State.FlightSpeed = factor > 0 ? factor : 1.0f; }

float flightspeed() { return State.FlightSpeed; }

void keypress(uint8_t character, int32_t code) {
    if (character == 0) {
        if (!ApplyExtendedKey(code)) return;
    } else {
        ApplyCharacter(character);
    }
    applymotion();
    settexparam(State.TexKeyLevel);
}

void pointermove(float fx, float fy, int32_t buttons) {
    if (buttons == 1) {
        DriveForward(F32(fy * 10.0), fx * (std::numbers::pi / 6.0));
    } else if (buttons == 2 || buttons == 4) {
        Slide(F32(fx * 10.0), fy * 10.0);
    }
    applymotion();
}

void pointermovecounts(int32_t dx, int32_t dy, int32_t buttons) {
    if (buttons == 1) {
        DriveForward(F32(dy * 0.02), dx * kCountTurn);
    } else if (buttons == 2) {
        Slide(F32(dx * 0.02), dy * 0.02);
    }
    applymotion();
}

void applymotion() {
    auto& cam = World().Camera;
    const double g = static_cast<double>(groundheight(cam.X, cam.Y)) + kGroundClearance;
    if (State.FollowGround || g > cam.Z) {
        State.FollowGround = true;
        cam.Z = static_cast<float>(g);
    }
    setcamera(cam.X, cam.Y, cam.Z, cam.Heading);
}

} // namespace qn
