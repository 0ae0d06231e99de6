// The F1 overlay (help and status) and the bottom-line notes, drawn with the screen's text routines.
#include "ddviewer/overlay.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "ddviewer/font.h"
#include "ddviewer/graphics.h"
#include "ddviewer/text.h"
#include "engine/engine.h"
#include "interp/loaded_files.h"
#include "shell/viewer_keys.h"

namespace qn {

namespace {

OverlayState overlay;

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}


} // namespace

OverlayState& Overlay() { return overlay; }

void ToggleOverlay() { overlay.Shown = !overlay.Shown; }

void SetOverlaySpeed(int32_t setting) { overlay.Speed = setting; }

constexpr double kNoticeSeconds = 4.0;

void ShowNotice(std::vector<std::string> lines) {
    overlay.Notice = std::move(lines);
    overlay.NoticeUntil = Seconds() + kNoticeSeconds;
}

void NoteFrameDone() {
    const double now = Seconds();
    if (overlay.LastFrameEnd >= 0 && now > overlay.LastFrameEnd) {
        const double rate = 1.0 / (now - overlay.LastFrameEnd);
        // A quarter of each new frame's rate: steady enough to read, quick to follow a change.
        overlay.FramesPerSecond = overlay.FramesPerSecond == 0 ? rate : 0.75 * overlay.FramesPerSecond + 0.25 * rate;
    }
    overlay.LastFrameEnd = now;
}

std::vector<std::string> OverlayLines(size_t columns, size_t rows) {
    const WorldState& w = state();
    // The view point the frame was drawn from (lifted clear of the ground), in cells and height units.
    double heading = std::fmod(double(w.ViewPoint.Heading) * 180.0 / std::numbers::pi, 360.0);
    if (heading < 0) heading += 360.0;
    constexpr float kCell = float(kOneCell), kHeightUnit = float(kFracUnit);
    const std::string status =
        ViewerStatusLine(ViewerStatus{overlay.FramesPerSecond, float(w.ViewPoint.X) / kCell, float(w.ViewPoint.Y) / kCell,
                                      float(w.ViewPoint.Z) / kHeightUnit, float(heading), horizonoffset()});
    std::vector<std::string> after = LoadedFileLines();
    after.push_back(status);
    after.push_back(SpeedText(overlay.Speed));
    return FitOverlay({}, true, after, columns, rows);
}

void DrawBottomLines(GROBJ& obj, const std::vector<std::string>& lines) {
    if (!obj.Font || !obj.Memory) return;
    const int32_t h = GlyphHeight(obj.Font);
    const GROBJ saved = obj;
    obj.OpaqueText = true;
    obj.DrawColor = TextColor(15);
    obj.BackColor = TextColor(0);
    const int64_t top = int64_t{obj.MaxY} + 1 - int64_t{h} * int64_t(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const int64_t y = top + int64_t(i) * h;
        if (y < 0) continue;
        GotoXY(obj, 0, int32_t(y));
        // Drawn glyph by glyph: a line never wraps onto the next one.
        for (char c : lines[i]) {
            if (obj.CursorX > obj.MaxX - GlyphWidth(obj.Font)) break;
            DrawChar(obj, static_cast<uint8_t>(c));
        }
    }
    obj.CursorX = saved.CursorX;
    obj.CursorY = saved.CursorY;
    obj.OpaqueText = saved.OpaqueText;
    obj.DrawColor = saved.DrawColor;
    obj.BackColor = saved.BackColor;
}

void DrawOverlayIfShown(GROBJ& obj) {
    const bool notice = Seconds() < overlay.NoticeUntil;
    if ((!overlay.Shown && !notice) || !obj.Font) return;
    // DrawBottomLines stops a line one glyph short of the right edge.
    const size_t columns = size_t(std::max((obj.MaxX + 1) / GlyphWidth(obj.Font) - 1, 1));
    const size_t rows = size_t(std::max((obj.MaxY + 1) / GlyphHeight(obj.Font), 0));
    std::vector<std::string> below;
    if (notice)
        for (const std::string& line : overlay.Notice)
            for (std::string& piece : WrapLine(line, columns)) below.push_back(std::move(piece));
    std::vector<std::string> lines;
    if (overlay.Shown) lines = OverlayLines(columns, rows > below.size() ? rows - below.size() : 0);
    lines.insert(lines.end(), below.begin(), below.end());
    DrawBottomLines(obj, lines);
}

} // namespace qn
