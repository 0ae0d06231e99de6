// The viewers' flight recorder: the camera written as keyframes at a steady
// rate into a keyframe file (KEYFRAME statements, one a line), which
// quarlen's LOADPATH and FLY turn into a film.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qn {

// Keys per second while recording.
constexpr double kRecordedKeysPerSecond = 4.0;

// One key: the camera as the engine holds it (cells, height units, radians),
// the horizon offset in rows and the far distance in cells.
struct RecordedKey {
    double Time;
    float X, Y, Z, Heading;
    int32_t Horizon;
    float Far;
};

// "KEYFRAME 1.250, 571.200012, 648.75, 71.5, -1.08000004, 0, 600;": the time
// in milliseconds' steps, every float with the digits that read back to the
// same float.
std::string KeyframeStatement(const RecordedKey& key);

// The engine's camera, horizon and far distance at `time`.
RecordedKey CameraKey(double time);

class FlightRecorder {
public:
    FlightRecorder() = default;
    ~FlightRecorder();
    FlightRecorder(const FlightRecorder&) = delete;
    FlightRecorder& operator=(const FlightRecorder&) = delete;

    bool Recording() const { return file_ != nullptr; }

    // Opens "<folder>/<prefix>-NNNN.qnp" under the first free number (never
    // replacing a file) and writes the first key, the camera now, at time 0.
    // False with `problem` set when the file cannot be made.
    bool Start(const std::string& folder, const std::string& prefix, double now, std::string& problem);

    // Writes a key for each step of 1 / kRecordedKeysPerSecond seconds that
    // has passed since the last one: one key, at the latest step's time, with
    // the camera now (a slow frame skips steps rather than repeat a camera).
    void Step(double now);

    // Writes the camera now as the last key, at the next step's time, and
    // closes the file. False with `problem` set when the file could not be written.
    bool Stop(double now, std::string& problem);

    const std::string& Path() const { return path_; }
    int32_t Keys() const { return keys_; }

private:
    void Write(double time);
    std::FILE* file_ = nullptr;
    std::string path_;
    double start_ = 0;
    int64_t lastStep_ = 0;     // the step of the last key written
    int32_t keys_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

// What a viewer shows while recording and after: where, and how many keys.
std::vector<std::string> RecordingNotice(const FlightRecorder& recorder);

// The key that starts and stops recording in both viewers.
constexpr unsigned char kRecordKey = 'v';

} // namespace qn
