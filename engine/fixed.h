// Fixed-point helpers of the engine: positions carry 4096 per cell, heights
// 4096 per height unit, screen rows 256 per pixel.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace qn {

using fixed12_t = int32_t;                   // 12 fractional bits
constexpr int32_t kFracBits = 12;
constexpr int32_t kFracUnit = 1 << kFracBits;

// Index of the map cell under a fixed-point position; negative positions wrap like positive ones.
inline int32_t CellIndex(fixed12_t x, fixed12_t y) {
    return (((y >> kFracBits) & 1023) << 10) + ((x >> kFracBits) & 1023);
}

// Index of integer cell (x, y) on the torus.
inline int32_t CellIndexInt(int32_t x, int32_t y) {
    return ((y & 1023) << 10) + (x & 1023);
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
