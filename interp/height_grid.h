// Height-map files of every kind read into one grid of heights as the file
// states them: grey pictures (PNG, P5), headerless square samples (.raw,
// .r16) and elevation models through GDAL. The kind is found from the bytes;
// only the headerless form is known by its name's ending and its size.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

// Bounds checked before anything is sized by a file: the file's bytes, each
// side, and the cells (8192 x 8192; a float each).
constexpr int64_t kMaxHeightFileBytes = int64_t{1} << 30;
constexpr int64_t kMaxHeightSide = 65536;
constexpr int64_t kMaxHeightCells = int64_t{1} << 26;

struct HeightGrid {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<float> Values;   // rows from the top (the north), NaN where the file has no data
    std::string Kind;            // in words: "16-bit grey PNG", "GeoTIFF, Float32 (GDAL)"
    bool Picture = false;        // a picture or raw samples (may wrap), not an elevation model
    // A PNG may state how its samples become height units (WRITEHEIGHTMAP's
    // do): a tEXt chunk kHeightUnitsKeyword holding "scale S offset O".
    bool Stated = false;
    double StatedScale = 1.0, StatedOffset = 0.0;
};

inline constexpr const char* kHeightUnitsKeyword = "Height units";

// The grid of a height-map file whose bytes are `file` and whose name is
// `name` (used for its ending, and by GDAL drivers that read a name). False,
// with a short reason in problem, for anything that is not a height map of a
// kind read here, or that is damaged or too large.
bool ReadHeightGrid(std::span<const uint8_t> file, std::string_view name, HeightGrid& grid, std::string& problem);

// Whether a name ends in ".raw" or ".r16", any letter case.
bool HasRawHeightEnding(std::string_view name);

} // namespace qn
