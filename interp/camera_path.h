// Camera paths: keyframes at times in seconds and the smooth flight through
// them. Each quantity is interpolated on its own against time by Steffen's
// monotone cubic: it passes through every key, is continuous with a
// continuous rate of change, and never leaves the range of the two keys
// around it (no overshoot, so no dip below the lower of two key heights).
// Headings turn the short way between keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qn {

struct CameraPose {
    double X = 0, Y = 0;      // cells
    double Height = 0;        // height units
    double Heading = 0;       // radians
    double Horizon = 0;       // rows, rounded when used
    double Far = 0;           // cells, rounded when used
};

struct CameraKey {
    double Time = 0;          // seconds, strictly increasing along a path
    CameraPose Pose;
};

class CameraPath {
public:
    // keys: at least two, times strictly increasing (the caller checks).
    explicit CameraPath(std::vector<CameraKey> keys);

    double StartTime() const { return keys_.front().Time; }
    double EndTime() const { return keys_.back().Time; }

    // The pose at a time, clamped to the path's span. At a key's time the
    // key's own values come back unchanged (its heading too, not a turn
    // of it by a whole circle).
    CameraPose At(double time) const;

    // count poses (count >= 1): evenly spaced in time from the first key to
    // the last, or with constantSpeed evenly spaced along the length of the
    // flight's track (x, y, height; a height unit counts as a cell), from the
    // first key to the last. One pose is the first key's.
    std::vector<CameraPose> Frames(int32_t count, bool constantSpeed) const;

    // The track's length in cells, measured along fine straight pieces.
    double Length() const;

private:
    struct Channel {
        std::vector<double> values;   // at the keys (headings unwrapped the short way)
        std::vector<double> slopes;   // per second, at the keys
    };
    double Value(const Channel& channel, std::size_t segment, double u) const;
    std::size_t SegmentOf(double time) const;
    std::vector<double> TrackTimes() const;        // the fine sampling times of the track
    std::vector<CameraKey> keys_;
    Channel channels_[6];
};

} // namespace qn
