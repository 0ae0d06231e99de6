// Exactly rounded decimal text of doubles, through whichever library has it.
#include "base/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <version>

// libstdc++ has both floating-point forms and says so; libc++ (emscripten's
// among them) says so only once it has them all.
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define QN_STD_FLOAT_CHARS 1
#else
#define QN_STD_FLOAT_CHARS 0
#endif

namespace qn {

bool ReadDecimalC(std::string_view text, double& value) {
    const std::string copy(text);   // strtod needs the end of the text marked
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || std::isinf(v)) return false;
    value = v;
    return true;
}

std::string WriteScientificC(double value, int precision) {
    char buf[64];   // d. + up to 40 digits + e-XXX
    const int n = std::snprintf(buf, sizeof buf, "%.*e", precision, value);
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

#if QN_STD_FLOAT_CHARS

bool ReadDecimal(std::string_view text, double& value) {
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars reports a tiny value and a huge one alike; strtod tells them
    // apart and gives the rounded tiny value.
    if (ec == std::errc::result_out_of_range) return ReadDecimalC(text, value);
    if (ec != std::errc() || ptr != text.data() + text.size()) return false;
    value = v;
    return true;
}

std::string WriteScientific(double value, int precision) {
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
    return std::string(buf, result.ptr);
}

#else

bool ReadDecimal(std::string_view text, double& value) { return ReadDecimalC(text, value); }
std::string WriteScientific(double value, int precision) { return WriteScientificC(value, precision); }

#endif

} // namespace qn
