// "terra.raw" sampling: the byte rule and the wrapped 257 x 257 grid.
#include <gtest/gtest.h>

#include <vector>

#include "interp/terra_raw.h"

namespace qn {
namespace {

TEST(TerraRawTest, ByteRule) {
    struct Case {
        int16_t height;
        uint8_t byte;
    };
    // The cases fit a byte of 127 + height / 64, with the division truncating toward zero and the
    // result clamped to 0..255: 640 gives 137, -6400 gives 27, -64 gives 126 but -63 still gives
    // 127, and 16384 clamps to 255.
    const Case cases[] = {
        {0, 127},  {640, 137},   {-6400, 27},  {-64, 126},   {-63, 127}, {-1, 127},
        {63, 127}, {64, 128},    {16384, 255}, {8128, 254},  {8192, 255}, {-8128, 0},
        {-8192, 0}, {-32768, 0}, {32767, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(TerraRawByte(c.height), c.byte);
    }
}

TEST(TerraRawTest, EveryFourthCellAndTheWrap) {
    std::vector<MapCell> map(kMapCells, MapCell{});
    for (int32_t y = 0; y < kMapSize; ++y)
        for (int32_t x = 0; x < kMapSize; ++x) map[y * kMapSize + x].Height = static_cast<int16_t>(((x + 3 * y) % 200 - 100) * 64);
    std::vector<uint8_t> out;
    EncodeTerraRaw(map.data(), 0, 0, AppendTo(out));
    ASSERT_EQ(out.size(), 66049u);
    for (int32_t j = 0; j < kTerraRawSide; ++j) {
        for (int32_t i = 0; i < kTerraRawSide; ++i) {
            // Output sample (i, j) is map cell (4i, 4j), wrapped; since 256 × 4 is the map side,
            // column 256 and row 256 repeat column 0 and row 0.
            const int32_t x = (4 * i) % kMapSize, y = (4 * j) % kMapSize;
            ASSERT_EQ(out[j * 257 + i], TerraRawByte(map[y * kMapSize + x].Height)) << i << "," << j;
        }
        EXPECT_EQ(out[j * 257 + 256], out[j * 257]);
    }
    for (int32_t i = 0; i < kTerraRawSide; ++i) EXPECT_EQ(out[256 * 257 + i], out[i]);

    // Another origin wraps the same way, negative coordinates included.
    std::vector<uint8_t> shifted;
    EncodeTerraRaw(map.data(), -4, 8, AppendTo(shifted));
    // From origin (-4, 8) the first sample wraps to column 1020 of row 8, and the second lands on
    // column 0 of row 8, which is sample (0, 2) of the first grid.
    EXPECT_EQ(shifted[0], TerraRawByte(map[8 * kMapSize + 1020].Height));
    EXPECT_EQ(shifted[1], out[2 * 257 + 0]);
}

} // namespace
} // namespace qn
