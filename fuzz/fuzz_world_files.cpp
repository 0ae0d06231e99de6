// Arbitrary bytes as the files a world is made of: a height map under each of
// the names that choose a reader (PNG and PGM by signature, .raw/.r16 by size,
// everything else through GDAL, whose SRTM driver needs its file name), and a
// colour picture (PNG, JPEG, P6). Small results go on through the resampling
// to the map, which every load ends with. The first byte chooses the reader's
// name and which one of the three resamplings the input goes through: each
// makes a million map cells, and all three for every input held the target to
// 4 inputs a second.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "interp/color_picture.h"
#include "interp/ground_colors.h"
#include "interp/height_fit.h"
#include "interp/height_grid.h"

namespace {

constexpr const char* kNames[] = {"h.png", "h.raw", "h.r16", "h.tif", "h.asc", "N45E006.hgt", "h.bin", "h.pgm"};
constexpr int64_t kResampledCells = 64 * 64;   // larger grids are read but not resampled (speed)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::span<const uint8_t> file(data + 1, size - 1);
    qn::HeightGrid grid;
    std::string problem;
    constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
    const char* name = kNames[data[0] % kNameCount];
    const int resampling = data[0] / kNameCount % 3;
    if (qn::ReadHeightGrid(file, name, grid, problem) && int64_t{grid.Width} * grid.Height <= kResampledCells) {
        if (resampling == 0) (void)qn::FitHeights(grid, qn::HeightMapping{});
        if (resampling == 1) (void)qn::FitHeights(grid, qn::HeightMapping{false, 1e30, -1e30});   // everything clamped
    }
    qn::ColorPicture picture;
    if (qn::ReadColorPicture(file, picture, problem) && int64_t{picture.Width} * picture.Height <= kResampledCells &&
        resampling == 2)
        (void)qn::ColorsForMap(picture);
    return 0;
}
