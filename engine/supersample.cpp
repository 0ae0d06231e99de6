// The large picture of supersampled frames, swapped in for one renderframe,
// and the box reduction back to the port.
#include "engine/supersample.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/world.h"

namespace qn {

namespace {

// The large picture's pixels, its per-row light and sky buffers and its size; SwapPictures trades
// each of them with the port's own.
struct LargePicture {
    std::vector<uint32_t> pixels;
    std::vector<int32_t> light;
    std::vector<RGBf> sky;
    int32_t width = 0, height = 0;
};

// Kept between frames and reallocated only when the wanted size changes, so undrawn columns keep
// the last frame's pixels.
LargePicture large;

// The picture and the per-row buffers of the port and the large picture trade places.
void SwapPictures(WorldState& w) {
    std::swap(w.ImagePixels, large.pixels);
    std::swap(w.Port.LightBuffer, large.light);
    std::swap(w.Port.SkyTable, large.sky);
    std::swap(w.Port.Width, large.width);
    std::swap(w.Port.Height, large.height);
    // Rebuilt after every swap so that its size and data pointer describe the picture now in
    // place.
    w.ImageBuffer = ArrayView{4 * w.Port.Height, 4, w.Port.Width, w.Port.Height, w.ImagePixels.data(), kElementUInt32};
}

// Sum divided by count, rounded to nearest, halves to even.
uint32_t RoundedMean(uint32_t sum, uint32_t count) {
    uint32_t q = sum / count;
    // Twice the remainder against count decides the rounding. With count 4: sum 10 gives q 2 and
    // twice 4, a tie on an even q, so 2; sum 14 gives q 3, an odd tie, so 4.
    const uint32_t twice = 2 * (sum - q * count);
    if (twice > count || (twice == count && (q & 1) != 0)) ++q;
    return q;
}

} // namespace

bool supersamplefits(int32_t width, int32_t height, int32_t factor) {
    // Computed in 64 bits so that the product cannot overflow before the comparison.
    const int64_t bytes = int64_t{4} * width * factor * height * factor;
    return width >= 1 && height >= 1 && factor >= 1 && bytes <= INT32_MAX;
}

void reducebox(const uint32_t* source, int32_t width, int32_t height, int32_t factor, uint32_t* target) {
    const int64_t largeHeight = int64_t{height} * factor;
    const uint32_t count = static_cast<uint32_t>(factor * factor);
    for (int64_t x = 0; x < width; ++x)
        for (int64_t y = 0; y < height; ++y) {
            uint32_t red = 0, green = 0, blue = 0;
            for (int64_t i = 0; i < factor; ++i) {
                // Pixels are stored column by column, so the factor samples of one large column
                // lie next to each other, starting at row y·factor.
                const uint32_t* column = source + (x * factor + i) * largeHeight + y * factor;
                for (int64_t j = 0; j < factor; ++j) {
                    red += column[j] >> 16 & 255;
                    green += column[j] >> 8 & 255;
                    blue += column[j] & 255;
                }
            }
            target[x * height + y] = RoundedMean(red, count) << 16 | RoundedMean(green, count) << 8 | RoundedMean(blue, count);
        }
}

void clearsupersample() { large = LargePicture{}; }

void rendersupersampled(int32_t factor) {
    WorldState& w = World();
    const int32_t width = w.ImageBuffer.Width, height = w.ImageBuffer.Height;
    // Any case the large picture cannot serve draws the frame at the port's size instead.
    if (factor <= 1 || w.ImageBuffer.Data == nullptr || width < 1 || height < 1 ||
        !supersamplefits(width, height, factor)) {
        renderframe();
        return;
    }
    const int32_t largeWidth = width * factor, largeHeight = height * factor;
    if (large.width != largeWidth || large.height != largeHeight) {
        // A fresh picture starts black.
        large = LargePicture{};
        large.pixels.assign(static_cast<std::size_t>(largeWidth) * static_cast<std::size_t>(largeHeight), 0u);
        large.light.assign(static_cast<std::size_t>(largeHeight) + 1, 0);
        large.sky.assign(static_cast<std::size_t>(largeHeight), RGBf{0.0f, 0.0f, 0.0f});
        large.width = largeWidth;
        large.height = largeHeight;
    }
    const int32_t horizon = w.HorizonOffset;
    const ColumnCallback callback = w.ColumnDone;   // its columns would be the large picture's
    w.ColumnDone = nullptr;
    w.HorizonOffset = std::clamp(horizon * factor, -kMaxHorizonOffset, kMaxHorizonOffset);
    SwapPictures(w);
    renderframe();
    // Swapping back before reducebox leaves the large render in large.pixels and the port's
    // picture in w.ImagePixels.
    SwapPictures(w);
    w.HorizonOffset = horizon;
    w.ColumnDone = callback;
    reducebox(large.pixels.data(), width, height, factor, w.ImagePixels.data());
}

} // namespace qn
