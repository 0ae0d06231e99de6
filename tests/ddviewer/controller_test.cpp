// Flying with a game controller: the rates per second whatever the step, and
// SDL's virtual game controller read through the platform and steering the camera.
#include "ddviewer/controller.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <numbers>

#include "ddviewer/platform.h"
#include "engine/engine.h"
#include "support/capture.h"

namespace qn {
namespace {

using test::CaptureTrace;

constexpr double kDegree = std::numbers::pi / 180.0;

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureTrace([] {
            startup();
            startmotion();
            setcamera(100.0f, 100.0f, 600.0f, 0.0f);  // far above the ground: no ground rule
            sethorizonoffset(0);
        });
    }
    static const auto& Cam() { return state().Camera; }
    // The pad held for one second in `steps` equal steps.
    static void Hold(const PlatformController& pad, int steps, int32_t height = 480) {
        CaptureTrace([&] {
            for (int i = 0; i < steps; ++i) SteerByController(pad, 1.0 / steps, height);
        });
    }
};

// Each control at full deflection for one second gives its figure per second,
// in 10 steps or in 100: the rates do not depend on the frame rate.
TEST_F(ControllerTest, EachControlMovesItsRatePerSecondAtAnyStep) {
    struct Row {
        const char* what;
        PlatformController pad;
        double dx, dy, dz, dheadingDegrees;
        int32_t pitch;
    };
    const Row rows[] = {
        {"left stick forward", {true, 0, -1, 0, 0, 0, 0}, 0, 20, 0, 0, 0},
        {"left stick half back", {true, 0, 0.5f, 0, 0, 0, 0}, 0, -10, 0, 0, 0},
        {"left stick right", {true, 1, 0, 0, 0, 0, 0}, 20, 0, 0, 0, 0},
        {"right stick right", {true, 0, 0, 1, 0, 0, 0}, 0, 0, 0, -90, 0},
        {"right stick left, a third", {true, 0, 0, -1.0f / 3, 0, 0, 0}, 0, 0, 0, 30, 0},
        {"right stick up", {true, 0, 0, 0, -1, 0, 0}, 0, 0, 0, 0, 240},
        {"right trigger", {true, 0, 0, 0, 0, 0, 1}, 0, 0, 10, 0, 0},
        {"left trigger", {true, 0, 0, 0, 0, 1, 0}, 0, 0, -10, 0, 0},
        {"not connected", {false, 1, 1, 1, 1, 1, 1}, 0, 0, 0, 0, 0},
    };
    for (int steps : {10, 100}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.what << ", " << steps << " steps");
            SetUp();
            Hold(row.pad, steps);
            // The camera's float32 sums over 100 steps stray by a few thousandths,
            // the horizon's whole rows by one at most.
            EXPECT_NEAR(Cam().X - 100, row.dx, 1e-2);
            EXPECT_NEAR(Cam().Y - 100, row.dy, 1e-2);
            EXPECT_NEAR(Cam().Z - 600, row.dz, 1e-2);
            EXPECT_NEAR(Cam().Heading / kDegree, row.dheadingDegrees, 1e-3);
            EXPECT_NEAR(horizonoffset(), row.pitch, 1);
        }
    }
}

// The flight speed keys scale the distances, not the turns; the horizon stays
// within the picture; a stalled machine's long gap counts as half a second.
TEST_F(ControllerTest, SpeedPitchLimitAndLongGaps) {
    setflightspeed(4.0f);
    Hold({true, 0, -1, 0, 0, 0, 0}, 10);
    EXPECT_NEAR(Cam().Y - 100, 80, 1e-2);  // 20 cells a second, four times
    Hold({true, 0, 0, 1, 0, 0, 0}, 10);
    EXPECT_NEAR(Cam().Heading / kDegree, -90, 1e-3);
    setflightspeed(1.0f);

    SetUp();
    Hold({true, 0, 0, 0, -1, 0, 0}, 10, 100);  // half the height a second: 50 rows
    EXPECT_EQ(horizonoffset(), 50);
    Hold({true, 0, 0, 0, -1, 0, 0}, 10, 100);
    Hold({true, 0, 0, 0, -1, 0, 0}, 10, 100);
    EXPECT_EQ(horizonoffset(), 100) << "beyond the picture's height";

    SetUp();
    CaptureTrace([] { SteerByController({true, 0, 0, 1, 0, 0, 0}, 30.0, 480); });
    EXPECT_NEAR(Cam().Heading / kDegree, -45, 1e-3);
}

// SDL's virtual game controller (SDL 2.24 and later), through the platform's
// reading of it: the right stick held right for one second of 60 steps turns
// the camera 90 degrees right; at rest it reads 0 inside the dead zone.
TEST_F(ControllerTest, VirtualControllerTurnsByTheRateOverAHeldSecond) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();

    PlatformController pad{};
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, 2000);  // inside the dead zone
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    PlatformReadController(&pad);
    ASSERT_TRUE(pad.Connected);
    EXPECT_EQ(pad.RightX, 0.0f);
    EXPECT_EQ(pad.LeftY, -1.0f);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 0);

    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    CaptureTrace([] {
        SteerByControllerNow(0.0, 480);  // starts the clock
        for (int i = 1; i <= 60; ++i) SteerByControllerNow(i / 60.0, 480);
    });
    EXPECT_NEAR(Cam().Heading / kDegree, -90, 1e-3);
    EXPECT_NEAR(Cam().Z - 600, 10, 1e-2);
    EXPECT_NEAR(Cam().X, 100, 1e-2);
    EXPECT_NEAR(Cam().Y, 100, 1e-2);

    // Detached: nothing more moves, and the reading says so.
    SDL_JoystickClose(joystick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    PlatformReadController(&pad);
    EXPECT_FALSE(pad.Connected);
    const float heading = Cam().Heading;
    CaptureTrace([] { SteerByControllerNow(2.0, 480); });
    EXPECT_EQ(Cam().Heading, heading);
}

} // namespace
} // namespace qn
