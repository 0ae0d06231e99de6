// The one test of a file name for PNG, in builds with and without libpng.
#include "interp/png.h"

namespace qn {

bool HasPngEnding(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view end = name.substr(name.size() - 4);
    const char* png = ".png";
    for (size_t i = 0; i < 4; ++i) {
        const char c = end[i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != png[i]) return false;
    }
    return true;
}

} // namespace qn
