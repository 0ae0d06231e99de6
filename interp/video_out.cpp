// The ffmpeg process of the open video, the thread that feeds its pipe, and
// the renaming of the finished file.
#include "interp/video_out.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "interp/file_io.h"

extern char** environ;

namespace qn {

namespace {

constexpr std::size_t kQueuedFrames = 2;   // frames waiting for the pipe while the next is drawn

double scriptRate = kDefaultFrameRate;
double commandLineRate = 0;                // 0: none given

std::string LowerEnding(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return {};
    std::string ending(name.substr(dot));
    for (char& c : ending)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ending;
}

std::string RateText(double fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", fps);
    return text;
}

// ffmpeg's arguments after the raw input, for the container of the ending.
std::vector<std::string> EncoderArguments(const std::string& ending) {
    if (ending == ".mp4")
        return {"-vf", "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
                "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f", "mp4"};
    if (ending == ".webm")
        return {"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-row-mt", "1", "-pix_fmt", "yuv420p", "-f", "webm"};
    if (ending == ".mkv") return {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0", "-f", "matroska"};
    // .gif: one palette of 256 colours made from every frame, then an ordered
    // dither, which keeps still areas still from frame to frame (smaller files).
    return {"-filter_complex", "[0:v]split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse=dither=bayer:bayer_scale=4",
            "-f", "gif"};
}

class Video {
public:
    Video(std::string target, int32_t width, int32_t height);
    ~Video();
    const std::string& Target() const { return target_; }
    bool Fits(const ArrayView& image) const { return image.Width == width_ && image.Height == height_; }
    void Add(const ArrayView& image);
    void Finish();           // success: renamed over the target; else the run ends
    void Abandon();          // the temporary file removed, ffmpeg stopped

private:
    void Feed();             // the writer thread
    [[noreturn]] void Fail(const std::string& reason);
    std::string LastErrorLine();

    std::string target_, temporary_, errors_;
    int32_t width_, height_;
    pid_t pid_ = -1;
    int pipe_ = -1;
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> queue_;
    bool closing_ = false;
    bool broken_ = false;    // the pipe failed: ffmpeg has ended
    int writeError_ = 0;
};

std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A fresh empty file of the pattern, with the mode of a new file (ffmpeg
// writes over it and keeps it); its name, or empty with errno set.
std::string MakeTemporary(std::string pattern) {
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return {};
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    return pattern;
}

Video::Video(std::string target, int32_t width, int32_t height)
    : target_(std::move(target)), width_(width), height_(height) {
    temporary_ = MakeTemporary(Folder(target_) + ".qn-video-XXXXXX");
    if (temporary_.empty()) EndWithIoError("cannot create", target_, std::strerror(errno));
    errors_ = MakeTemporary("/tmp/qn-ffmpeg-XXXXXX");
    if (errors_.empty()) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        EndWithIoError("cannot create", target_, std::string("no file for ffmpeg's messages: ") + std::strerror(error));
    }

    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pixel_format", "rgb24",
                                     "-video_size", std::to_string(width) + "x" + std::to_string(height),
                                     "-framerate", RateText(FrameRate()), "-i", "pipe:0"};
    for (std::string& arg : EncoderArguments(LowerEnding(target_))) args.push_back(std::move(arg));
    args.push_back(temporary_);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        Abandon();
        EndWithIoError("cannot create", target_, std::string("no pipe to ffmpeg: ") + std::strerror(errno));
    }
#if defined(__EMSCRIPTEN__)
    const int spawned = ENOSYS;   // the web build starts no programs
#else
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors_.c_str(), O_WRONLY | O_TRUNC, 0);
    const int spawned = ::posix_spawnp(&pid_, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
#endif
    ::close(ends[0]);
    pipe_ = ends[1];
    if (spawned != 0) {
        pid_ = -1;
        Abandon();
        EndWithIoError("cannot create", target_,
                       spawned == ENOENT   ? "the ffmpeg program is not installed (Debian package ffmpeg)"
                       : spawned == ENOSYS ? "this build cannot start the ffmpeg program"
                                           : std::string("cannot start ffmpeg: ") + std::strerror(spawned));
    }
    writer_ = std::thread([this] { Feed(); });
}

Video::~Video() { Abandon(); }

void Video::Feed() {
    // A pipe whose reader has gone fails with EPIPE here instead of killing the program.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
        std::vector<uint8_t> frame;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || closing_; });
            if (queue_.empty()) return;
            frame = std::move(queue_.front());
            queue_.pop_front();
            changed_.notify_all();
        }
        std::size_t done = 0;
        while (done < frame.size() && !broken_) {
            const ssize_t n = ::write(pipe_, frame.data() + done, frame.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR) {
                std::lock_guard lock(mutex_);
                broken_ = true;
                writeError_ = errno;
            }
        }
    }
}

