// Heightfield import: raw samples of a strided source written into cell heights.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "engine/world.h"

namespace qn {

namespace {

// Sample readers, little-endian and without alignment.
struct ReadUInt8 {
    static int32_t Get(const uint8_t* p) { return p[0]; }
};
struct ReadInt8 {
    static int32_t Get(const uint8_t* p) { return static_cast<int8_t>(p[0]); }
};
struct ReadUInt16 {
    static int32_t Get(const uint8_t* p) { return p[0] | (p[1] << 8); }
};
struct ReadInt16 {
    static int32_t Get(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }
};

// Address arithmetic in 64 bits: i * XStep may leave the 32-bit range on a large source.
const uint8_t* SampleAt(const ArrayView& v, int64_t i, int64_t j) {
    return static_cast<const uint8_t*>(v.Data) + i * v.XStep + j * v.YStep;
}

// One sample to a stored height: (s + bias) * float32(scale * 64) as a float32,
// rounded half to even, low 16 bits kept. Beyond the int32 range the low bits
// are taken exactly with fmod; a value that is no number stores 0.
int16_t ToHeight(int32_t sample, float bias, float scale64) {
    const float v = static_cast<float>((static_cast<double>(sample) + bias) * static_cast<double>(scale64));
    const double h = std::nearbyint(static_cast<double>(v));
    if (h > -2147483648.0 && h < 2147483648.0) {
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(h))));
    }
    if (!std::isfinite(h)) return 0;
    const double low = std::fmod(h, 65536.0);  // exact; same sign as h
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(low)));
}

template <typename Reader>
void ImportRows(const ImportTarget& t, const ArrayView& source, float bias, float scale64) {
    MapCell* map = WorldTables().HeightMap;
    // With a step of 0 every sample of a row (or every row) lands on the same cell and the
    // last one written stays, so only that last one needs converting.
    const int32_t firstI = t.DX == 0 ? t.NX - 1 : 0;
    const int32_t firstJ = t.DY == 0 ? t.NY - 1 : 0;
    for (int32_t j = firstJ; j < t.NY; ++j) {
        const int32_t y = t.Y0 + j * t.DY;
        MapCell* row = map + static_cast<int64_t>(y) * kMapSize;
        for (int32_t i = firstI; i < t.NX; ++i) {
            row[t.X0 + i * t.DX].Height = ToHeight(Reader::Get(SampleAt(source, i, j)), bias, scale64);
        }
    }
}

// Whether a sample's height leaves -32768..32767 before its low 16 bits are kept.
bool Wraps(int32_t sample, float bias, float scale64) {
    const float v = static_cast<float>((static_cast<double>(sample) + bias) * static_cast<double>(scale64));
    const double h = std::nearbyint(static_cast<double>(v));
    return !(h >= -32768.0 && h <= 32767.0);
}

template <typename Reader>
int64_t CountWrapped(const ArrayView& source, float bias, float scale64) {
    int64_t count = 0;
    for (int64_t j = 0; j < source.Height; ++j)
        for (int64_t i = 0; i < source.Width; ++i) count += Wraps(Reader::Get(SampleAt(source, i, j)), bias, scale64);
    return count;
}

// The exact integer sum of every sample, read one by one: nx * ny reads.
template <typename Reader>
__int128 DirectSum(const ArrayView& source) {
    const int64_t nx = source.Width;
    const int64_t ny = source.Height;
    // A zero stride repeats one sample (or one row), so it is counted by
    // multiplication instead of being read again and again.
    const int64_t readI = source.XStep == 0 ? 1 : nx;
    const int64_t readJ = source.YStep == 0 ? 1 : ny;
    __int128 total = 0;
    for (int64_t j = 0; j < readJ; ++j) {
        int64_t rowSum = 0;
        for (int64_t i = 0; i < readI; ++i) rowSum += Reader::Get(SampleAt(source, i, j));
        total += static_cast<__int128>(rowSum) * (nx / readI);
    }
    return total * (ny / readJ);
}

