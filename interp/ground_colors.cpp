// A colour picture to one colour per cell: each channel through the triangle filter.
#include "interp/ground_colors.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/engine.h"
#include "interp/height_fit.h"

namespace qn {

// A picture already the map's size is copied as it is. Any other size is split into its three
// 8-bit channels, and each channel is filtered along the rows and then down the columns. The
// result is rounded and ORed back in at the channel's shift. The output starts at zero, so the OR
// builds each cell and its top byte stays 0.
std::vector<uint32_t> ColorsForMap(const ColorPicture& picture) {
    std::vector<uint32_t> colors(static_cast<size_t>(kMapCells), 0);
    if (picture.Width == kMapSize && picture.Height == kMapSize) {
        std::copy(picture.Pixels.begin(), picture.Pixels.end(), colors.begin());
        return colors;
    }
    const size_t pixels = picture.Pixels.size();
    std::vector<double> channel(pixels);
    // One row per picture row, each widened to kMapSize samples. The column pass then walks this
    // buffer with a stride of kMapSize.
    std::vector<double> across(static_cast<size_t>(picture.Height) * kMapSize);
    std::vector<double> map(static_cast<size_t>(kMapCells));
    for (int shift : {16, 8, 0}) {
        for (size_t i = 0; i < pixels; ++i) channel[i] = (picture.Pixels[i] >> shift) & 255;
        for (int32_t y = 0; y < picture.Height; ++y)
            ResampleLine(channel.data() + int64_t{y} * picture.Width, picture.Width, 1,
                         across.data() + int64_t{y} * kMapSize, kMapSize, 1);
        for (int32_t x = 0; x < kMapSize; ++x)
            ResampleLine(across.data() + x, picture.Height, kMapSize, map.data() + x, kMapSize, kMapSize);
        for (int32_t i = 0; i < kMapCells; ++i) {
            // nearbyint under the default rounding mode sends halves to the even neighbour: 127.5
            // becomes 128 and 126.5 becomes 126.
            const auto v = static_cast<uint32_t>(std::clamp(std::nearbyint(map[static_cast<size_t>(i)]), 0.0, 255.0));
            colors[static_cast<size_t>(i)] |= v << shift;
        }
    }
    return colors;
}

std::string DescribeGroundColorLoad(const GroundColorLoad& load, bool lit) {
    std::string text = load.Kind + ", " + std::to_string(load.Width) + " x " + std::to_string(load.Height);
    // The resampling note appears exactly when ColorsForMap took its filter path, that is, when
    // either side differs from kMapSize.
    if (load.Width != kMapSize || load.Height != kMapSize) text += "; triangle filter to 1024 x 1024";
    return text + (lit ? "; lit" : "; unlit");
}

// The fields of load are written only after reading and resampling have both succeeded. A
// bad_alloc from the resampling buffers is turned into the problem text instead of escaping to the
// command.
bool LoadGroundColorBytes(std::span<const uint8_t> bytes, GroundColorLoad& load, std::string& problem) {
    ColorPicture picture;
    if (!ReadColorPicture(bytes, picture, problem)) return false;
    try {
        load.Colors = ColorsForMap(picture);
    } catch (const std::bad_alloc&) {
        problem = "not enough memory to load it";
        return false;
    }
    load.Kind = picture.Kind;
    load.Width = picture.Width;
    load.Height = picture.Height;
    return true;
}

} // namespace qn
