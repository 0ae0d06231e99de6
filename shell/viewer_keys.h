// What both viewers add to the keys and buttons they pass on: a flight key set
// for keyboards without a cursor block, the pitch keys, the lines of the help
// overlay and the status line.
#pragma once

#include <cstddef>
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

// p saves a PNG screenshot in both viewers.
constexpr unsigned char kScreenshotKey = 'p';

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

// The same in short, for small windows: at most kShortHelpColumns characters
// a line and kShortHelpRows lines, so that with two status lines and a gap it
// fits 320 x 240 pixels of 8 x 16 glyphs with the status (two lines there),
// the speed line and a gap.
constexpr size_t kShortHelpColumns = 38;
constexpr size_t kShortHelpRows = 10;
std::vector<std::string> ViewerShortHelpLines(bool fullScreenViewer);

// The line broken at blanks into lines of at most `columns` characters (a word
// longer than that is cut); the blanks at a break go. An empty line stays one.
std::vector<std::string> WrapLine(const std::string& line, size_t columns);

// The overlay for a box of `columns` x `rows` characters: `before`, the help,
// then `after`, each line wrapped to the columns; the full help where all of
// it fits, else the short one; what still does not fit is left out at the end.
std::vector<std::string> FitOverlay(const std::vector<std::string>& before, bool fullScreenViewer,
                                    const std::vector<std::string>& after, size_t columns, size_t rows);

// The flight speed in steps: setting 0 is the plain speed (the keys' 0.8
// cells and one height unit, the pointer's figures), each step up doubles
// it, each step down halves it, kSpeedSteps steps either way.
constexpr int32_t kSpeedSteps = 3;
enum class SpeedKey { None, Faster, Slower };
SpeedKey SpeedKeyOf(unsigned char ch);          // + and = faster, - slower
int32_t StepSpeed(int32_t setting, SpeedKey key);  // the next setting, kept within the steps
float SpeedFactor(int32_t setting);             // 2 to the setting
std::string SpeedText(int32_t setting);         // "flight speed 1x (- / +)", ... 4x, 1/8x ...

struct ViewerStatus {
    double FramesPerSecond;
    float X, Y, Z, HeadingDegrees;  // the camera: cells, height units, degrees (any value)
    int32_t Pitch;                  // the horizon offset in rows
};

// "12.3 fps  x 512.0  y 498.2  z 40.0  heading 45  pitch 0": the heading brought
// into 0..359 and rounded to whole degrees.
std::string ViewerStatusLine(const ViewerStatus& status);

// How far the viewers' pitch keys and wheel move the horizon: within the
// picture's height either way. The start-up script's and the console's
// HORIZON keep the engine's wider range.
int32_t LimitedPitch(int64_t offset, int32_t pictureHeight);

} // namespace qn
