// The progress line and the statistics lines of the frames a run renders.
#include "interp/frame_report.h"

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <iostream>
#include <streambuf>

namespace qn {

namespace {

using Clock = std::chrono::steady_clock;

// Unless the line is hidden or the group's last frame has just been done, ReportFrame redraws only
// when at least this long has passed since the last draw.
constexpr double kRedrawSeconds = 0.1;   // a line redrawn more often only flickers

// started and start are set by the first ReportFrame. lineShown lets EraseLine write only when the
// line is actually on screen.
struct Reports {
    bool progress = false;
    std::FILE* progressStream = nullptr;
    std::FILE* stats = nullptr;
    bool lineShown = false;
    bool started = false;
    Clock::time_point start;              // of the run's first frame
    Clock::time_point lastDraw;
    int64_t framesDone = 0;               // in the run
    int64_t groupTotal = 0;               // frames of the current group, 0 outside one
    int64_t groupDone = 0;
    Clock::time_point groupStart;
};

Reports reports;

// Standard error's text goes through this while the line may be shown: the
// line is erased before any other text, which then stands on its own lines;
// the next frame draws the line again below it.
class ErasingBuffer : public std::streambuf {
public:
    // Every write to std::cerr through this buffer first erases the progress line, then passes the
    // text on unchanged to the original buffer.
    explicit ErasingBuffer(std::streambuf* target) : target_(target) {}

protected:
    int overflow(int c) override {
        // An eof call writes nothing and is answered with success, as streambuf expects.
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        Erase();
        return target_->sputc(static_cast<char>(c));
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        Erase();
        return target_->sputn(text, count);
    }
    int sync() override { return target_->pubsync(); }

private:
    void Erase();
    std::streambuf* target_;
};

// Installed at most once, by SetProgressLine.
ErasingBuffer* erasingBuffer = nullptr;   // never destroyed: std::cerr may write at exit

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string Duration(double seconds) {
    const auto total = static_cast<int64_t>(std::llround(seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", total / 3600, static_cast<int>(total / 60 % 60),
                      static_cast<int>(total % 60));
    else std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(total / 60), static_cast<int>(total % 60));
    return text;
}

void DrawLine() {
    char rate[32];
    std::string text;
    if (reports.groupTotal > 0) {
        const double elapsed = SecondsSince(reports.groupStart);
        const double perSecond = elapsed > 0 ? static_cast<double>(reports.groupDone) / elapsed : 0;
        std::snprintf(rate, sizeof rate, "%.1f", perSecond);
        text = "frame " + std::to_string(reports.groupDone) + "/" + std::to_string(reports.groupTotal) + "  " + rate +
               " frames/s";
        if (perSecond > 0)
            text += "  " + Duration(static_cast<double>(reports.groupTotal - reports.groupDone) / perSecond) + " left";
    } else {
        const double elapsed = SecondsSince(reports.start);
        std::snprintf(rate, sizeof rate, "%.1f", elapsed > 0 ? static_cast<double>(reports.framesDone) / elapsed : 0.0);
        text = "frame " + std::to_string(reports.framesDone) + "  " + rate + " frames/s";
    }
    std::fprintf(reports.progressStream, "\r%s\x1b[K", text.c_str());
    std::fflush(reports.progressStream);
    reports.lineShown = true;
    reports.lastDraw = Clock::now();
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void EraseLine() {
    if (!reports.lineShown) return;
    std::fprintf(reports.progressStream, "\r\x1b[K");
    std::fflush(reports.progressStream);
    reports.lineShown = false;
}

void ErasingBuffer::Erase() {
    // Text already held for standard error is pushed out first, so that it reaches the terminal
    // before the erase sequence goes through the progress stream.
    std::cerr.flush();
    EraseLine();
}

} // namespace

// The line is on only when there is a stream. The erasing buffer is installed only when that
// stream is stderr, and only once; with any other stream, text sent to std::cerr is not erased
// around.
void SetProgressLine(bool on, std::FILE* stream) {
    reports.progress = on && stream != nullptr;
    reports.progressStream = stream;
    if (reports.progress && stream == stderr && erasingBuffer == nullptr) {
        erasingBuffer = new ErasingBuffer(std::cerr.rdbuf());
        std::cerr.rdbuf(erasingBuffer);
    }
}

void SetStatsFile(std::FILE* file) { reports.stats = file; }

// Starts the group's count and clock afresh. EndFrameGroup only zeroes the total, which is what
// DrawLine and ReportFrame test.
void BeginFrameGroup(int64_t count) {
    reports.groupTotal = count;
    reports.groupDone = 0;
    reports.groupStart = Clock::now();
}

void EndFrameGroup() { reports.groupTotal = 0; }

// Milliseconds are printed with three decimals, so 12.3456 becomes "12.346".
std::string StatsLine(const FrameReport& frame) {
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f", frame.Milliseconds);
    return "{\"index\":" + std::to_string(frame.Index) + ",\"file\":" + JsonString(frame.File) +
           ",\"width\":" + std::to_string(frame.Width) + ",\"height\":" + std::to_string(frame.Height) +
           ",\"bytes\":" + std::to_string(frame.Bytes) + ",\"ms\":" + ms + ",\"threads\":" + std::to_string(frame.Threads) +
           "}";
}

// The run's clock starts at the first frame reported, whether or not it was written. Each
// statistics line is flushed as it is written, so it is in the file as soon as its frame is
// reported. The line is redrawn when it is not shown, on the group's last frame, or when
// kRedrawSeconds have passed.
void ReportFrame(const FrameReport& frame) {
    if (!reports.started) {
        reports.started = true;
        reports.start = Clock::now();
    }
    ++reports.framesDone;
    if (reports.groupTotal > 0) ++reports.groupDone;
    if (reports.stats != nullptr && frame.Written) {
        std::fprintf(reports.stats, "%s\n", StatsLine(frame).c_str());
        std::fflush(reports.stats);
    }
    if (!reports.progress) return;
    const bool lastOfGroup = reports.groupTotal > 0 && reports.groupDone == reports.groupTotal;
    if (!reports.lineShown || lastOfGroup || SecondsSince(reports.lastDraw) >= kRedrawSeconds) DrawLine();
}

// The line is erased only if it is currently shown.
void EndFrameReports() {
    EraseLine();
    if (reports.stats != nullptr) std::fflush(reports.stats);
}

} // namespace qn
