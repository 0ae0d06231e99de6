// Heightfield import: raw samples of a strided source written into cell heights.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/trace.h"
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

// The exact sum of value(p) over the first byte p of every sample (i, j) of the
// source, in time proportional to the bytes the samples span plus ny (the mean
// and the wrap count of an import whose strides overlap, where nx * ny may be
// far larger than the file).
template <typename Value>
__int128 SumOverSamples(const ArrayView& source, Value value) {
    const int64_t nx = source.Width;
    const int64_t ny = source.Height;
    const uint8_t* origin = static_cast<const uint8_t*>(source.Data);
    if (source.XStep == 0 || source.YStep == 0) {
        // A zero stride repeats one sample (or one row): counted by
        // multiplication instead of being read again and again.
        const int64_t readI = source.XStep == 0 ? 1 : nx;
        const int64_t readJ = source.YStep == 0 ? 1 : ny;
        __int128 total = 0;
        for (int64_t j = 0; j < readJ; ++j) {
            __int128 rowSum = 0;
            for (int64_t i = 0; i < readI; ++i) rowSum += value(origin + i * source.XStep + j * source.YStep);
            total += rowSum * (nx / readI);
        }
        return total * (ny / readJ);
    }
    // The window of sample starts, relative to sample (0, 0).
    const int64_t step = std::abs(int64_t{source.XStep});
    const int64_t rowStep = std::abs(int64_t{source.YStep});
    const int64_t rowSpan = (nx - 1) * step;
    const int64_t first = std::min<int64_t>((nx - 1) * source.XStep, 0) + std::min<int64_t>((ny - 1) * source.YStep, 0);
    const int64_t window = rowSpan + (ny - 1) * rowStep + 1;
    const uint8_t* base = origin + first;
    if (static_cast<__int128>(nx) * ny <= static_cast<__int128>(window) + ny) {
        __int128 total = 0;  // no more samples than bytes: each read once
        for (int64_t j = 0; j < ny; ++j)
            for (int64_t i = 0; i < nx; ++i) total += value(origin + i * source.XStep + j * source.YStep);
        return total;
    }
    // Every row is an arithmetic progression of positions with step |XStep|; taken
    // in the order of their lowest position, row k spans k * |YStep| to
    // k * |YStep| + rowSpan. A running sum per residue class modulo |XStep|, swept
    // once over the window, gives a row's sum as its value at the row's highest
    // position less its value just below the row's lowest.
    std::vector<int64_t> running(static_cast<size_t>(step), 0);  // at most 2 GiB of 16-bit samples: no overflow
    __int128 total = 0;
    int64_t nextHigh = rowSpan;     // highest position of the next row to add
    int64_t nextBelow = -step;      // just below the lowest position of the next row to take off
    int64_t rowsAdded = 0, rowsTaken = 0;
    while (nextBelow < 0 && rowsTaken < ny) {   // nothing lies below these rows
        nextBelow += rowStep;
        ++rowsTaken;
    }
    size_t residue = 0;
    for (int64_t p = 0; p < window; ++p) {
        int64_t& sum = running[residue];
        sum += value(base + p);
        if (p == nextHigh && rowsAdded < ny) {
            total += sum;
            nextHigh += rowStep;
            ++rowsAdded;
        }
        if (p == nextBelow && rowsTaken < ny) {
            total -= sum;
            nextBelow += rowStep;
            ++rowsTaken;
        }
        if (++residue == running.size()) residue = 0;
    }
    return total;
}

template <typename Reader>
double MeanOf(const ArrayView& source) {
    const __int128 total =
        SumOverSamples(source, [](const uint8_t* p) { return static_cast<int64_t>(Reader::Get(p)); });
    return static_cast<double>(total) / static_cast<double>(int64_t{source.Width} * source.Height);
}

template <typename Reader>
int64_t CountWrapped(const ArrayView& source, float bias, float scale64) {
    return static_cast<int64_t>(SumOverSamples(
        source, [&](const uint8_t* p) { return static_cast<int64_t>(Wraps(Reader::Get(p), bias, scale64)); }));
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
        Trace(TraceKind::Notice, "qn.importheightfield: target outside the height map, nothing imported\n");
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
