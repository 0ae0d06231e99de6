// Camera motion: keys, pointer drags, the ground rule and the texture keys.
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "engine/key_codes.h"
#include "engine_fixture.h"

namespace qn::test {
namespace {

// A zero first argument makes keypress read the second argument as an extended key code; letter
// keys are passed the other way round, as the character first and 0 second.
constexpr uint8_t kExtended = 0;
constexpr int32_t kHome = pc_key::Home, kUp = pc_key::Up, kPageUp = pc_key::PageUp, kLeft = pc_key::Left,
                  kRight = pc_key::Right, kEnd = pc_key::End, kDown = pc_key::Down, kPageDown = pc_key::PageDown;

// Everyone shares the one table, so only here does a test see its numbers:
// those of the PC keyboard, which the key convention of keypress fixes.
TEST(KeyCodes, AreThePcKeyboardsScanCodes) {
    // Each row pairs a key constant with the PC scan code it must equal, so a renumbered constant
    // fails here and nowhere else.
    struct Row {
        int32_t Code, Expected;
    };
    const Row rows[] = {
        {pc_key::Home, 71},   {pc_key::Up, 72},      {pc_key::PageUp, 73},  {pc_key::Left, 75},
        {pc_key::Right, 77},  {pc_key::End, 79},     {pc_key::Down, 80},    {pc_key::PageDown, 81},
        {pc_key::Insert, 82}, {pc_key::Delete, 83},  {pc_key::F1, 59},      {pc_key::F10, 68},
        {pc_key::F11, 87},    {pc_key::F12, 88},     {pc_key::BiosF11, 133}, {pc_key::BiosF12, 134},
        {pc_key::Esc, 1},     {pc_key::A, 30},       {pc_key::Digit1, 2},   {pc_key::Digit0, 11},
    };
    for (const Row& row : rows) EXPECT_EQ(row.Code, row.Expected);
}

// The fixture flattens the map, so the ground is at height 0 everywhere and the ground rule lifts
// any camera below z 3 to exactly 3.
class MotionTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Cell heights are 64 to a unit: a height of 640, used by later tests, puts the ground at
        // 10 and the lowest camera at 13.
        FlattenMap(0);
    }
    static void Place(float x, float y, float z, float heading) { setcamera(x, y, z, heading); }
    // Returns a reference into the live state, so each call reads the camera as the last key or
    // drag left it.
    static const auto& Cam() { return state().Camera; }
};

// At heading 0 forward is +y. One Up step is 0.8 units and one Left press turns by 5 degrees,
// 0.0873 rad; the view point keeps y scaled by 4096 and rounded.
TEST_F(MotionTest, ArrowKeysStepAndTurn) {
    Place(10, 10, 50, 0);
    keypress(kExtended, kUp);
    EXPECT_EQ(Cam().X, 10.0f);
    // The sum is done in double and then cast, giving the same float as the engine's 10 + 0.8.
    EXPECT_EQ(Cam().Y, static_cast<float>(10 + 0.8));
    EXPECT_EQ(Cam().Z, 50.0f);
    keypress(kExtended, kLeft);
    EXPECT_EQ(Cam().Heading, static_cast<float>(0.08726646259971647));
    EXPECT_NEAR(Cam().Heading * 180 / std::numbers::pi, 5.0, 1e-5);
    // The view point follows the camera.
    EXPECT_EQ(state().ViewPoint.Y, static_cast<int32_t>(std::nearbyint(static_cast<double>(Cam().Y) * 4096)));
    EXPECT_EQ(state().ViewPoint.Heading, Cam().Heading);
}

TEST_F(MotionTest, EachExtendedKeyMovesItsWay) {
    // At heading 90 degrees forward is -x and right is +y.
    const float quarter = static_cast<float>(std::numbers::pi / 2);
    struct Row {
        int32_t Code;
        float DX, DY, DZ, DHeading;
    };
    const Row rows[] = {
        {kHome, 0, 0, -1, 0},      {kUp, -0.8f, 0, 0, 0},     {kPageUp, 0, 0, 1, 0},
        {kLeft, 0, 0, 0, 0.0873f}, {kRight, 0, 0, 0, -0.0873f}, {kEnd, 0, -0.8f, 0, 0},
        {kDown, 0.8f, 0, 0, 0},    {kPageDown, 0, 0.8f, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Code);
        // Every row starts from the same place, so each figure is one key's step alone. At z 50 a
        // Home step down to 49 stays clear of the ground rule.
        Place(100, 100, 50, quarter);
        keypress(kExtended, row.Code);
        EXPECT_NEAR(Cam().X - 100, row.DX, 1e-4);
        EXPECT_NEAR(Cam().Y - 100, row.DY, 1e-4);
        EXPECT_NEAR(Cam().Z - 50, row.DZ, 1e-4);
        EXPECT_NEAR(Cam().Heading - quarter, row.DHeading, 1e-4);
    }
}

