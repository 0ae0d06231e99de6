// The alternative flight keys, the pitch keys, and the help and status lines both viewers show.
#include "shell/viewer_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/key_codes.h"

namespace qn {

// Each letter stands for the cursor-block key that the help lines pair it with. Any other
// character gives nullopt, and the caller treats it as an ordinary key.
std::optional<FlightKey> TranslateAlternativeKey(unsigned char ch) {
    switch (ch) {
    case 'w': return FlightKey{0, pc_key::Up};
    case 's': return FlightKey{0, pc_key::Down};
    case 'a': return FlightKey{0, pc_key::Left};
    case 'd': return FlightKey{0, pc_key::Right};
    case 'q': return FlightKey{0, pc_key::End};
    case 'e': return FlightKey{0, pc_key::PageDown};
    case ' ': return FlightKey{0, pc_key::PageUp};
    case 'c': return FlightKey{0, pc_key::Home};
    default: return std::nullopt;
    }
}

// Only 'i', 'k' and 'o' steer the pitch; every other character is None.
PitchKey PitchKeyOf(unsigned char ch) {
    switch (ch) {
    case 'i': return PitchKey::Up;
    case 'k': return PitchKey::Down;
    case 'o': return PitchKey::Level;
    default: return PitchKey::None;
    }
}

// The two viewer kinds differ in the screenshot line and the mouse lines. Only the non-full-screen
// one offers F11, and only the full-screen one has the F12 PCX note.
std::vector<std::string> ViewerHelpLines(bool fullScreenViewer) {
    std::vector<std::string> lines = {
        "Keys (letters for keyboards without a cursor block)",
        "  Up/Down or w/s            forward / back",
        "  Left/Right or a/d         turn left / right",
        "  End/Page Down or q/e      step left / right",
        "  Page Up/Home or Space/c   rise / sink",
        "  i / k / o                 look up / look down / level",
        "  - / +                     slower / faster (7 speeds)",
        "  g follow the ground, t/T texture scale, r new land",
    };
    lines.push_back(fullScreenViewer ? "  p PNG screenshot, v record the flight as keyframes"
                                     : "  p PNG screenshot, v record the flight, F11 full screen");
    lines.insert(lines.end(), {
        "  Enter console (statements up to #eof), Esc quit",
        "  F1 shows or hides this help",
    });
    if (fullScreenViewer) {
        lines.insert(lines.end(), {
            "Mouse",
            "  move with the left button: fly and turn",
            "  move with the right button: slide and climb",
            "  wheel: look up / down",
            "  F12 at the prompt saves a PCX screenshot",
        });
    } else {
        lines.insert(lines.end(), {
            "Mouse (held button, pointer away from the centre)",
            "  left button: fly and turn",
            "  right or middle button: slide and climb",
            "  wheel: look up / down",
        });
    }
    return lines;
}

// The compact help that FitOverlay falls back on when the full help would need wrapping or too
// many rows.
std::vector<std::string> ViewerShortHelpLines(bool fullScreenViewer) {
    std::vector<std::string> lines = {
        "w/s Up/Down      forward / back",
        "a/d Left/Right   turn",
        "q/e End/PgDn     step left / right",
        "Space/c PgUp/Home  rise / sink",
        "i/k/o  look up / down / level",
        "-/+  slower / faster",
        "g ground, t/T texture, r new land",
    };
    lines.push_back(fullScreenViewer ? "p PNG screenshot, v record flight" : "p PNG, v record, F11 full screen");
    lines.push_back("Enter console, Esc quit, F1 help");
    lines.push_back(fullScreenViewer ? "Mouse: move with left or right held"
                                     : "Mouse: hold left or right; wheel");
    return lines;
}

// Breaks at the last space at or before index `columns`. For "ab cd ef" with 5 columns, the space
// at 5 gives "ab cd", the spaces are skipped, and "ef" follows. A zero column count is taken as 1.
std::vector<std::string> WrapLine(const std::string& line, size_t columns) {
    std::vector<std::string> lines;
    std::string rest = line;
    columns = std::max<size_t>(columns, 1);
    while (rest.size() > columns) {
        size_t cut = rest.rfind(' ', columns);
        size_t next = cut;
        // With no space, or only a leading space, the word is cut hard at `columns` characters.
        if (cut == std::string::npos || cut == 0) {
            cut = columns;  // one long word
            next = columns;
        }
        std::string head = rest.substr(0, cut);
        while (!head.empty() && head.back() == ' ') head.pop_back();
        while (next < rest.size() && rest[next] == ' ') ++next;
        lines.push_back(head);
        rest = rest.substr(next);
    }
    // An empty input still yields one empty line, so blank lines in the overlay keep their rows.
    if (!rest.empty() || lines.empty()) lines.push_back(rest);
    return lines;
}

// The lines of `before`, the help and `after` are each wrapped to `columns` and joined in that
// order.
std::vector<std::string> FitOverlay(const std::vector<std::string>& before, bool fullScreenViewer,
                                    const std::vector<std::string>& after, size_t columns, size_t rows) {
    const auto assemble = [&](const std::vector<std::string>& help) {
        std::vector<std::string> lines;
        for (const auto* part : {&before, &help, &after})
            for (const std::string& line : *part)
                for (std::string& piece : WrapLine(line, columns)) lines.push_back(std::move(piece));
        return lines;
    };
    std::vector<std::string> lines = assemble(ViewerHelpLines(fullScreenViewer));
    const auto fits = [&] {
        if (lines.size() > rows) return false;
        for (const std::string& line : lines)
            if (line.size() > columns) return false;
        return true;
    };
    // Wrapped full help reads badly: the short one is taken as soon as the full one needs wrapping.
    size_t widest = 0;
    for (const std::string& line : ViewerHelpLines(fullScreenViewer)) widest = std::max(widest, line.size());
    // The short help replaces the full one when any full help line is wider than `columns`, or
    // when the wrapped whole needs more than `rows` rows.
    if (widest > columns || !fits()) lines = assemble(ViewerShortHelpLines(fullScreenViewer));
    // Keeps the first `rows` lines, so lines at the end (those of `after` first) are dropped when
    // even the short help does not fit.
    if (lines.size() > rows) lines.resize(rows);
    return lines;
}

SpeedKey SpeedKeyOf(unsigned char ch) {
    switch (ch) {
    case '+':
    // '=' counts as '+'.
    case '=': return SpeedKey::Faster;
    case '-': return SpeedKey::Slower;
    default: return SpeedKey::None;
    }
}

int32_t StepSpeed(int32_t setting, SpeedKey key) {
    const int32_t by = key == SpeedKey::Faster ? 1 : key == SpeedKey::Slower ? -1 : 0;
    // Stays inside plus or minus kSpeedSteps, so pressing Faster at the top step leaves the
    // setting unchanged.
    return std::clamp(setting + by, -kSpeedSteps, kSpeedSteps);
}

float SpeedFactor(int32_t setting) {
    // ldexp(1, s) is 2 to the power s: setting -2 gives a factor of 0.25, and setting 3 gives 8.
    return std::ldexp(1.0f, std::clamp(setting, -kSpeedSteps, kSpeedSteps));
}

std::string SpeedText(int32_t setting) {
    setting = std::clamp(setting, -kSpeedSteps, kSpeedSteps);
    const std::string factor =
        setting >= 0 ? std::to_string(1 << setting) + "x" : "1/" + std::to_string(1 << -setting) + "x";
    return "flight speed " + factor + " (- / +)";
}

int32_t LimitedPitch(int64_t offset, int32_t pictureHeight) {
    const int64_t limit = std::max(pictureHeight, 0);
    // The pitch offset is held within one picture height either way: height 480 with offset 700
    // gives 480. A negative height gives a limit of 0, so the pitch is 0.
    return static_cast<int32_t>(std::clamp<int64_t>(offset, -limit, limit));
}

std::string ViewerStatusLine(const ViewerStatus& status) {
    double heading = std::fmod(static_cast<double>(status.HeadingDegrees), 360.0);
    // fmod keeps the sign, so -90 becomes 270 here.
    if (heading < 0) heading += 360.0;
    long whole = std::lround(heading);
    // Rounding can reach 360 (359.6 gives 360), which is shown as 0.
    if (whole >= 360) whole -= 360;
    char text[160];
    // snprintf cuts the text to fit the 160 bytes rather than overrun them.
    std::snprintf(text, sizeof text, "%.1f fps  x %.1f  y %.1f  z %.1f  heading %ld  pitch %d",
                  status.FramesPerSecond, static_cast<double>(status.X), static_cast<double>(status.Y),
                  static_cast<double>(status.Z), whole, static_cast<int>(status.Pitch));
    return text;
}

} // namespace qn
