// "terra.raw": a 257 x 257 byte sample of the height map, every fourth cell.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "base/byte_sink.h"

namespace qn {

constexpr int32_t kTerraRawSide = 257;

// Height / 64 rounded toward zero, plus 127, clamped to 0..255.
uint8_t TerraRawByte(int16_t height);

// Row j (0..256) holds cells (x0 + 4i, y0 + 4j) for i = 0..256, the map wrapping.
void EncodeTerraRaw(const MapCell* map, int32_t x0, int32_t y0, const ByteSink& sink);

// Creates "terra.raw" in the current directory (no file-name templates), replacing it.
void writeterraraw(int32_t x0, int32_t y0);

} // namespace qn
