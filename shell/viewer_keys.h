// What both viewers add to the keys and buttons they pass on: a flight key set
// for keyboards without a cursor block, the pitch keys, the lines of the help
// overlay and the status line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qn {

// What to pass to keypress: character 0 and the key code of a cursor-block key.
struct FlightKey {
    unsigned char Character;
    int32_t Code;
};

// w forward (Up), s back (Down), a turn left (Left), d turn right (Right),
// q step left (End), e step right (Page Down), Space rise (Page Up), c sink
// (Home), as codes of engine/key_codes.h; nullopt for every other character,
// upper case included (T is a key of its own).
std::optional<FlightKey> TranslateAlternativeKey(unsigned char ch);

// i looks up, k looks down, o levels the view; None for every other character.
// The viewers change the engine's horizon offset for these; keypress never sees them.
enum class PitchKey { None, Up, Down, Level };
PitchKey PitchKeyOf(unsigned char ch);

// The help overlay's lines: the keys, then the pointer as the viewer uses it
// (the full-screen viewer steers by pointer movement, the windowed one by the
// pointer's offset from the centre). Each line is at most kViewerHelpColumns
// characters of printable ASCII.
constexpr size_t kViewerHelpColumns = 60;
std::vector<std::string> ViewerHelpLines(bool fullScreenViewer);

struct ViewerStatus {
    double FramesPerSecond;
    float X, Y, Z, HeadingDegrees;  // the camera: cells, height units, degrees (any value)
    int32_t Pitch;                  // the horizon offset in rows
};

// "12.3 fps  x 512.0  y 498.2  z 40.0  heading 45  pitch 0": the heading brought
// into 0..359 and rounded to whole degrees.
std::string ViewerStatusLine(const ViewerStatus& status);

} // namespace qn
