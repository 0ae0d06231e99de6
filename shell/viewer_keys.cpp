// The alternative flight keys, the pitch keys, and the help and status lines both viewers show.
#include "shell/viewer_keys.h"

#include <cmath>
#include <cstdio>

#include "engine/key_codes.h"

namespace qn {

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

PitchKey PitchKeyOf(unsigned char ch) {
    switch (ch) {
    case 'i': return PitchKey::Up;
    case 'k': return PitchKey::Down;
    case 'o': return PitchKey::Level;
    default: return PitchKey::None;
    }
}

std::vector<std::string> ViewerHelpLines(bool fullScreenViewer) {
    std::vector<std::string> lines = {
        "Keys (letters for keyboards without a cursor block)",
        "  Up/Down or w/s            forward / back",
        "  Left/Right or a/d         turn left / right",
        "  End/Page Down or q/e      step left / right",
        "  Page Up/Home or Space/c   rise / sink",
        "  i / k / o                 look up / look down / level",
        "  g follow the ground, t/T texture scale, r new land",
        "  Enter console (statements up to #eof), Esc quit",
        "  F1 shows or hides this help",
    };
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

std::string ViewerStatusLine(const ViewerStatus& status) {
    double heading = std::fmod(static_cast<double>(status.HeadingDegrees), 360.0);
    if (heading < 0) heading += 360.0;
    long whole = std::lround(heading);
    if (whole >= 360) whole -= 360;
    char text[160];
    std::snprintf(text, sizeof text, "%.1f fps  x %.1f  y %.1f  z %.1f  heading %ld  pitch %d",
                  status.FramesPerSecond, static_cast<double>(status.X), static_cast<double>(status.Y),
                  static_cast<double>(status.Z), whole, static_cast<int>(status.Pitch));
    return text;
}

} // namespace qn
