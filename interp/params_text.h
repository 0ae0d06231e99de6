// The text WRITEPARAMS appends: nine CR LF lines that, run as a script,
// restore the seed, the camera, the fog and the three light colours.
#pragma once

#include <string>

#include "engine/engine.h"

namespace qn {

// Exactly 16 characters: " " or "-", ten significant digits as d.ddddddddd,
// "E", the exponent's sign and at least two digits; zero is " 0.000000000E+00".
// Infinities and NaN, which no script can write back, give " INF", "-INF" and
// " NAN" padded with blanks on the right to the same width.
std::string FormatSavedFloat(float value);

// The whole block: the comment line, then setseed, camera, fogt, fogdt,
// fogcolor, sunlightcolor, abovelightcolor and reverselightcolor.
std::string FormatParamsBlock(const WorldState& world);

} // namespace qn
