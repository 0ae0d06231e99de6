// The web build's elevation models: none, as it has no GDAL; the reason is the problem.
#include "interp/gdal_grid.h"

namespace qn {

bool ReadGdalGrid(std::span<const uint8_t>, std::string_view, HeightGrid&, std::string& problem) {
    problem = "this build reads no elevation models (GDAL); use a raw or P5 height map";
    return false;
}

} // namespace qn
