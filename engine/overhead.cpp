// The ground seen from straight above: every cell shaded as a frame shades the
// ground at that cell (its colour from the colour table or its own, the lights
// of its slope and detail), with no fog and no cloud between.
#include <cstdint>

#include "engine/engine.h"
#include "engine/frame.h"
#include "engine/projection.h"
#include "engine/render.h"
#include "engine/span.h"

namespace qn {

void groundfromabove(uint32_t* colors) {
    const FrameContext f = WorldFrameContext();
    const MapCell* cells = f.Cells;
    const uint32_t texShift = state().TexShift;
    for (int32_t y = 0; y < kMapSize; ++y) {
        for (int32_t x = 0; x < kMapSize; ++x) {
            const int32_t i = y * kMapSize + x;
            const MapCell& c = cells[i];
            SpanAttributes a{};
            a.TexU = static_cast<int32_t>(static_cast<uint32_t>(x * kOneCell) << texShift);
            a.TexV = static_cast<int32_t>(static_cast<uint32_t>(y * kOneCell) << texShift);
            a.SlopeX = SlopeAlongX(cells, i) * kFracUnit;
            a.SlopeY = SlopeAlongY(cells, i) * kFracUnit;
            a.Bump = c.Bumpness * kFracUnit;
            a.Color = c.ColorValue * kFracUnit;
            if (f.GroundColors != nullptr) {
                const uint32_t own = f.GroundColors[i];
                a.Red = static_cast<int32_t>(own >> 16 & 255) * kFracUnit;
                a.Green = static_cast<int32_t>(own >> 8 & 255) * kFracUnit;
                a.Blue = static_cast<int32_t>(own & 255) * kFracUnit;
            }
            colors[i] = ShadeGround(f, a);
        }
    }
}

} // namespace qn