void Video::Add(const ArrayView& image) {
    // Rows from the top, pixels left to right, R G B: the engine's columns
    // run from the bottom row up.
    std::vector<uint8_t> frame(static_cast<std::size_t>(width_) * height_ * 3);
    const auto* pixels = static_cast<const uint32_t*>(image.Data);
    uint8_t* out = frame.data();
    for (int32_t row = height_ - 1; row >= 0; --row)
        for (int32_t x = 0; x < width_; ++x) {
            const uint32_t p = pixels[static_cast<std::size_t>(x) * height_ + row];
            *out++ = static_cast<uint8_t>(p >> 16);
            *out++ = static_cast<uint8_t>(p >> 8);
            *out++ = static_cast<uint8_t>(p);
        }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kQueuedFrames || broken_; });
    if (broken_) {
        lock.unlock();
        Fail("ffmpeg stopped reading frames");
    }
    queue_.push_back(std::move(frame));
    changed_.notify_all();
}

std::string Video::LastErrorLine() {
    std::ifstream in(errors_);
    std::string line, last;
    while (std::getline(in, line))
        if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    return last;
}

void Video::Finish() {
    if (pid_ <= 0) return;   // abandoned after a failure
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
    ::close(pipe_);
    pipe_ = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("ffmpeg failed");
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(std::string("cannot rename: ") + std::strerror(errno));
    temporary_.clear();
    ::unlink(errors_.c_str());
    errors_.clear();
}

void Video::Fail(const std::string& reason) {
    const std::string line = LastErrorLine();
    Abandon();
    EndWithIoError("cannot write", target_, line.empty() ? reason : reason + ": " + line);
}

void Video::Abandon() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        broken_ = true;
        queue_.clear();
        changed_.notify_all();
    }
    if (pipe_ >= 0) ::close(pipe_);    // ffmpeg sees the end of its input
    pipe_ = -1;
    if (writer_.joinable()) writer_.join();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    if (!errors_.empty()) ::unlink(errors_.c_str());
    errors_.clear();
}

Video* open = nullptr;

} // namespace

bool HasVideoEnding(std::string_view name) {
    const std::string ending = LowerEnding(name);
    return ending == ".mp4" || ending == ".webm" || ending == ".mkv" || ending == ".gif";
}

void SetFrameRate(double fps) { scriptRate = fps; }
void SetCommandLineFrameRate(double fps) { commandLineRate = fps; }
double FrameRate() { return commandLineRate > 0 ? commandLineRate : scriptRate; }

void AddVideoFrame(const std::string& fileName, const ArrayView& image) {
    if (open != nullptr && (open->Target() != fileName || !open->Fits(image))) FinishVideo();
    if (open == nullptr) open = new Video(fileName, image.Width, image.Height);
    open->Add(image);
}

void FinishVideo() {
    Video* video = open;
    open = nullptr;       // a failure ends the run through EndVideos: it must not see this one again
    if (video == nullptr) return;
    video->Finish();
    delete video;
}

void EndVideos() {
    // Reached on every way out: after a normal end the video is finished; a
    // stop (an error elsewhere) finishes it too, as far as it got.
    FinishVideo();
}

} // namespace qn
