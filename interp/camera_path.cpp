// Steffen's monotone cubic per quantity, headings unwrapped the short way,
// and the track's length for flights at constant speed.
#include "interp/camera_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace qn {

namespace {

constexpr std::size_t kChannels = 6;
// Fine pieces per key span for the track's length; fewer per span on long
// paths so that a path of many keys stays quick to measure.
constexpr std::size_t kPiecesPerSpan = 512;
constexpr std::size_t kMaxPieces = std::size_t{1} << 21;

double& Field(CameraPose& pose, std::size_t channel) {
    switch (channel) {
    case 0: return pose.X;
    case 1: return pose.Y;
    case 2: return pose.Height;
    case 3: return pose.Heading;
    case 4: return pose.Horizon;
    default: return pose.Far;
    }
}

double Sign(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }

// The slope at an end key from the two nearest spans (Steffen's end rule):
// a parabola's slope through three keys, kept between 0 and twice the
// span's own slope so that the end span stays monotone.
double EndSlope(double s0, double s1, double h0, double h1) {
    const double p = s0 * (1 + h0 / (h0 + h1)) - s1 * h0 / (h0 + h1);
    if (p * s0 <= 0) return 0;
    if (std::abs(p) > 2 * std::abs(s0)) return 2 * s0;
    return p;
}

} // namespace

CameraPath::CameraPath(std::vector<CameraKey> keys) : keys_(std::move(keys)) {
    const std::size_t n = keys_.size();
    for (std::size_t c = 0; c < kChannels; ++c) {
        Channel& channel = channels_[c];
        channel.values.resize(n);
        for (std::size_t i = 0; i < n; ++i) channel.values[i] = Field(keys_[i].Pose, c);
        if (c == 3)
            for (std::size_t i = 1; i < n; ++i)
                channel.values[i] = channel.values[i - 1] +
                                    std::remainder(Field(keys_[i].Pose, c) - Field(keys_[i - 1].Pose, c), 2 * std::numbers::pi);
        std::vector<double> h(n - 1), s(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            h[i] = keys_[i + 1].Time - keys_[i].Time;
            s[i] = (channel.values[i + 1] - channel.values[i]) / h[i];
        }
        channel.slopes.assign(n, 0.0);
        if (n == 2) {
            channel.slopes[0] = channel.slopes[1] = s[0];
            continue;
        }
        for (std::size_t i = 1; i + 1 < n; ++i) {
            const double p = (s[i - 1] * h[i] + s[i] * h[i - 1]) / (h[i - 1] + h[i]);
            channel.slopes[i] = (Sign(s[i - 1]) + Sign(s[i])) *
                                std::min({std::abs(s[i - 1]), std::abs(s[i]), 0.5 * std::abs(p)});
        }
        channel.slopes[0] = EndSlope(s[0], s[1], h[0], h[1]);
        channel.slopes[n - 1] = EndSlope(s[n - 2], s[n - 3], h[n - 2], h[n - 3]);
    }
}

double CameraPath::Value(const Channel& channel, std::size_t segment, double u) const {
    const double h = keys_[segment + 1].Time - keys_[segment].Time;
    const double v = 1 - u;
    const double h00 = (1 + 2 * u) * v * v, h10 = u * v * v, h01 = u * u * (3 - 2 * u), h11 = -u * u * v;
    return h00 * channel.values[segment] + h10 * h * channel.slopes[segment] + h01 * channel.values[segment + 1] +
           h11 * h * channel.slopes[segment + 1];
}

std::size_t CameraPath::SegmentOf(double time) const {
    // The last key at or before time, kept below the final key.
    const auto after = std::upper_bound(keys_.begin(), keys_.end(), time,
                                        [](double t, const CameraKey& key) { return t < key.Time; });
    const std::size_t index = after == keys_.begin() ? 0 : static_cast<std::size_t>(after - keys_.begin()) - 1;
    return std::min(index, keys_.size() - 2);
}

