// Recording the camera as KEYFRAME statements at a steady rate.
#include "shell/flight_recorder.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

#include "engine/engine.h"
#include "shell/numbered_file.h"

namespace qn {

namespace {

// The interval in seconds between two recorded keys.
constexpr double kStep = 1.0 / kRecordedKeysPerSecond;

} // namespace

std::string KeyframeStatement(const RecordedKey& key) {
    // %.9g gives every float back exactly when the file is read.
    char text[256];
    // Time is written with three decimals and the horizon as an integer. snprintf cuts the
    // statement at 255 characters.
    std::snprintf(text, sizeof text, "KEYFRAME %.3f, %.9g, %.9g, %.9g, %.9g, %d, %.9g;", key.Time,
                  static_cast<double>(key.X), static_cast<double>(key.Y), static_cast<double>(key.Z),
                  static_cast<double>(key.Heading), static_cast<int>(key.Horizon), static_cast<double>(key.Far));
    return text;
}

RecordedKey CameraKey(double time) {
    const auto& camera = state().Camera;
    return RecordedKey{time, camera.X, camera.Y, camera.Z, camera.Heading, horizonoffset(), camera.Far};
}

FlightRecorder::~FlightRecorder() {
    if (file_) std::fclose(file_);
}

bool FlightRecorder::Start(const std::string& folder, const std::string& prefix, double now, std::string& problem) {
    // A recorder that is already recording keeps its file and counters and reports success.
    if (file_) return true;
    std::string path;
    const int fd = CreateNumberedFile(folder, prefix, ".qnp", path, problem);
    if (fd < 0) return false;
    file_ = ::fdopen(fd, "w");
    if (!file_) {
        problem = "cannot write \"" + path + "\": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    path_ = path;
    start_ = now;
    lastStep_ = 0;
    keys_ = 0;
    failed_ = false;
    error_ = 0;
    std::fprintf(file_, "// A flight recorded by a viewer: %g keys a second; LOADPATH reads it, FLY renders it.\n",
                 kRecordedKeysPerSecond);
    // Each recording opens with a key at time 0.0.
    Write(0.0);
    return true;
}

void FlightRecorder::Write(double time) {
    const std::string line = KeyframeStatement(CameraKey(time)) + "\n";
    // errno is cleared so that a failure that sets none is recorded as EIO. Only the first error
    // is kept, and later writes still go on and count keys.
    errno = 0;
    if (std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0) {
        if (!failed_) error_ = errno != 0 ? errno : EIO;
        failed_ = true;
    }
    ++keys_;
}

void FlightRecorder::Step(double now) {
    if (!file_) return;
    // Elapsed time as a whole number of steps. With a step of 0.25 s, 0.6 s elapsed gives step 2
    // and a key stamped 0.5. Steps missed between calls are not filled in.
    const int64_t step = static_cast<int64_t>(std::floor((now - start_) / kStep));
    // lastStep_ starts at 0, which Start has already written, so no key is added until a full step
    // has passed.
    if (step <= lastStep_) return;
    lastStep_ = step;
    Write(static_cast<double>(step) * kStep);
}

bool FlightRecorder::Stop(double now, std::string& problem) {
    if (!file_) return true;
    // The closing key rounds up and is at least one step past the last one, so Stop right after
    // Start still writes a second key at kStep.
    const int64_t step = std::max(lastStep_ + 1, static_cast<int64_t>(std::ceil((now - start_) / kStep)));
    Write(static_cast<double>(step) * kStep);
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed && !failed_) {
        failed_ = true;
        error_ = errno != 0 ? errno : EIO;
    }
    // The message names the first error, whether it came from a write or from closing.
    if (failed_) problem = "cannot write \"" + path_ + "\": " + std::strerror(error_);
    return !failed_;
}

std::vector<std::string> RecordingNotice(const FlightRecorder& recorder) {
    if (recorder.Recording()) return {"Recording the flight (v stops):", recorder.Path()};
    // After Stop the count includes the opening and closing keys.
    return {"Flight recorded, " + std::to_string(recorder.Keys()) + " keys:", recorder.Path()};
}

} // namespace qn
