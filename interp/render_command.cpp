// RENDER: one frame of the current view, saved as a P6 picture, or as a PNG
// when the name ends in ".png". With a frame range (quarlen --frames) only the
// RENDERs inside it write their pictures; the others change the scene state
// exactly as a rendered frame does, and draw only where a written picture can
// still show their columns (interlacing keeps columns from earlier frames).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "base/trace.h"
#include "engine/engine.h"
#include "engine/supersample.h"
#include "engine/workers.h"
#include "interp/commands.h"
#include "interp/file_io.h"
#include "interp/film.h"
#include "interp/frame_report.h"
#include "interp/interp.h"
#include "interp/params.h"
#include "interp/png.h"
#include "interp/ppm.h"
#include "interp/video_out.h"
#include "interp/render_command.h"
#include "script/diagnostics.h"

namespace qn {

namespace {

int32_t picturesNotWritten = 0;

struct FrameRange {
    bool active = false;
    int64_t first = 0;
    int64_t last = 0;
    int64_t next = 0;                 // number of the next RENDER, in run order
    int64_t written = 0;              // pictures of the range written
    int32_t widestStep = 1;           // the largest interlace step any frame so far has used
    std::vector<uint8_t> stale;       // per column: holds pixels a full run would not have
};

FrameRange frames;

int32_t InterlaceStep() { return std::max(state().InterlaceStep, 1); }

// After a frame: which columns it drew (or would have drawn), as marked.
void MarkFrameColumns(bool drawn) {
    const ArrayView& image = state().ImageBuffer;
    if (image.Width < 1) return;
    if (frames.stale.size() != static_cast<size_t>(image.Width)) frames.stale.assign(static_cast<size_t>(image.Width), 0);
    const int32_t step = InterlaceStep();
    for (int64_t x = state().InterlacePhase; x < image.Width; x += step) frames.stale[static_cast<size_t>(x)] = drawn ? 0 : 1;
}

bool AnyColumnStale() { return std::find(frames.stale.begin(), frames.stale.end(), 1) != frames.stale.end(); }

void SavePicture(const std::string& fileName, const ArrayView& image) {
    if (HasVideoEnding(fileName)) {
        AddVideoFrame(fileName, image);
        return;
    }
    if (HasPngEnding(fileName) && !PngAvailable())
        StopOnIoError("cannot write", fileName, "this build writes P6 pictures only (a name without .png)");
    OutputFile file(fileName, OutputFile::kCreate);
    if (HasPngEnding(fileName)) EncodePng(image, file.Sink());
    else EncodeP6(image, file.Sink());
    file.Close();
}

// Whether this RENDER draws its frame: every one without a frame range; with
// one, those in the range and the last ones before it whose columns may still
// show in it. s frames of one interlace step s draw every column, so the
// widest step seen so far, as a count of frames before the range, covers the
// first picture whatever step it has itself, unless the step grows on the way.
bool DrawsFrame(int64_t number) {
    if (!frames.active) return true;
    frames.widestStep = std::max(frames.widestStep, InterlaceStep());
    if (number > frames.last) return false;
    return number + frames.widestStep >= frames.first;
}

} // namespace

namespace {

// The frame numbered `number` in run order, drawn (or stepped over) and
// saved when it is to be written; whether a picture was written.
bool DrawAndSave(const std::string& fileName, int64_t number) {
    const bool draw = DrawsFrame(number);
    const bool write = !frames.active || (number >= frames.first && number <= frames.last);
    if (const std::string fault = SupersampleLimitFault(SupersampleFactor()); !fault.empty()) {
        // RENDERPORT grew the port after SUPERSAMPLE: no frame rather than one not supersampled.
        ReportError(fault + "; nothing rendered");
        return false;
    }
    if (!draw) skipframe();
    else if (SupersampleFactor() > 1) rendersupersampled(SupersampleFactor());
    else renderframe();
    if (frames.active) MarkFrameColumns(draw);
    const ArrayView& image = state().ImageBuffer;
    const int64_t size = static_cast<int64_t>(P6HeaderText(image.Width, image.Height).size()) +
                         int64_t{image.Width} * image.Height * 3;
    Trace(TraceKind::Progress, "Transponing and saving image " + std::to_string((size + 511) / 1024) + " Kbytes total\n");
    if (image.ElementKind != kElementUInt32) {
        Trace(TraceKind::Notice, "Internal bug!\n");
        if (picturesNotWritten < INT32_MAX) ++picturesNotWritten;
        WriteLocatedLine("error", "RENDER wrote no picture: there is no render port", DefaultReportPosition(),
                         "RENDERPORT sets the picture size and must come before RENDER, as in RENDERPORT 640, 480;");
        return false;
    }
    if (!write) return false;
    if (frames.active && AnyColumnStale()) {
        // The interlace step grew inside the range's lead-in: columns of frames
        // that were not drawn would show. Better no picture than a wrong one.
        if (picturesNotWritten < INT32_MAX) ++picturesNotWritten;
        WriteLocatedLine("error", "frame " + std::to_string(number) + " (\"" + fileName +
                         "\") not written: it would show columns of undrawn earlier frames",
                         DefaultReportPosition(), "the interlace step grows just before the range; start the range earlier");
        return false;
    }
    SavePicture(fileName, image);
    ++frames.written;
    return true;
}

// The range as the option gave it: "A", "A-B" or "A-".
std::string RangeText() {
    if (frames.first == frames.last) return std::to_string(frames.first);
    if (frames.last == INT32_MAX) return std::to_string(frames.first) + "-";
    return std::to_string(frames.first) + "-" + std::to_string(frames.last);
}

std::string RenderCountText(int64_t count) {
    if (count == 0) return "no RENDER";
    if (count == 1) return "one RENDER (number 0)";
    return std::to_string(count) + " RENDERs (numbers 0 to " + std::to_string(count - 1) + ")";
}

} // namespace

void RenderAndSave(const std::string& fileName) {
    Trace(TraceKind::Progress, "Rendering image,name=\"" + fileName + "\"\n");
    const auto started = std::chrono::steady_clock::now();
    FrameReport report;
    report.Index = frames.next++;
    report.File = fileName;
    report.Written = DrawAndSave(fileName, report.Index);
    if (report.Written) {
        report.Width = state().ImageBuffer.Width;
        report.Height = state().ImageBuffer.Height;
        std::error_code error;
        const auto bytes = std::filesystem::file_size(fileName, error);
        // -1: a video's frame (its size is known at its end), or a device
        report.Bytes = error || HasVideoEnding(fileName) ? -1 : static_cast<int64_t>(bytes);
        report.Milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        report.Threads = workercount();
    }
    ReportFrame(report);
}


std::string NextNumberedName() {
    int32_t& number = RenderNumber();
    std::string name = FrameNumberText(number);
    number = number == INT32_MAX ? INT32_MIN : number + 1;  // counts on past the top like a 32-bit register
    return name;
}

int32_t RendersWithoutPicture() { return picturesNotWritten; }

void SetWrittenFrames(int32_t first, int32_t last) {
    frames = FrameRange{};
    frames.active = true;
    frames.first = first;
    frames.last = last;
}

bool ReportFrameRangeEnd(std::string_view source) {
    if (!frames.active) return false;
    const std::string saved = SourceName();
    SetSourceName(source);
    const bool none = frames.first >= frames.next;
    if (none) {
        WriteLocatedLine("error", "--frames " + RangeText() + " selects no RENDER: the run had " +
                                      RenderCountText(frames.next) + "; no picture was written",
                         SourcePosition{}, "RENDERs are numbered from 0 in the order they run");
    } else if (frames.last != INT32_MAX && frames.last >= frames.next) {
        WriteLocatedLine("warning", "--frames " + RangeText() + " runs past the last RENDER (number " +
                                        std::to_string(frames.next - 1) + "): wrote " +
                                        std::to_string(frames.written) +
                                        (frames.written == 1 ? " picture" : " pictures"),
                         SourcePosition{});
    }
    SetSourceName(saved);
    return none;
}

void NoteRenderPort() {  // a new picture starts all zero, in every run
    frames.stale.clear();
    clearsupersample();
}

void RunProcRender() {
    BeginCommand("RunProcRender");
    std::string name;
    bool named = false;
    if (ParamCount() == 1) {
        const TTOKEN& param = Params(0);
        if (param.Kind == t_string) {
            name = param.ValueText;
            named = true;
        } else if (param.Kind == t_int) {
            RenderNumber() = param.IntValue;
        } else {
            ReportWrongList("Illegal Parameter");
        }
    } else if (ParamCount() > 1) {
        ReportWrongList("illegal parameters list for Render");
    }
    if (!named) name = NextNumberedName();
    RenderAndSave(OutFileName(name));
}

} // namespace qn