CameraPose CameraPath::At(double time) const {
    if (!(time > StartTime())) return keys_.front().Pose;   // NaN too
    if (time >= EndTime()) return keys_.back().Pose;
    const std::size_t segment = SegmentOf(time);
    if (time == keys_[segment].Time) return keys_[segment].Pose;
    const double u = (time - keys_[segment].Time) / (keys_[segment + 1].Time - keys_[segment].Time);
    CameraPose pose;
    for (std::size_t c = 0; c < kChannels; ++c) Field(pose, c) = Value(channels_[c], segment, u);
    // Back near the key's own heading, so that the turn is the short way's but
    // the number stays the one the key gave, not a whole circle away.
    pose.Heading = keys_[segment].Pose.Heading + (pose.Heading - channels_[3].values[segment]);
    return pose;
}

std::vector<double> CameraPath::TrackTimes() const {
    const std::size_t spans = keys_.size() - 1;
    const std::size_t pieces = std::max<std::size_t>(8, std::min(kPiecesPerSpan, kMaxPieces / spans));
    std::vector<double> times;
    times.reserve(spans * pieces + 1);
    for (std::size_t i = 0; i < spans; ++i) {
        const double t0 = keys_[i].Time, t1 = keys_[i + 1].Time;
        for (std::size_t k = 0; k < pieces; ++k) times.push_back(t0 + (t1 - t0) * static_cast<double>(k) / pieces);
    }
    times.push_back(EndTime());
    return times;
}

namespace {

double Distance(const CameraPose& a, const CameraPose& b) {
    return std::sqrt((b.X - a.X) * (b.X - a.X) + (b.Y - a.Y) * (b.Y - a.Y) + (b.Height - a.Height) * (b.Height - a.Height));
}

} // namespace

double CameraPath::Length() const {
    const std::vector<double> times = TrackTimes();
    double length = 0;
    CameraPose previous = At(times[0]);
    for (std::size_t i = 1; i < times.size(); ++i) {
        const CameraPose pose = At(times[i]);
        length += Distance(previous, pose);
        previous = pose;
    }
    return length;
}

std::vector<CameraPose> CameraPath::Frames(int32_t count, bool constantSpeed) const {
    std::vector<CameraPose> frames;
    if (count < 1) return frames;
    frames.reserve(static_cast<std::size_t>(count));
    const double start = StartTime(), end = EndTime();
    if (count == 1) {
        frames.push_back(At(start));
        return frames;
    }
    const double last = static_cast<double>(count - 1);
    auto evenInTime = [&] {
        for (int32_t k = 0; k < count; ++k) frames.push_back(At(k == count - 1 ? end : start + (end - start) * k / last));
        return frames;
    };
    if (!constantSpeed) return evenInTime();
    // The time at each fine piece's end and the length flown so far there;
    // a frame's time is found between the two pieces' ends around its length.
    const std::vector<double> times = TrackTimes();
    std::vector<double> flown(times.size(), 0.0);
    CameraPose previous = At(times[0]);
    for (std::size_t i = 1; i < times.size(); ++i) {
        const CameraPose pose = At(times[i]);
        flown[i] = flown[i - 1] + Distance(previous, pose);
        previous = pose;
    }
    const double total = flown.back();
    if (!(total > 0)) return evenInTime();     // a camera that only turns
    for (int32_t k = 0; k < count; ++k) {
        if (k == 0 || k == count - 1) {
            frames.push_back(At(k == 0 ? start : end));
            continue;
        }
        const double target = total * k / last;
        const std::size_t i = static_cast<std::size_t>(std::lower_bound(flown.begin(), flown.end(), target) - flown.begin());
        const double piece = flown[i] - flown[i - 1];
        const double share = piece > 0 ? (target - flown[i - 1]) / piece : 0.0;
        frames.push_back(At(times[i - 1] + (times[i] - times[i - 1]) * share));
    }
    return frames;
}

} // namespace qn
