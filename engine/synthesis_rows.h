// What the synthesis's plain stages (synthesis.cpp) and their AVX2 forms
// (synthesis_avx2.cpp) share: the generator held in a register, the mean a
// fractal point starts from, the bumpness and detail-slope rules, and the
// padded height row.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace qn::synthesis {

// The engine's generator (randomint) held in a register for the fractal's
// loops. Four draws in a row are each one multiply-add away from the current
// state, so they need not wait on one another.
struct Lcg {
    static constexpr uint32_t kMul1 = 134775813u, kAdd1 = 1u;
    static constexpr uint32_t kMul2 = kMul1 * kMul1, kAdd2 = kAdd1 * kMul1 + 1u;
    static constexpr uint32_t kMul3 = kMul2 * kMul1, kAdd3 = kAdd2 * kMul1 + 1u;
    static constexpr uint32_t kMul4 = kMul3 * kMul1, kAdd4 = kAdd3 * kMul1 + 1u;

    uint32_t State;

    static int32_t Scaled(uint32_t state, uint32_t n) {
        return static_cast<int32_t>((static_cast<uint64_t>(state) * n) >> 32);
    }

    // The state n draws after `state`. Each draw is x -> m x + c; n of them
    // compose to x -> m^n x + c (m^(n-1) + ... + 1), built here from the
    // compositions of 1, 2, 4, ... draws by squaring.
    static uint32_t Jump(uint32_t state, uint64_t n) {
        uint32_t mul = 1, add = 0;                  // the draws taken so far
        uint32_t stepMul = kMul1, stepAdd = kAdd1;  // 2^k draws
        for (; n != 0; n >>= 1) {
            if (n & 1) {
                mul *= stepMul;
                add = add * stepMul + stepAdd;
            }
            stepAdd = stepAdd * stepMul + stepAdd;
            stepMul *= stepMul;
        }
        return mul * state + add;
    }
};

// Mean of the four neighbours at distance h of point x of a row (the diagonal
// ones or the axis ones), less a.
template <bool Diagonal>
inline int32_t Mean(const int16_t* up, const int16_t* row, const int16_t* down, int32_t x, int32_t h, int32_t a) {
    const int32_t left = (x - h) & (kMapSize - 1);
    const int32_t right = (x + h) & (kMapSize - 1);
    const int32_t sum = Diagonal ? up[left] + up[right] + down[left] + down[right] : up[x] + row[left] + row[right] + down[x];
    return sum / 4 - a;
}

// Half for the cell, a twelfth for each axis neighbour, a twenty-fourth for each diagonal one.
inline uint8_t Bump(int32_t cell, int32_t axis, int32_t diagonal) {
    const int32_t b = (cell + axis / 6) / 2 + diagonal / 24;
    return static_cast<uint8_t>(b < 255 ? b : 255);
}

inline int8_t SlopeOf(int32_t ahead, int32_t behind) { return static_cast<int8_t>(((ahead - behind) * 32) / 128); }

// The slopes of texel x of a row, from the texels of the rows south of, at and north of it.
inline DetailSlope SlopesAt(const DetailTexel* south, const DetailTexel* row, const DetailTexel* north, int32_t x) {
    constexpr int32_t kLast = kMapSize - 1;
    const DetailTexel& east = row[(x + 1) & kLast];
    const DetailTexel& west = row[(x - 1) & kLast];
    return DetailSlope{SlopeOf(east.Base, west.Base), SlopeOf(north[x].Base, south[x].Base),
                       SlopeOf(east.Amplitude, west.Amplitude), SlopeOf(north[x].Amplitude, south[x].Amplitude)};
}

// The heights of a map row as int32, with the row's wrapped ends on either side:
// element x + 1 is cell x's.
using PaddedRow = int32_t[kMapSize + 8];  // a vector's width of room at the end

} // namespace qn::synthesis
