// The film commands' handlers: frame numbering, camera paths and how they
// are flown. Each checks its whole list before it changes anything, so that
// a wrong statement leaves the run as it was.
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/trace.h"
#include "engine/engine.h"
#include "engine/fixed.h"
#include "engine/supersample.h"
#include "interp/camera_path.h"
#include "interp/commands.h"
#include "interp/file_io.h"
#include "interp/film.h"
#include "interp/frame_report.h"
#include "interp/params.h"
#include "interp/render_command.h"
#include "interp/video_out.h"
#include "interp/runner.h"
#include "script/diagnostics.h"
#include "script/tokenizer.h"

namespace qn {

namespace {

// FLY refuses a frame count outside 1 to this value before it builds any path, so no path asks for
// more poses than this.
constexpr int32_t kMaxFlyFrames = 1000000;   // over nine hours at 30 frames a second

// The run's film state, replaced whole by ResetFilm. Keys are kept in strictly rising Time,
// because KEYFRAME, whether typed or read by LOADPATH, is the only way a key is added and it
// checks the order. The supersample factor only ever holds a value SUPERSAMPLE has accepted.
struct Film {
    std::vector<CameraKey> keys;
    bool constantSpeed = false;
    int32_t supersample = 1;
};

// One instance shared by all the handlers and by the accessors below.
Film film;

// The ";" token that ends each statement of a keyframe file; it is compared against, and skipped
// to after an error.
const TTOKEN kSeparator{t_symbol, ";", ";", false, 0, 0.0};

std::string Text(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Parameter i as a finite number (through float, as every command reads
// its numbers), or a report naming it.
bool NumberParam(int32_t i, std::string_view command, std::string_view what, double& value) {
    // Whole and decimal tokens are both accepted. A value that is not finite after the float
    // conversion is refused with the same report as a token of any other kind.
    const TTOKEN& token = Params(i);
    if (token.Kind == t_int || token.Kind == t_flt) {
        value = static_cast<double>(FloatParam(token));
        if (std::isfinite(value)) return true;
    }
    ReportError(std::string(command) + ": the " + std::string(what) + " must be a number within the float range",
                PositionOf(token));
    return false;
}

// A frame name of a path: the number through FLY's own name (where it holds
// "%") or as RENDER; numbers it, then the OUT and @ templates.
std::string FrameName(const std::string& nameTemplate, int32_t index) {
    // There are three cases. With no name, each frame takes the next numbered name, as RENDER
    // does. A name with a video ending gives every frame that same name, and this is checked
    // before '%', so a name with both is taken as a video. Any other name has the frame's index
    // put in place of its '%'.
    if (nameTemplate.empty()) return OutFileName(NextNumberedName());
    if (HasVideoEnding(OutFileName(nameTemplate))) return OutFileName(nameTemplate);
    return OutFileName(ApplyNameTemplate(nameTemplate, FrameNumberText(index)));
}

// Each pose's camera place and heading are set, with horizon and far distance rounded to whole
// numbers, before its frame is rendered. k, counted from 0, numbers the frame's name.
void FlyFrames(const std::vector<CameraPose>& poses, const std::string& nameTemplate) {
    for (std::size_t k = 0; k < poses.size(); ++k) {
        const CameraPose& pose = poses[k];
        setcamera(static_cast<float>(pose.X), static_cast<float>(pose.Y), static_cast<float>(pose.Height),
                  static_cast<float>(pose.Heading));
        sethorizonoffset(RoundToInt32(pose.Horizon));
        setfar(RoundToInt32(pose.Far));
        RenderAndSave(FrameName(nameTemplate, static_cast<int32_t>(k)));
    }
}

// The statements of a keyframe file, through the interpreter's tokenizer.
void RunKeyframeStatements() {
    // Errors do not stop the loop. A bad statement is reported and skipped up to its ';', and the
    // statements after it still run. Keys added before an error therefore stay in the path.
    Init();
    BeginStatementReports();
    SkipBlanks();
    NextToken();
    while (Tok().Kind != t_end) {
        // Only symbol tokens whose text is exactly KEYFRAME or CLEARPATH count as statements here.
        const bool known = Tok().Kind == t_symbol && (Tok().ValueText == "KEYFRAME" || Tok().ValueText == "CLEARPATH");
        if (known) {
            StatementScope statement(Tok(), Tok().ValueText == "KEYFRAME" ? "KEYFRAME" : "CLEARPATH");
            if (Tok().ValueText == "KEYFRAME") RunProcKeyframe();
            else RunProcClearPath();
        } else {
            ReportError("a keyframe file holds only KEYFRAME and CLEARPATH statements, not \"" + Tok().SourceText + "\"",
                        PositionOf(Tok()));
            SkipTo(kSeparator);
        }
        // Every statement must end at ';'. If the handler leaves some other token, one report is
        // made and the rest up to ';' is skipped, so the next statement starts clean.
        if (!TokenEquals(Tok(), kSeparator)) {
            ReportError("Separator expected.", PositionOf(Tok()));
            SkipTo(kSeparator);
        }
        // Reports are opened for the next statement before its first token is read.
        BeginStatementReports();
        NextToken();
    }
}

} // namespace

const std::vector<CameraKey>& PathKeys() { return film.keys; }
bool PathAtConstantSpeed() { return film.constantSpeed; }
int32_t SupersampleFactor() { return film.supersample; }

// A port width below 1 means there is no port, so no fault is reported. The message multiplies in
// 64 bits; for example, an 8000x6000 port at factor 4 is shown as 32000x24000.
std::string SupersampleLimitFault(int32_t factor) {
    const ArrayView& image = state().ImageBuffer;
    if (image.Width < 1 || supersamplefits(image.Width, image.Height, factor)) return {};
    return "SUPERSAMPLE " + std::to_string(factor) + " over the " + std::to_string(image.Width) + "x" +
           std::to_string(image.Height) + " port is over the image limit: " +
           std::to_string(image.Width * int64_t{factor}) + "x" + std::to_string(image.Height * int64_t{factor}) +
           " pixels of 4 bytes reach 2 GiB";
}
// The previous run's video is finished before the state is dropped, so its file is closed. Then
// the keys, the key timing and the supersampling return to their starting values, and the frame
// rate to its default.
void ResetFilm() {
    FinishVideo();    // a RENDERs' video of the run before
    film = Film{};
    SetFrameRate(kDefaultFrameRate);
}

// A token that is neither a whole nor a decimal number gives 0, which the range check refuses. The
// negated test also refuses NaN. For example, 0.5 and 1000 are accepted, while 0 and 1001 are
// refused.
void RunProcFrameRate() {
    BeginCommand("RunProcFrameRate");
    const TTOKEN& rate = Params(0);
    const double fps = rate.Kind == t_int ? rate.IntValue : rate.Kind == t_flt ? rate.FloatValue : 0;
    if (ParamCount() != 1 || !(fps > 0 && fps <= 1000)) {
        ReportError("FRAMERATE needs the frames a second of videos, more than 0 and at most 1000");
        return;
    }
    SetFrameRate(fps);
}

// Three checks run in order: one whole number, then the 1 to kMaxSupersample range, then the port
// limit. The factor is stored only after all three pass, so a refused statement keeps the previous
// factor.
void RunProcSupersample() {
    BeginCommand("RunProcSupersample");
    if (ParamCount() != 1 || Params(0).Kind != t_int) {
        ReportError("SUPERSAMPLE needs one whole number: 1 (off) to " + std::to_string(kMaxSupersample));
        return;
    }
    const int32_t factor = Params(0).IntValue;
    if (factor < 1 || factor > kMaxSupersample) {
        ReportError("SUPERSAMPLE " + std::to_string(factor) + " is out of range: give 1 (off) to " +
                    std::to_string(kMaxSupersample));
        return;
    }
    const std::string fault = SupersampleLimitFault(factor);
    if (!fault.empty()) {
        ReportError(fault);
        return;
    }
    film.supersample = factor;
}

// The value is written through the reference FrameDigits returns; 0 means frame numbers are not
// padded.
void RunProcFrameDigits() {
    BeginCommand("RunProcFrameDigits");
    if (ParamCount() != 1 || Params(0).Kind != t_int) {
        ReportWrongList("FRAMEDIGITS needs one whole number of digits, 0 to " + std::to_string(kMaxFrameDigits));
        return;
    }
    const int32_t digits = Params(0).IntValue;
    if (digits < 0 || digits > kMaxFrameDigits) {
        ReportError("FRAMEDIGITS " + std::to_string(digits) + " is out of range: give 0 (no padding) to " +
                    std::to_string(kMaxFrameDigits));
        return;
    }
    FrameDigits() = digits;
}

// Every given number is checked before the time order. Only values[0] to values[ParamCount()-1]
// are filled, and kWhat names each position for the report. The time must be strictly later than
// the last key's: with keys at 0 and 2, a time of 2 is refused and 2.5 is accepted.
void RunProcKeyframe() {
    BeginCommand("RunProcKeyframe");
    if (ParamCount() < 5 || ParamCount() > 7) {
        ReportError("KEYFRAME needs time, x, y, height, heading [, horizon [, far]]");
        return;
    }
    static constexpr const char* kWhat[] = {"time", "x", "y", "height", "heading", "horizon", "far distance"};
    double values[7];
    for (int32_t i = 0; i < ParamCount(); ++i)
        if (!NumberParam(i, "KEYFRAME", kWhat[i], values[i])) return;
    if (!film.keys.empty() && !(values[0] > film.keys.back().Time)) {
        ReportError("KEYFRAME at time " + Text(values[0]) + " is not after the previous key's time " +
                        Text(film.keys.back().Time),
                    PositionOf(Params(0)), "keys go in order of time, each later than the one before");
        return;
    }
    CameraKey key;
    key.Time = values[0];
    key.Pose.X = values[1];
    key.Pose.Y = values[2];
    key.Pose.Height = values[3];
    key.Pose.Heading = values[4];
    // A key without horizon or far distance keeps the previous key's, the
    // first key the scene's own.
    key.Pose.Horizon = ParamCount() > 5 ? values[5]
                       : film.keys.empty() ? static_cast<double>(horizonoffset()) : film.keys.back().Pose.Horizon;
    // The first key without a far distance takes the camera's far distance at the moment the
    // KEYFRAME runs, just as its horizon takes horizonoffset() then.
    key.Pose.Far = ParamCount() > 6 ? values[6]
                   : film.keys.empty() ? static_cast<double>(state().Camera.Far) : film.keys.back().Pose.Far;
    film.keys.push_back(key);
}

// Only the keys are emptied; the key timing mode and the supersample factor stay as they were.
void RunProcClearPath() {
    BeginCommand("RunProcClearPath");
    if (ParamCount() != 0) ReportError("CLEARPATH takes no parameters");
    film.keys.clear();
}

// The whole file is read into memory first; per InputFile's contract, an open or read failure ends
// the program. The path is emptied before the file's statements run, so the file replaces the path
// instead of adding to it.
void RunProcLoadPath() {
    BeginCommand("RunProcLoadPath");
    if (ParamCount() != 1 || Params(0).Kind != t_string) {
        ReportError("LOADPATH needs the keyframe file's name as a string");
        return;
    }
    const std::string name = InFileName(Params(0).ValueText);
    std::string text;
    {
        // The scope closes the file before its text is tokenized. An empty file skips Read
        // entirely.
        InputFile file(name);
        text.resize(static_cast<std::size_t>(file.Size()));
        if (!text.empty()) file.Read(reinterpret_cast<uint8_t*>(text.data()), text.size());
    }
    Trace(TraceKind::Progress, "reading keyframes from \"" + name + "\"\n");
    std::istringstream source(text);
    // The outer source name is saved so that reports go back to the script's own name after the
    // keyframe file is done.
    const std::string outerSource = SourceName();
    film.keys.clear();
    {
        // The block ends the pause before the outer source name is restored.
        TokenizerPause pause;
        SetInput(source, name);
        SetSourceName(name);
        RunKeyframeStatements();
    }
    SetSourceName(outerSource);
    Trace(TraceKind::Progress, std::to_string(film.keys.size()) + " keyframes in the path\n");
}

void RunProcPathSpeed() {
    BeginCommand("RunProcPathSpeed");
    // Only a single legal identifier is compared, and exactly, with KEYS and CONSTANT. Anything
    // else is reported and leaves the timing mode unchanged.
    const std::string mode = ParamCount() == 1 && Params(0).LegalIdent ? Params(0).ValueText : std::string();
    if (mode == "KEYS") film.constantSpeed = false;
    else if (mode == "CONSTANT") film.constantSpeed = true;
    else ReportError("PATHSPEED needs KEYS (the keys' own times) or CONSTANT (even speed along the path)");
}

// All checks run before any frame is drawn: the parameter count and kinds, the frame range, the
// name's form, and then at least two keys. For example, 'fly.mp4' and 'fly%.png' pass, while
// 'fly.png' is refused.
void RunProcFly() {
    BeginCommand("RunProcFly");
    if (ParamCount() < 1 || ParamCount() > 2 || Params(0).Kind != t_int ||
        (ParamCount() == 2 && Params(1).Kind != t_string)) {
        ReportError("FLY needs a number of frames and optionally a name: FLY frames [, 'name']");
        return;
    }
    const int32_t frames = Params(0).IntValue;
    if (frames < 1 || frames > kMaxFlyFrames) {
        ReportError("FLY " + std::to_string(frames) + ": the number of frames must be 1 to " +
                        std::to_string(kMaxFlyFrames),
                    PositionOf(Params(0)));
        return;
    }
    std::string nameTemplate;
    if (ParamCount() == 2) {
        nameTemplate = Params(1).ValueText;
        if (nameTemplate.find('%') == std::string::npos && !HasVideoEnding(OutFileName(nameTemplate))) {
            ReportError("FLY's name \"" + OutFileName(nameTemplate) +
                            "\" has neither a video ending (.mp4, .webm, .mkv, .gif) nor a \"%\" for the frame number",
                        PositionOf(Params(1)), "give a video such as 'fly.mp4', frames such as 'fly%.png', or no name");
            return;
        }
    }
    if (film.keys.size() < 2) {
        ReportError("FLY needs a path of at least two keys, and it has " + std::to_string(film.keys.size()),
                    DefaultReportPosition(), "add keys with KEYFRAME or read them with LOADPATH");
        return;
    }
    const CameraPath path(film.keys);
    // The progress line is told the group's frame count before the poses are computed and drawn,
    // so it can count down. EndFrameGroup then returns it to run-wide counting.
    BeginFrameGroup(frames);
    FlyFrames(path.Frames(frames, film.constantSpeed), nameTemplate);
    EndFrameGroup();
    FinishVideo();    // a path's video ends with the path
}

} // namespace qn
