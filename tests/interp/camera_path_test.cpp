// Camera paths: the keys' own values at their times, a smooth flight between
// them without overshoot, headings the short way, and constant speed.
#include "interp/camera_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace qn {
namespace {

CameraKey Key(double time, double x, double y, double height, double heading, double horizon = 0, double far = 256) {
    return {time, {x, y, height, heading, horizon, far}};
}

// Keys with uneven times, turns both ways, climbs and descents, a pause in x.
const std::vector<CameraKey> kWinding = {
    Key(0.0, 500, 500, 60, 0.5, 0, 300),      Key(1.5, 540, 505, 75, 3.0, 20, 500),
    Key(2.0, 560, 540, 62, -3.0, -15, 450),   Key(4.5, 560, 600, 90, -2.0, 0, 700),
    Key(5.0, 520, 640, 90.5, 6.0, 5, 700),    Key(7.25, 480, 700, 40, 0.1, 0, 256),
};

double Get(const CameraPose& p, int c) {
    const double v[] = {p.X, p.Y, p.Height, p.Heading, p.Horizon, p.Far};
    return v[c];
}

TEST(CameraPathTest, AtEachKeysTimeTheKeysOwnValues) {
    const CameraPath path(kWinding);
    for (const CameraKey& key : kWinding) {
        SCOPED_TRACE(key.Time);
        const CameraPose pose = path.At(key.Time);
        for (int c = 0; c < 6; ++c) EXPECT_EQ(Get(pose, c), Get(key.Pose, c)) << c;   // exactly, heading included
    }
    // Before the first key and after the last the path stands at its ends.
    EXPECT_EQ(path.At(-3).X, 500);
    EXPECT_EQ(path.At(99).Y, 700);
}

// Values and rates of change agree from both sides of every key; in between
// nothing jumps either (the largest step over a fine sampling is small).
TEST(CameraPathTest, ContinuousWithAContinuousRateOfChange) {
    const CameraPath path(kWinding);
    const double e = 1e-6;
    for (std::size_t i = 1; i + 1 < kWinding.size(); ++i) {
        const double t = kWinding[i].Time;
        const CameraPose before = path.At(t - e), at = path.At(t), after = path.At(t + e);
        for (int c = 0; c < 6; ++c) {
            SCOPED_TRACE(testing::Message() << "key " << i << " channel " << c);
            double a = Get(at, c), b = Get(before, c), d = Get(after, c);
            if (c == 3) {   // headings compare on the circle
                b = a + std::remainder(b - a, 2 * std::numbers::pi);
                d = a + std::remainder(d - a, 2 * std::numbers::pi);
            }
            EXPECT_NEAR(b, a, 1e-4);
            EXPECT_NEAR(d, a, 1e-4);
            const double left = (a - b) / e, right = (d - a) / e;
            EXPECT_NEAR(left, right, 1e-3 * std::max(1.0, std::abs(left)));
        }
    }
    const int steps = 20000;
    double widest = 0;
    CameraPose previous = path.At(0);
    for (int k = 1; k <= steps; ++k) {
        const CameraPose pose = path.At(7.25 * k / steps);
        widest = std::max(widest, std::abs(pose.X - previous.X) + std::abs(pose.Y - previous.Y));
        previous = pose;
    }
    EXPECT_LT(widest, 0.1);
}

// Between two keys each quantity stays within their values: no dip below the
// lower of two heights, no swing past a far distance.
TEST(CameraPathTest, NoOvershootBetweenKeys) {
    const CameraPath path(kWinding);
    for (std::size_t i = 0; i + 1 < kWinding.size(); ++i)
        for (int k = 1; k < 200; ++k) {
            const double t = kWinding[i].Time + (kWinding[i + 1].Time - kWinding[i].Time) * k / 200;
            const CameraPose pose = path.At(t);
            for (int c : {0, 1, 2, 4, 5}) {
                const double lo = std::min(Get(kWinding[i].Pose, c), Get(kWinding[i + 1].Pose, c));
                const double hi = std::max(Get(kWinding[i].Pose, c), Get(kWinding[i + 1].Pose, c));
                EXPECT_GE(Get(pose, c), lo - 1e-9) << "t " << t << " channel " << c;
                EXPECT_LE(Get(pose, c), hi + 1e-9) << "t " << t << " channel " << c;
            }
        }
}

// From 3.0 to -3.0 the short way crosses pi (0.28 of a turn), not zero; from
// 0.1 to 6.0 it turns back through zero. The heading changes monotonically
// between the two keys, by the short angle in all.
TEST(CameraPathTest, HeadingsTurnTheShortWay) {
    struct Case {
        double from, to, turn;
    };
    const Case cases[] = {
        {3.0, -3.0, 2 * std::numbers::pi - 6.0},
        {-3.0, 3.0, 6.0 - 2 * std::numbers::pi},
        {0.1, 6.0, 5.9 - 2 * std::numbers::pi},
        {0.0, 1.0, 1.0},
        {10.0, -10.0, 6 * std::numbers::pi - 20.0},   // -1.15: far from the keys, still the short way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
        ASSERT_LE(std::abs(c.turn), std::numbers::pi);
        const CameraPath path({Key(0, 0, 0, 50, c.from), Key(1, 10, 0, 50, c.to)});
        double previous = path.At(0).Heading;
        for (int k = 1; k < 100; ++k) {
            const double heading = path.At(k / 100.0).Heading;
            EXPECT_GE((heading - previous) * (c.turn > 0 ? 1 : -1), 0);
            previous = heading;
        }
        EXPECT_NEAR(previous - c.from, c.turn * 0.99, 1e-9);   // two keys: the turn goes evenly
        EXPECT_EQ(path.At(1).Heading, c.to);
    }
}

double Step(const CameraPose& a, const CameraPose& b) {
    return std::sqrt((a.X - b.X) * (a.X - b.X) + (a.Y - b.Y) * (a.Y - b.Y) + (a.Height - b.Height) * (a.Height - b.Height));
}

// The keys' times make the winding path fast in some spans and slow in
// others; at constant speed every frame moves the same distance, and the
// steps add up to the path's length.
TEST(CameraPathTest, ConstantSpeedFramesAreEvenlySpacedAlongTheTrack) {
    const CameraPath path(kWinding);
    const int32_t count = 241;
    const std::vector<CameraPose> even = path.Frames(count, true);
    const std::vector<CameraPose> timed = path.Frames(count, false);
    ASSERT_EQ(even.size(), static_cast<std::size_t>(count));
    double sum = 0, shortest = 1e9, longest = 0, timedShortest = 1e9, timedLongest = 0;
    for (int32_t k = 1; k < count; ++k) {
        const double step = Step(even[k - 1], even[k]);
        sum += step;
        shortest = std::min(shortest, step);
        longest = std::max(longest, step);
        const double timedStep = Step(timed[k - 1], timed[k]);
        timedShortest = std::min(timedShortest, timedStep);
        timedLongest = std::max(timedLongest, timedStep);
    }
    const double mean = sum / (count - 1);
    // Steps are chords: on bends a little shorter than the track between them.
    EXPECT_LE(sum, path.Length());
    EXPECT_GT(sum, path.Length() * 0.995);
    EXPECT_LT(longest - shortest, mean * 0.01) << "steps " << shortest << " to " << longest;
    EXPECT_GT(timedLongest / timedShortest, 3.0);      // the keys' own timing is far from even
    // Both start and end at the keys.
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(Get(even.front(), c), Get(kWinding.front().Pose, c));
        EXPECT_EQ(Get(even.back(), c), Get(kWinding.back().Pose, c));
        EXPECT_EQ(Get(timed.back(), c), Get(kWinding.back().Pose, c));
    }
}

TEST(CameraPathTest, FramesEvenInTimeMeetTheKeysTheyFallOn) {
    const CameraPath path({Key(0, 0, 0, 10, 0), Key(1, 4, 0, 20, 1), Key(2, 4, 4, 30, 2), Key(3, 0, 4, 40, 3)});
    const std::vector<CameraPose> frames = path.Frames(7, false);   // every other frame on a key
    ASSERT_EQ(frames.size(), 7u);
    for (int k = 0; k < 7; k += 2) EXPECT_EQ(frames[k].Height, 10.0 + 10 * (k / 2)) << k;
    EXPECT_EQ(path.Frames(1, true).size(), 1u);
    EXPECT_EQ(path.Frames(1, false)[0].Heading, 0.0);
}

} // namespace
} // namespace qn
