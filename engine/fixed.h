// Fixed point of the engine, in the units the renderer works in:
// - a map position or ray length carries kOneCell (4096) per cell, so its
//   low kFracBits bits are the fraction of a cell and the bits above them the cell;
// - a height carries kFracUnit per height step (a MapCell holds kHeightSteps
//   steps per height unit), the camera's height kFracUnit per height unit;
// - a screen row inside the renderer carries kRowUnit (256) per pixel.
// The aliases name which of these a value is. They are plain int32_t: the
// arithmetic (wrapping steps, truncating divisions, masks) stays exactly as written.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace qn {

using fixed12_t = int32_t;                   // 12 fractional bits
constexpr int32_t kFracBits = 12;
constexpr int32_t kFracUnit = 1 << kFracBits;  // 1.0
constexpr int32_t kFracMask = kFracUnit - 1;   // the fraction's bits

using CellFixed = fixed12_t;                 // map position or ray length: kOneCell per cell
using StepFixed = fixed12_t;                 // height: kFracUnit per MapCell height step
using HeightFixed = fixed12_t;               // camera height: kFracUnit per height unit
using CellFraction = int32_t;                // 0..kFracMask: the way from one cell to the next
using RowFixed = int32_t;                    // screen row: kRowUnit per pixel, row 0 at the bottom

constexpr CellFixed kOneCell = kFracUnit;
constexpr int32_t kHeightSteps = 64;         // MapCell height steps per height unit
constexpr StepFixed kHeightUnitSteps = kHeightSteps * kFracUnit;   // one height unit as a StepFixed
constexpr int32_t kRowBits = 8;
constexpr RowFixed kRowUnit = 1 << kRowBits;
constexpr int32_t kTexelBits = 16;           // texture coordinates: 1 << kTexelBits per texel
constexpr int32_t kMapBits = 10;             // the map is 1 << kMapBits cells along each axis
constexpr int32_t kMapMask = (1 << kMapBits) - 1;   // a cell coordinate on the torus

// The grid line at or below a position, and the fraction of a cell past it.
constexpr CellFixed CellStart(CellFixed v) { return v & ~kFracMask; }
constexpr CellFraction FractionOf(CellFixed v) { return v & kFracMask; }

// Index of the map cell under a fixed-point position; negative positions wrap like positive ones.
inline int32_t CellIndex(CellFixed x, CellFixed y) {
    return (((y >> kFracBits) & kMapMask) << kMapBits) + ((x >> kFracBits) & kMapMask);
}

// Index of integer cell (x, y) on the torus.
inline int32_t CellIndexInt(int32_t x, int32_t y) {
    return ((y & kMapMask) << kMapBits) + (x & kMapMask);
}

// Round to nearest, halves to even, saturating at the int32 range (NaN gives 0).
inline int32_t RoundToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::nearbyint(v));
}

// Truncate toward zero, saturating at the int32 range (NaN gives 0).
inline int32_t TruncToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Value rounded once to a 32-bit float, as the arithmetic's float32(...) steps require.
inline double F32(double v) { return static_cast<double>(static_cast<float>(v)); }

// 32-bit wrapping arithmetic on signed values, without signed-overflow UB.
inline int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t WrapSub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t WrapMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }

} // namespace qn