// The viewers' speed setting scales every distance the keys and the pointer
// move, and no turn; at 1 (the start) every figure is the plain one.
TEST_F(MotionTest, FlightSpeedScalesDistancesNotTurns) {
    EXPECT_EQ(flightspeed(), 1.0f);
    struct Row {
        const char* what;
        float speed;
        // A plain function pointer is enough, because the row lambdas capture nothing.
        void (*act)();
        float DY, DZ, DHeading;
    };
    // The drag figures follow from the plain ones. A left drag of 0.5 across turns by -15 degrees
    // at any speed, and 0.5 up goes 5 forward, so 10 at speed 2. A right drag of 0.4 up climbs 4,
    // so 1 at speed 1/4. Fifty counts go 1 forward, so 2 at speed 2.
    const Row rows[] = {
        {"Up at 1", 1, [] { keypress(kExtended, kUp); }, 0.8f, 0, 0},
        {"Up at 4", 4, [] { keypress(kExtended, kUp); }, 3.2f, 0, 0},
        {"Up at 1/8", 0.125f, [] { keypress(kExtended, kUp); }, 0.1f, 0, 0},
        {"Page Up at 2", 2, [] { keypress(kExtended, kPageUp); }, 0, 2, 0},
        {"Home at 1/2", 0.5f, [] { keypress(kExtended, kHome); }, 0, -0.5f, 0},
        {"Left at 8", 8, [] { keypress(kExtended, kLeft); }, 0, 0, 0.0873f},
        {"left drag at 2", 2, [] { pointermove(0.5f, 0.5f, 1); }, 10, 0, -0.2618f},
        {"right drag at 1/4", 0.25f, [] { pointermove(0, 0.4f, 2); }, 0, 1, 0},
        {"counts at 2", 2, [] { pointermovecounts(10, 50, 1); }, 2, 0, -0.0349f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Place(100, 100, 50, 0);
        setflightspeed(row.speed);
        EXPECT_EQ(flightspeed(), row.speed);
        row.act();
        EXPECT_NEAR(Cam().X - 100, 0, 1e-4);
        EXPECT_NEAR(Cam().Y - 100, row.DY, 1e-4);
        EXPECT_NEAR(Cam().Z - 50, row.DZ, 1e-4);
        EXPECT_NEAR(Cam().Heading, row.DHeading, 1e-4);
    }
    setflightspeed(0);
    EXPECT_EQ(flightspeed(), 1.0f) << "a speed that is not positive is the plain one";
    setflightspeed(3);
    // startmotion puts the speed back to 1 whatever it was set to.
    startmotion();
    EXPECT_EQ(flightspeed(), 1.0f);
}

TEST_F(MotionTest, SinkingBelowTheClearanceFollowsTheGround) {
    Place(10, 10, 3.5f, 0);
    // 3.5 minus Home's 1 gives 2.5, below the 3-unit clearance, so the camera is set to 3 and from
    // then on follows the ground.
    keypress(kExtended, kHome);  // 2.5 above the ground: caught
    EXPECT_EQ(Cam().Z, 3.0f);

    // A hill ahead: the camera stays 3 units above it.
    for (int32_t y = 11; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x) Cell(x, y).Height = 640;
    // The first step reaches y 10.8, still over row 10 where the ground is 0. The third reaches
    // 12.4, over the hill whose ground is 10, so z becomes 10 + 3.
    keypress(kExtended, kUp);
    keypress(kExtended, kUp);
    keypress(kExtended, kUp);
    EXPECT_NEAR(Cam().Y, 12.4f, 1e-5);
    EXPECT_EQ(Cam().Z, 13.0f);
    EXPECT_EQ(state().ViewPoint.Z, 13 * 4096);

    // Page Up frees it 4 units above; moving on keeps the height.
    keypress(kExtended, kPageUp);
    EXPECT_EQ(Cam().Z, 14.0f);
    // Three steps back bring y to 10.0, over ground 0 again, but Page Up ended the following, so z
    // stays at 14.
    keypress(kExtended, kDown);
    keypress(kExtended, kDown);
    keypress(kExtended, kDown);
    EXPECT_EQ(Cam().Z, 14.0f);
}

TEST_F(MotionTest, FollowingHoldsTheCameraDownOverFallingGround) {
    for (int32_t y = 0; y < 11; ++y)
        for (int32_t x = 0; x < 30; ++x) Cell(x, y).Height = 640;
    Place(10, 5, 20, 0);
    // 'g' puts the camera 3 above the plateau's ground of 10 and turns on following.
    keypress('g', 0);
    EXPECT_EQ(Cam().Z, 13.0f);
    // Ten steps of 0.8 take y from 5 to 13, past the plateau's last row, 10, onto ground 0.
    for (int i = 0; i < 10; ++i) keypress(kExtended, kUp);  // off the plateau
    EXPECT_EQ(Cam().Z, 3.0f);
}

TEST_F(MotionTest, KeyGSnapsToTheGroundAtOnce) {
    Place(10, 10, 500, 0);
    keypress('g', 0);
    EXPECT_EQ(Cam().Z, 3.0f);
    EXPECT_EQ(state().ViewPoint.Z, 3 * 4096);
}

TEST_F(MotionTest, PointerDragsWithTheLeftButtonDriveAndTurn) {
    Place(10, 10, 50, 0);
    // With the left button, the vertical offset drives forward at 10 units per whole offset: 0.5
    // gives 5. The horizontal offset turns by -30 degrees per whole offset.
    pointermove(0, 0.5f, 1);
    EXPECT_EQ(Cam().X, 10.0f);
    EXPECT_EQ(Cam().Y, 15.0f);
    EXPECT_EQ(Cam().Heading, 0.0f);

    pointermove(1, 0, 1);
    EXPECT_EQ(Cam().Heading, static_cast<float>(-std::numbers::pi / 6));

    const float before[] = {Cam().X, Cam().Y, Cam().Z, Cam().Heading};
    // Every mask in this list leaves the camera exactly as it was. That includes combined buttons
    // such as 3 and 7, a higher bit (8) and negative values; only the masks 1, 2 and 4 move it.
    const int32_t ignored[] = {0, 3, 5, 6, 7, 8, -1, std::numeric_limits<int32_t>::min()};
    for (int32_t buttons : ignored) {
        SCOPED_TRACE(buttons);
        pointermove(0.5f, 0.5f, buttons);
        EXPECT_EQ(Cam().X, before[0]);
        EXPECT_EQ(Cam().Y, before[1]);
        EXPECT_EQ(Cam().Z, before[2]);
        EXPECT_EQ(Cam().Heading, before[3]);
    }
}

TEST_F(MotionTest, PointerDragsWithRightOrMiddleSlideAndClimb) {
    for (int32_t buttons : {2, 4}) {
        SCOPED_TRACE(buttons);
        // Starting at z 2, the 'g' press lifts the camera to 3 and sets following. The climb of
        // 0.2 × 10 then adds 2.
        Place(10, 10, 2, 0);
        keypress('g', 0);  // following
        pointermove(0.5f, 0.2f, buttons);
        EXPECT_EQ(Cam().X, 15.0f);
        EXPECT_EQ(Cam().Y, 10.0f);
        EXPECT_EQ(Cam().Z, static_cast<float>(3.0 + 0.2f * 10.0));
        // A zero left drag still applies the ground rule. If the camera were still following, z
        // would fall back to 3.
        pointermove(0, 0, 1);  // no longer glued to the ground
        EXPECT_EQ(Cam().Z, static_cast<float>(3.0 + 0.2f * 10.0));
    }
}

TEST_F(MotionTest, PointerCounts) {
    Place(10, 10, 50, 0);
    // Each horizontal count turns by -0.2 degrees, so 10 counts turn -2 degrees. Each vertical
    // count moves 0.02 units, so 50 counts go 1 forward, 100 counts slide 2 and 25 counts climb
    // 0.5.
    pointermovecounts(10, 0, 1);
    EXPECT_EQ(Cam().Heading, static_cast<float>(-10 * 0.003490658503988659));
    EXPECT_NEAR(Cam().Heading * 180 / std::numbers::pi, -2.0, 1e-5);

    Place(10, 10, 50, 0);
    pointermovecounts(0, 50, 1);
    EXPECT_EQ(Cam().Y, 11.0f);

    Place(10, 10, 50, 0);
    pointermovecounts(100, 25, 2);
    EXPECT_EQ(Cam().X, 12.0f);
    EXPECT_EQ(Cam().Z, 50.5f);

    // Button 4 moves nothing but the ground rule still applies.
    Place(10, 10, 1, 0);
    // Button 4 gets no count motion, yet z 1 is still lifted to the clearance of 3.
    pointermovecounts(0, 0, 4);
    EXPECT_EQ(Cam().X, 10.0f);
    EXPECT_EQ(Cam().Z, 3.0f);
}

TEST_F(MotionTest, TextureKeysCycleTheTextureShift) {
    // The keys keep their own level, 10 at this point, which settexparam does not change. Each key
    // press writes that level into TexShift, replacing the 3.
    settexparam(3);
    keypress('t', 0);  // already at 10
    EXPECT_EQ(state().TexShift, 10);
    // 'T' lowers the level by one and stops at 0; 't' raises it and stops at 10.
    for (int i = 0; i < 10; ++i) keypress('T', 0);
    EXPECT_EQ(state().TexShift, 0);
    keypress('T', 0);
    EXPECT_EQ(state().TexShift, 0);
    keypress('t', 0);
    EXPECT_EQ(state().TexShift, 1);
    settexparam(7);
    keypress('x', 0);  // any other key still sets the shift from the key level
    EXPECT_EQ(state().TexShift, 1);
}

TEST_F(MotionTest, UnboundExtendedKeyDoesNothing) {
    // z 1 and the view point's 4096 (1 × 4096) stay put. An unbound extended key therefore skips
    // the ground rule and leaves the texture shift alone.
    Place(10, 10, 1, 0.5f);  // below the clearance: the ground rule would lift it
    settexparam(3);
    const int32_t unbound[] = {pc_key::Insert, pc_key::Delete, pc_key::F1, 0, -1, 255};
    for (int32_t code : unbound) {
        SCOPED_TRACE(code);
        keypress(kExtended, code);
        EXPECT_EQ(Cam().Z, 1.0f);
        EXPECT_EQ(state().ViewPoint.Z, 4096);
        EXPECT_EQ(state().TexShift, 3);
    }
}

TEST_F(MotionTest, FirstMotionCopiesTheCameraOverTheDefaultViewPoint) {
    // The view point keeps its default values until a key press copies the camera over it. Even
    // 'x', which moves nothing, does this copy.
    World().Camera = {0, 0, 0, 256, 0};  // as at program start
    EXPECT_EQ(state().ViewPoint.X, 2097152);
    keypress('x', 0);
    EXPECT_EQ(state().ViewPoint.X, 0);
    EXPECT_EQ(state().ViewPoint.Y, 0);
    EXPECT_EQ(state().ViewPoint.Z, 3 * 4096);  // camera z 0 is below the clearance
}

TEST_F(MotionTest, KeyRSeedsFromTheCycleCounterAndKeepsTheColorMap) {
    // Every mark but FovSet starts true, so the test sees which marks the 'r' press clears and
    // which one it keeps.
    World().Marks = StageMarks{true, true, true, true, true, true, false, true};
    Place(10, 10, 50, 0);
    const std::string out = CaptureTrace([] { keypress('r', 0); });
    EXPECT_EQ(out, "qn.setseed " + std::to_string(state().Seed) + " called\n");
    const StageMarks& m = state().Marks;
    EXPECT_TRUE(m.ColorMapPresent);
    EXPECT_FALSE(m.LandscapePresent || m.ShadowsDone || m.BumpnessDone || m.CloudsDone || m.LightTablesDone ||
                 m.TexturesDone || m.FovSet);
    EXPECT_EQ(Cam().X, 10.0f);
    EXPECT_EQ(Cam().Z, 50.0f);

    const int32_t first = state().Seed;
    CaptureTrace([] { keypress('r', 0); });
    // The seed comes from the cycle counter, so two presses in a row give different seeds.
    EXPECT_NE(state().Seed, first);  // the counter has moved on
}

TEST_F(MotionTest, NonFiniteDragsDoNotHarm) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3.4e38f};
    // NaN, both infinities, a near-maximal float and the extreme counts go through every button
    // mode. The test passes if none of these calls fails.
    for (float f : bad) {
        for (int32_t buttons : {1, 2, 4}) {
            Place(10, 10, 50, 0);
            pointermove(f, f, buttons);
            pointermovecounts(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), buttons);
            keypress(kExtended, kUp);
        }
    }
    // Coordinates and a heading of 1e30 must also survive a key step.
    Place(1e30f, -1e30f, 50, 1e30f);
    keypress(kExtended, kDown);
    SUCCEED();
}

} // namespace
} // namespace qn::test
