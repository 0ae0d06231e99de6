// Writes the elevation model that scenes/elevation.qns loads: a GeoTIFF of
// 768 x 512 Float32 heights in metres (30 m cells, north up), a highland whose
// ridged mountains rise to the east above a river valley, with a patch of
// NoData cells where the survey has a gap. The build runs it (nothing is
// downloaded); `demgen maps/highlands.tif` writes it again.
//
// Only integer hashing and the exactly rounded operations + - * / and sqrt
// make the heights, so every machine loads the same map.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <vector>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

namespace {

constexpr int kWidth = 768;
constexpr int kHeight = 512;
constexpr double kCellMetres = 30.0;
constexpr double kNoData = -9999.0;

uint32_t Hash(int32_t x, int32_t y, uint32_t layer) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ layer * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

double Lattice(int32_t x, int32_t y, uint32_t layer) { return (Hash(x, y, layer) & 0xFFFFFF) / 16777215.0; }

double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

// Value noise in 0..1 with a lattice spacing of one unit.
double Noise(double x, double y, uint32_t layer) {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy);
    const double tx = Fade(x - fx), ty = Fade(y - fy);
    const double a = Lattice(ix, iy, layer), b = Lattice(ix + 1, iy, layer);
    const double c = Lattice(ix, iy + 1, layer), d = Lattice(ix + 1, iy + 1, layer);
    const double top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

// Fractal sum of octaves, normalised to 0..1.
double Fbm(double x, double y, int octaves, uint32_t layer) {
    double sum = 0.0, amplitude = 1.0, total = 0.0, frequency = 1.0;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * Noise(x * frequency, y * frequency, layer + static_cast<uint32_t>(o));
        total += amplitude;
        amplitude *= 0.5;
        frequency *= 2.0;
    }
    return sum / total;
}

// Sharp crests where the noise crosses its middle: mountain ridges.
double Ridged(double x, double y, int octaves, uint32_t layer) {
    double sum = 0.0, amplitude = 1.0, total = 0.0, frequency = 1.0, weight = 1.0;
    for (int o = 0; o < octaves; ++o) {
        double n = 1.0 - std::fabs(2.0 * Noise(x * frequency, y * frequency, layer + static_cast<uint32_t>(o)) - 1.0);
        n *= n * weight;
        weight = std::clamp(n * 1.6, 0.0, 1.0);   // finer ridges ride on the crests
        sum += amplitude * n;
        total += amplitude;
        amplitude *= 0.5;
        frequency *= 2.0;
    }
    return sum / total;
}

double Smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Metres above the sea at cell (x, y), row 0 the northern edge; NoData in the gap.
double Height(int x, int y) {
    const double px = x, py = y;
    // The gap: an ellipse in the northern hills, ragged at its rim.
    const double gx = (px - 230.0) / 46.0, gy = (py - 120.0) / 30.0;
    if (gx * gx + gy * gy + 0.5 * (Fbm(px / 12.0, py / 12.0, 2, 900) - 0.5) < 1.0) return kNoData;

    // The river winds west to east across the middle; the land falls towards it.
    const double riverY = 300.0 + 150.0 * (Fbm(px / 260.0, 7.5, 4, 700) - 0.5);
    const double valley = Smoothstep(6.0, 150.0, std::fabs(py - riverY));
    // The mountains rise towards the east and the north-east.
    const double east = Smoothstep(180.0, 720.0, px + 0.35 * (kHeight - py));
    const double hills = Fbm(px / 90.0, py / 90.0, 6, 200);
    const double ridges = Ridged(px / 140.0, py / 140.0, 6, 300);
    return 240.0 + 40.0 * Fbm(px / 20.0, py / 20.0, 3, 800) + valley * (420.0 * hills + 2100.0 * ridges * east);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::cout << "usage: demgen OUTPUT.tif\n"
                     "Writes the 768 x 512 highland elevation model (GeoTIFF, Float32 metres,\n"
                     "30 m cells, NoData -9999 in a gap) for LOADHEIGHTMAP.\n";
        return argc == 2 ? 0 : 2;
    }
    std::vector<float> heights(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) heights[static_cast<size_t>(y) * kWidth + x] = static_cast<float>(Height(x, y));

    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");   // no .aux.xml beside the file
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    const char* const options[] = {"COMPRESS=DEFLATE", "PREDICTOR=3", nullptr};
    GDALDatasetH dataset =
        driver ? GDALCreate(driver, argv[1], kWidth, kHeight, 1, GDT_Float32, const_cast<char**>(options)) : nullptr;
    if (!dataset) {
        std::cerr << "demgen: cannot write " << argv[1] << ": " << CPLGetLastErrorMsg() << "\n";
        return 1;
    }
    // The north-west corner and the cell size, in metres of a local grid.
    double transform[6] = {500000.0, kCellMetres, 0.0, 5200000.0, 0.0, -kCellMetres};
    GDALSetGeoTransform(dataset, transform);
    GDALSetMetadataItem(dataset, "AREA_OR_POINT", "Point", nullptr);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    GDALSetRasterNoDataValue(band, kNoData);
    GDALSetDescription(band, "elevation");
    GDALSetRasterUnitType(band, "m");
    const CPLErr written =
        GDALRasterIO(band, GF_Write, 0, 0, kWidth, kHeight, heights.data(), kWidth, kHeight, GDT_Float32, 0, 0);
    GDALClose(dataset);
    if (written != CE_None) {
        std::cerr << "demgen: cannot write " << argv[1] << ": " << CPLGetLastErrorMsg() << "\n";
        return 1;
    }
    return 0;
}