// The same sum through prefix sums: every row is an arithmetic progression of
// byte positions with step XStep, so over the window of positions the rows
// touch, a running sum along each residue class modulo |XStep| gives a row's
// sum as the difference of two entries. Time in the window's length plus ny.
template <typename Reader>
__int128 PrefixSum(const ArrayView& source, int64_t firstOffset, int64_t windowLength) {
    const int64_t nx = source.Width;
    const int64_t ny = source.Height;
    const int64_t step = source.XStep < 0 ? -int64_t{source.XStep} : source.XStep;
    const uint8_t* base = static_cast<const uint8_t*>(source.Data) + firstOffset;
    // prefix[p] = sample at p + prefix[p - step]: the sum along p's residue class up to p.
    std::vector<int64_t> prefix(static_cast<size_t>(windowLength));
    for (int64_t p = 0; p < windowLength; ++p) {
        prefix[static_cast<size_t>(p)] = Reader::Get(base + p) + (p >= step ? prefix[static_cast<size_t>(p - step)] : 0);
    }
    const int64_t rowSpan = (nx - 1) * step;
    const int64_t rowLow = source.XStep < 0 ? -rowSpan : 0;  // the row's lowest position, from its sample 0
    __int128 total = 0;
    for (int64_t j = 0; j < ny; ++j) {
        const int64_t low = j * source.YStep + rowLow - firstOffset;
        const int64_t high = low + rowSpan;
        total += prefix[static_cast<size_t>(high)] - (low >= step ? prefix[static_cast<size_t>(low - step)] : 0);
    }
    return total;
}

template <typename Reader>
double MeanOf(const ArrayView& source) {
    const int64_t nx = source.Width;
    const int64_t ny = source.Height;
    // The window of sample starts, relative to sample (0, 0).
    const int64_t spanX = (nx - 1) * source.XStep;
    const int64_t spanY = (ny - 1) * source.YStep;
    const int64_t first = std::min<int64_t>(spanX, 0) + std::min<int64_t>(spanY, 0);
    const int64_t window = std::abs(spanX) + std::abs(spanY) + 1;
    const bool rowsRepeat = source.XStep == 0 || source.YStep == 0;
    __int128 total;
    if (rowsRepeat || static_cast<__int128>(nx) * ny <= static_cast<__int128>(window) + ny) {
        total = DirectSum<Reader>(source);
    } else {
        total = PrefixSum<Reader>(source, first, window);
    }
    return static_cast<double>(total) / static_cast<double>(nx * ny);
}

} // namespace

// The target's corner cells, in 64 bits: its steps are straight lines.
bool targetinsidemap(const ImportTarget& t) {
    const int64_t xLast = int64_t{t.X0} + int64_t{t.NX - 1} * t.DX;
    const int64_t yLast = int64_t{t.Y0} + int64_t{t.NY - 1} * t.DY;
    auto inside = [](int64_t v) { return v >= 0 && v < kMapSize; };
    return inside(t.X0) && inside(xLast) && inside(t.Y0) && inside(yLast);
}

void importheightfield(const ImportTarget& target, const ArrayView& source, float bias, float scale) {
    if (target.NX < 1 || target.NY < 1) return;
    if (!targetinsidemap(target)) {
        std::cout << "qn.importheightfield: target outside the height map, nothing imported\n";
        return;
    }
    WorldState& w = World();
    w.Marks.LandscapePresent = true;
    w.Marks.ShadowsDone = false;
    w.Marks.BumpnessDone = false;

    const float scale64 = static_cast<float>(static_cast<double>(scale) * kHeightSteps);   // height units to steps
    switch (source.ElementKind) {
    case kElementUInt8: ImportRows<ReadUInt8>(target, source, bias, scale64); break;
    case kElementInt8: ImportRows<ReadInt8>(target, source, bias, scale64); break;
    case kElementUInt16: ImportRows<ReadUInt16>(target, source, bias, scale64); break;
    case kElementInt16: ImportRows<ReadInt16>(target, source, bias, scale64); break;
    default: break;
    }
    normalizecolorfield();
}

int64_t wrappedsamples(const ArrayView& source, float bias, float scale) {
    if (source.Width < 1 || source.Height < 1) return 0;
    const float scale64 = static_cast<float>(static_cast<double>(scale) * kHeightSteps);   // height units to steps
    switch (source.ElementKind) {
    case kElementUInt8: return CountWrapped<ReadUInt8>(source, bias, scale64);
    case kElementInt8: return CountWrapped<ReadInt8>(source, bias, scale64);
    case kElementUInt16: return CountWrapped<ReadUInt16>(source, bias, scale64);
    case kElementInt16: return CountWrapped<ReadInt16>(source, bias, scale64);
    default: return 0;
    }
}

double samplemean(const ArrayView& source) {
    if (source.Width < 1 || source.Height < 1) return 0.0;
    switch (source.ElementKind) {
    case kElementUInt8: return MeanOf<ReadUInt8>(source);
    case kElementInt8: return MeanOf<ReadInt8>(source);
    case kElementUInt16: return MeanOf<ReadUInt16>(source);
    case kElementInt16: return MeanOf<ReadInt16>(source);
    default: return 0.0;
    }
}

} // namespace qn
