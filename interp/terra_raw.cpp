// terra.raw: every fourth cell's height as a byte around 127, saturated, 257 x 257 of them.
#include "interp/terra_raw.h"

#include "engine/fixed.h"
#include "interp/file_io.h"

namespace qn {

uint8_t TerraRawByte(int16_t height) {
    // Division truncates toward zero: height -100 gives -1, so byte 126; height 10000 gives 156 +
    // 127 = 283, which clamps to 255.
    const int32_t v = height / 64 + 127;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

void EncodeTerraRaw(const MapCell* map, int32_t x0, int32_t y0, const ByteSink& sink) {
    uint8_t row[kTerraRawSide];
    for (int32_t j = 0; j < kTerraRawSide; ++j) {
        // Samples are four cells apart, so 257 of them span 1024 cells along y.
        const int32_t y = WrapAdd(y0, 4 * j);
        for (int32_t i = 0; i < kTerraRawSide; ++i) {
            row[i] = TerraRawByte(map[CellIndexInt(WrapAdd(x0, 4 * i), y)].Height);
        }
        // Each 257-byte row goes to the sink as soon as it is filled, so the 66049 bytes are never
        // held together.
        sink(row, sizeof row);
    }
}

void writeterraraw(int32_t x0, int32_t y0) {
    OutputFile file("terra.raw", OutputFile::kCreate);
    EncodeTerraRaw(heightmap(), x0, y0, file.Sink());
    file.Close();
}

} // namespace qn
