// Elevation models through the GDAL library: the first band of anything GDAL
// reads (GeoTIFF, SRTM .hgt, Arc/Info ASCII grid...), as float heights with
// the band's NoData cells marked.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "interp/height_grid.h"

namespace qn {

// Reads the bytes through GDAL's in-memory files under the file's own base
// name (some drivers know their files by name). False with GDAL's reason when
// no driver reads them or the band cannot be read.
bool ReadGdalGrid(std::span<const uint8_t> file, std::string_view name, HeightGrid& grid, std::string& problem);

} // namespace qn
