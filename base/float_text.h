// Doubles to and from decimal text, exactly rounded: the standard library's
// floating-point from_chars and to_chars where it has them, else the C
// library's strtod and snprintf, which round the same way (to nearest, ties
// to even on the exact decimal value), so the bytes are the same either way.
#pragma once

#include <string>
#include <string_view>

namespace qn {

// The double nearest the decimal text, which must be one already checked to
// be digits, an optional point and digits, and an optional exponent (no sign,
// no space, no "inf"). False when the value is too large for a double; a
// value too small becomes its rounded tiny value (a denormal or zero).
bool ReadDecimal(std::string_view text, double& value);

// Non-negative finite value in scientific form with `precision` digits after
// the point, as printf's "%.*e" writes it: "1.500000000e+02", "4.9e-324".
std::string WriteScientific(double value, int precision);

// The same two through the C library alone, whatever the standard library
// has: what a build without floating-point from_chars and to_chars uses,
// compiled everywhere so that it is tested against the standard forms.
bool ReadDecimalC(std::string_view text, double& value);
std::string WriteScientificC(double value, int precision);

} // namespace qn
