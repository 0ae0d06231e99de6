// Fog volumes and sky: the cloud slabs over the cells a ray passes, counted as
// density changes per screen row, and the sky gradient above a column.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/frame.h"
#include "engine/projection.h"

namespace qn {

// Sky factors of every port row: brightest at the horizon, horizonOffset rows
// below the middle row (Height / 2), the same above and below it.
void FillSkyTable(RGBf* sky, int32_t height, int32_t horizonOffset = 0);
void SetCloudOffset(WorldState& w);                      // CloudOffset from FogTime and the drift
void ResetColumnFog(const FrameContext& f, ColumnFog& fog); // LightBuffer, density and count cleared

// Adds the cloud slabs over the sample to the column's fog, at most once per cell of distance.
void countclouds(const FrameContext& f, ColumnFog& fog, const RaySample& s, RowFixed columnRow);

// Bottom and top heights of the two cloud slabs over a sample (c0, c1 and c2,
// c3, in height steps): each layer read where it has drifted to, none below
// the shadow surface, each top thinned to the frame's cloud density.
inline void CloudSlabHeights(const FrameContext& f, CellFixed x, CellFixed y, int32_t cellA, int32_t cellB, CellFraction frac,
                             int32_t c[4]) {
    const MapCell& a = f.Cells[cellA];
    const MapCell& b = f.Cells[cellB];
    const int32_t ground = Interpolate(a.ShadowHeight, b.ShadowHeight, frac) / kFracUnit;
    // Each layer drifts its own way: the offset turned by a quarter turn per layer.
    const int32_t ox = f.CloudOffset[0];
    const int32_t oy = f.CloudOffset[1];
    c[0] = std::max(f.Cells[CellIndex(WrapAdd(x, ox), WrapAdd(y, oy))].CloudLayer[0] - 10, ground);
    c[1] = std::max(f.Cells[CellIndex(WrapSub(x, oy), WrapAdd(y, ox))].CloudLayer[1] + 1280, ground);
    c[2] = std::max(f.Cells[CellIndex(WrapAdd(x, oy), WrapSub(y, ox))].CloudLayer[2] + 640, ground);
    c[3] = std::max(f.Cells[CellIndex(WrapSub(x, oy), WrapSub(y, ox))].CloudLayer[3] + 2560, ground);
    if (f.CloudDensity != kCloudDensityOne) {
        c[1] = ThinnedSlabTop(c[0], c[1], f.CloudDensity);
        c[3] = ThinnedSlabTop(c[2], c[3], f.CloudDensity);
    }
}

// Density change k from the pixel row of `row` up: at once when the column top
// is above that row, dropped at or above the port height, otherwise queued in the LightBuffer.
void adddensity(const FrameContext& f, ColumnFog& fog, RowFixed row, int32_t k, RowFixed columnRow);

// Sky and fog from the pixel row of `row` to the top of column x.
void fillsky(const FrameContext& f, ColumnFog& fog, int32_t x, RowFixed row);

} // namespace qn
