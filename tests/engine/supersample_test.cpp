// Supersampling: the box reduction against a computation of its own, and a
// supersampled frame against the large frame drawn plainly and reduced.
#include "engine/supersample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/engine.h"

namespace qn {
namespace {

// Each channel's mean in double precision, rounded by the FPU's default mode
// (to nearest, halves to even), sample by sample over the large picture.
std::vector<uint32_t> ReduceApart(const std::vector<uint32_t>& source, int32_t width, int32_t height, int32_t factor) {
    std::vector<uint32_t> target(static_cast<std::size_t>(width) * height);
    const int32_t largeHeight = height * factor;
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) {
            uint32_t pixel = 0;
            for (int shift : {16, 8, 0}) {
                double sum = 0;
                for (int32_t i = 0; i < factor; ++i)
                    for (int32_t j = 0; j < factor; ++j)
                        sum += source[static_cast<std::size_t>((x * factor + i) * largeHeight + y * factor + j)] >> shift & 255;
                pixel |= static_cast<uint32_t>(std::nearbyint(sum / (factor * factor))) << shift;
            }
            target[static_cast<std::size_t>(x) * height + y] = pixel;
        }
    return target;
}

TEST(SupersampleTest, BoxReductionMatchesAnIndependentMean) {
    std::mt19937 random(7);
    for (int32_t factor = 2; factor <= kMaxSupersample; ++factor) {
        SCOPED_TRACE(factor);
        const int32_t width = 13, height = 7;
        std::vector<uint32_t> source(static_cast<std::size_t>(width * factor) * height * factor);
        for (uint32_t& p : source) p = random() & 0xFFFFFF;
        // Halves both ways: blocks of 0,0,1,1 (mean 0.5 to 0) and 1,1,2,2 (1.5 to 2) in the first pixels.
        if (factor == 2) {
            const int32_t h = height * 2;
            source[0] = source[1] = 0;
            source[h] = source[h + 1] = 1;
            source[2] = source[3] = 0x010101;
            source[h + 2] = source[h + 3] = 0x020202;
        }
        std::vector<uint32_t> target(static_cast<std::size_t>(width) * height);
        reducebox(source.data(), width, height, factor, target.data());
        EXPECT_EQ(target, ReduceApart(source, width, height, factor));
        if (factor == 2) {
            EXPECT_EQ(target[0], 0u);
            EXPECT_EQ(target[1], 0x020202u);
        }
    }
}

TEST(SupersampleTest, ImageLimitCountsTheLargePicture) {
    EXPECT_TRUE(supersamplefits(1280, 720, 4));
    EXPECT_TRUE(supersamplefits(23170, 23170, 1));
    EXPECT_FALSE(supersamplefits(23170, 23170, 2));
    EXPECT_FALSE(supersamplefits(8192, 8192, 3));     // 4 * 24576^2 > 2^31 - 1
    EXPECT_TRUE(supersamplefits(8192, 4096, 2));      // 4 * 16384 * 8192 = 2^29
}

} // namespace
} // namespace qn
