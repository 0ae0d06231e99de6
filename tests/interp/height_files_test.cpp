// Height-map files: every kind read once with samples that show the byte
// order, the sizes at the limits, the triangle filter on ramps worked out by
// hand, the blended wrap edges, GeoTIFFs with NoData and a non-square extent
// (made here through GDAL), and the refusals of bad files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <cpl_vsi.h>
#include <gdal.h>
#include <zlib.h>

#include "engine/engine.h"
#include "interp/height_fit.h"
#include "interp/height_grid.h"

namespace qn {
namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// A PNG made here from its chunks, not by the program's encoder: rows of
// filter byte 0 and the samples as given (16-bit ones high byte first).
Bytes MakePng(uint32_t width, uint32_t height, int depth, int colorType, const Bytes& samples) {
    Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    const auto chunk = [&png](const char* type, const Bytes& data) {
        Put32(png, static_cast<uint32_t>(data.size()));
        Bytes body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        Put32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    };
    Bytes header;
    Put32(header, width);
    Put32(header, height);
    header.insert(header.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colorType), 0, 0, 0});
    chunk("IHDR", header);
    const int channels = colorType == 2 ? 3 : colorType == 6 ? 4 : colorType == 4 ? 2 : 1;
    const size_t rowBytes = size_t{width} * channels * depth / 8;
    Bytes raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), samples.begin() + y * rowBytes, samples.begin() + (y + 1) * rowBytes);
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

HeightGrid Read(const Bytes& file, const std::string& name) {
    HeightGrid grid;
    std::string problem;
    EXPECT_TRUE(ReadHeightGrid(file, name, grid, problem)) << name << ": " << problem;
    return grid;
}

std::vector<float> Values(std::initializer_list<float> v) { return v; }

// A raster made by GDAL's own GeoTIFF driver in memory, read back as bytes.
Bytes MakeGeoTiff(int width, int height, GDALDataType type, const std::vector<double>& values, bool withNoData,
                  double noData) {
    GDALAllRegister();
    const char* path = "/vsimem/test-made.tif";
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH dataset = GDALCreate(driver, path, width, height, 1, type, nullptr);
    double transform[6] = {6.5, 0.001, 0.0, 45.2, 0.0, -0.001};   // a geographic grid
    GDALSetGeoTransform(dataset, transform);
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    if (withNoData) GDALSetRasterNoDataValue(band, noData);
    std::vector<double> copy = values;
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, width, height, copy.data(), width, height, GDT_Float64, 0, 0), CE_None);
    GDALClose(dataset);
    vsi_l_offset length = 0;
    GByte* data = VSIGetMemFileBuffer(path, &length, FALSE);
    Bytes bytes(data, data + length);
    VSIUnlink(path);
    return bytes;
}

TEST(HeightGrid, EveryKindWithItsByteOrder) {
    struct Case {
        const char* name;
        Bytes file;
        int32_t width, height;
        std::vector<float> values;
        const char* kind;
    };
    Bytes hgt(1201 * 1201 * 2, 0);                 // SRTM: big-endian signed, -32768 a void
    hgt[0] = 0x01, hgt[1] = 0x02;
    hgt[2] = 0xFF, hgt[3] = 0xFE;
    hgt[4] = 0x80, hgt[5] = 0x00;
    const Case cases[] = {
        {"a.png", MakePng(3, 1, 8, 0, {1, 2, 250}), 3, 1, Values({1, 2, 250}), "8-bit grey PNG"},
        {"a.png", MakePng(2, 1, 16, 0, {0x01, 0x02, 0xA0, 0xB0}), 2, 1, Values({258, 41136}), "16-bit grey PNG"},
        {"a.pgm", Text("P5\n# made by hand\n2 2\n255\n\x01\x02\x03\xFE"), 2, 2, Values({1, 2, 3, 254}), "8-bit grey PGM"},
        {"a.pgm", Text("P5 2 1 65535\n\x01\x02\xA0\xB0"), 2, 1, Values({258, 41136}), "16-bit grey PGM"},
        {"a.raw", Bytes{1, 2, 3, 4}, 2, 2, Values({1, 2, 3, 4}), "8-bit raw samples"},
        {"a.R16", Bytes{0x02, 0x01, 0xB0, 0xA0, 0, 0, 0xFF, 0xFF}, 2, 2, Values({258, 41136, 0, 65535}),
         "16-bit raw samples"},
        {"terrain.asc", Text("ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 30\nNODATA_value -9999\n"
                             "1.5 2 3\n4 -9999 -6.25\n"),
         3, 2, Values({1.5f, 2, 3, 4, NAN, -6.25f}), "Arc/Info ASCII Grid"},
        {"N45E006.hgt", hgt, 1201, 1201, Values({258, -2, NAN}), "SRTMHGT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.kind);
        const HeightGrid grid = Read(c.file, c.name);
        EXPECT_EQ(grid.Width, c.width);
        EXPECT_EQ(grid.Height, c.height);
        EXPECT_NE(grid.Kind.find(c.kind), std::string::npos) << grid.Kind;
        ASSERT_GE(grid.Values.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i) {
            if (std::isnan(c.values[i])) EXPECT_TRUE(std::isnan(grid.Values[i])) << i;
            else EXPECT_EQ(grid.Values[i], c.values[i]) << i;
        }
    }
}

// A GeoTIFF of float heights, 5 wide and 3 high, with two NoData cells.
TEST(HeightGrid, GeoTiffWithNoDataAndANonSquareExtent) {
    const std::vector<double> heights = {10.5, 11, 12, 13, 14, 20, -9999, 22, 23, 24, 30, 31, 32, 33, -9999};
    const HeightGrid grid = Read(MakeGeoTiff(5, 3, GDT_Float32, heights, true, -9999), "dem.tif");
    EXPECT_EQ(grid.Width, 5);
    EXPECT_EQ(grid.Height, 3);
    EXPECT_NE(grid.Kind.find("GeoTIFF"), std::string::npos) << grid.Kind;
    EXPECT_NE(grid.Kind.find("Float32"), std::string::npos) << grid.Kind;
    EXPECT_FALSE(grid.Picture);
    EXPECT_EQ(grid.Values[0], 10.5f);
    EXPECT_TRUE(std::isnan(grid.Values[6]));
    EXPECT_TRUE(std::isnan(grid.Values[14]));
    EXPECT_EQ(grid.Values[13], 33.0f);

    // NoData cells take the lowest height; the fit spans 10.5..33.
    const FittedHeights fitted = FitHeights(grid, HeightMapping{});
    EXPECT_EQ(fitted.NoDataCells, 2);
    EXPECT_EQ(fitted.Low, 10.5);
    EXPECT_EQ(fitted.High, 33.0);
    // Stretched to the square map, each axis on its own: away from the
    // blended edges a cell is the bilinear mix of the four source cells around
    // its centre (the filter enlarges here), NoData read as 10.5.
    const auto source = [&heights](int32_t x, int32_t y) {
        const double v = heights[static_cast<size_t>(std::clamp(y, 0, 2) * 5 + std::clamp(x, 0, 4))];
        return v == -9999 ? 10.5 : v;
    };
    const double perStep = kFitTopUnits / (33.0 - 10.5) * kHeightSteps;
    for (const auto& [x, y] : {std::pair{100, 100}, std::pair{511, 511}, std::pair{300, 900}, std::pair{959, 64}}) {
        const double cx = (x + 0.5) * 5 / 1024 - 0.5, cy = (y + 0.5) * 3 / 1024 - 0.5;
        const int32_t x0 = static_cast<int32_t>(std::floor(cx)), y0 = static_cast<int32_t>(std::floor(cy));
        const double fx = cx - x0, fy = cy - y0;
        const double top = source(x0, y0) * (1 - fx) + source(x0 + 1, y0) * fx;
        const double bottom = source(x0, y0 + 1) * (1 - fx) + source(x0 + 1, y0 + 1) * fx;
        const double wanted = std::nearbyint(((top * (1 - fy) + bottom * fy) - 10.5) * perStep);
        EXPECT_EQ(fitted.Steps[static_cast<size_t>(y) * kMapSize + x], wanted) << x << ", " << y;
    }
}

// The triangle filter on ramps, against values worked out by hand: inside the
// line a symmetric filter on a straight line gives the line at the centre.
TEST(TriangleFilter, RampsShrunkEnlargedAndCopied) {
    std::vector<double> ramp(4097);
    for (size_t j = 0; j < ramp.size(); ++j) ramp[j] = static_cast<double>(j);
    std::vector<double> out(1024);

    // 4096 to 1024: centre 4i + 1.5, reach 4. At i = 0 the samples left of 0
    // repeat 0: weights 1/8, 3/8, 5/8, 7/8, 7/8, 5/8, 3/8, 1/8 on 0, 0, 0, 1..5
    // give 6.625 / 4 = 1.65625.
    ResampleLine(ramp.data(), 4096, 1, out.data(), 1024, 1);
    EXPECT_EQ(out[0], 1.65625);
    for (int32_t i : {1, 2, 100, 511, 1022}) EXPECT_DOUBLE_EQ(out[i], 4.0 * i + 1.5) << i;
    // The last: centre 4093.5, samples past 4095 repeat 4095: mirror of the first.
    EXPECT_EQ(out[1023], 4095 - 1.65625);

    // 256 to 1024: bilinear, centre (i + 0.5) / 4 - 0.5; the ends hold the end samples.
    ResampleLine(ramp.data(), 256, 1, out.data(), 1024, 1);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.125);
    EXPECT_EQ(out[5], 0.875);
    EXPECT_EQ(out[1021], 254.875);
    EXPECT_EQ(out[1023], 255.0);

    // 4097 to 1024: an odd ratio, the centre (i + 0.5) * 4097 / 1024 - 0.5. The
    // reach (4.0009...) is no whole number of samples, so the sampled weights
    // lean a little: within a thousandth of a sample.
    ResampleLine(ramp.data(), 4097, 1, out.data(), 1024, 1);
    for (int32_t i : {2, 300, 1021}) EXPECT_NEAR(out[i], (i + 0.5) * 4097.0 / 1024.0 - 0.5, 1e-3) << i;

    // 1024 to 1024 copies, with the strides of a column.
    std::vector<double> column(1024 * 3, -1.0);
    ResampleLine(ramp.data(), 1024, 1, column.data() + 1, 1024, 3);
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(column[static_cast<size_t>(i) * 3 + 1], i);
}

// The ends of a line meet: half the jump is taken off each side over the
// band, falling linearly, so the step across the wrap is the band's slope.
TEST(EdgeBlend, EndsMeetWithoutACliff) {
    std::vector<double> line(1024);
    for (size_t j = 0; j < line.size(); ++j) line[j] = 100.0 + static_cast<double>(j) / 4;   // jump 255.75
    const std::vector<double> before = line;
    BlendLineEnds(line.data(), 1024, 1, 64);
    const double half = 255.75 / 2;
    EXPECT_DOUBLE_EQ(line[0], 100.0 + half * (1 - 0.5 / 64));
    EXPECT_DOUBLE_EQ(line[1023], before[1023] - half * (1 - 0.5 / 64));
    EXPECT_DOUBLE_EQ(line[63], before[63] + half * (0.5 / 64));
    for (int32_t j = 64; j < 960; ++j) ASSERT_EQ(line[j], before[j]) << j;
    // Across the wrap (from the last to the first): a step of 255.75 / 128
    // down; the band's steps are that plus the ramp's own 0.25. Nowhere more.
    const double wrapStep = line[0] - line[1023];
    EXPECT_DOUBLE_EQ(wrapStep, -255.75 / 128);
    EXPECT_DOUBLE_EQ(line[1] - line[0], 0.25 - 255.75 / 128);
    for (int32_t j = 0; j < 1023; ++j) ASSERT_LE(std::abs(line[j + 1] - line[j]), std::abs(wrapStep)) << j;
}

HeightGrid Grid(int32_t width, int32_t height, bool picture, float (*value)(int32_t x, int32_t y)) {
    HeightGrid grid;
    grid.Width = width;
    grid.Height = height;
    grid.Picture = picture;
    grid.Values.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) grid.Values[static_cast<size_t>(y) * width + x] = value(x, y);
    return grid;
}

int16_t StepAt(const FittedHeights& f, int32_t x, int32_t y) { return f.Steps[static_cast<size_t>(y) * kMapSize + x]; }

TEST(FitHeights, SizesAtTheLimits) {
    // 1 x 1: one height everywhere; fitted it is 0, scaled it is value * scale + offset.
    const HeightGrid one = Grid(1, 1, true, [](int32_t, int32_t) { return 77.0f; });
    const FittedHeights flat = FitHeights(one, HeightMapping{});
    const FittedHeights scaled = FitHeights(one, HeightMapping{false, 0.5, 3.0});
    for (int32_t i = 0; i < kMapCells; i += 4099) {
        ASSERT_EQ(flat.Steps[i], 0);
        ASSERT_EQ(scaled.Steps[i], (77 * 0.5 + 3) * kHeightSteps);
    }

    // A 1024 x 1024 picture is the map cell for cell: scale 1/64 keeps every step.
    const HeightGrid full = Grid(1024, 1024, true, [](int32_t x, int32_t y) { return static_cast<float>((x * 37 + y * 101) % 65536 - 32768); });
    const FittedHeights same = FitHeights(full, HeightMapping{false, 1.0 / 64, 0.0});
    EXPECT_FALSE(same.BlendedX || same.BlendedY);
    for (int32_t i = 0; i < kMapCells; ++i) ASSERT_EQ(same.Steps[i], full.Values[i]) << i;

    // 4097 x 3: a ramp along x (0..4096), level along y; fitted to 0..256 units.
    const HeightGrid wide = Grid(4097, 3, false, [](int32_t x, int32_t) { return static_cast<float>(x); });
    const FittedHeights ramp = FitHeights(wide, HeightMapping{});
    EXPECT_TRUE(ramp.BlendedX && ramp.BlendedY);
    for (int32_t x : {64, 500, 959})
        for (int32_t y : {64, 700}) {
            const double centre = (x + 0.5) * 4097.0 / 1024.0 - 0.5;
            EXPECT_EQ(StepAt(ramp, x, y), std::nearbyint(centre * 256.0 / 4096.0 * kHeightSteps)) << x << ", " << y;
        }
}

// A map that does not wrap meets itself at the wrap: across it, no step larger
// than inside the blended band, on every row and column.
TEST(FitHeights, WrapEdgesMeet) {
    const HeightGrid hill = Grid(300, 200, false, [](int32_t x, int32_t y) {
        return static_cast<float>(std::sin(x / 40.0) * 300 + y * 2.5);
    });
    const FittedHeights f = FitHeights(hill, HeightMapping{false, 1.0, 0.0});
    for (int32_t line = 0; line < kMapSize; ++line) {
        int32_t bandStepX = 0, bandStepY = 0;
        for (int32_t k = 0; k < 63; ++k) {
            bandStepX = std::max({bandStepX, std::abs(StepAt(f, k + 1, line) - StepAt(f, k, line)),
                                  std::abs(StepAt(f, 1023 - k, line) - StepAt(f, 1022 - k, line))});
            bandStepY = std::max({bandStepY, std::abs(StepAt(f, line, k + 1) - StepAt(f, line, k)),
                                  std::abs(StepAt(f, line, 1023 - k) - StepAt(f, line, 1022 - k))});
        }
        ASSERT_LE(std::abs(StepAt(f, 0, line) - StepAt(f, 1023, line)), bandStepX + 1) << "row " << line;
        ASSERT_LE(std::abs(StepAt(f, line, 0) - StepAt(f, line, 1023)), bandStepY + 1) << "column " << line;
    }
    // A picture of the map's size is taken as it is, as one that wraps: its cliff stays.
    const HeightGrid picture = Grid(1024, 1024, true, [](int32_t x, int32_t y) { return static_cast<float>(x + y); });
    const FittedHeights kept = FitHeights(picture, HeightMapping{false, 0.125, 0.0});
    EXPECT_EQ(StepAt(kept, 1023, 5) - StepAt(kept, 0, 5), 1023 * kHeightSteps / 8);
}

TEST(HeightGrid, RefusesWhatIsNotAHeightMapWithTheReason) {
    Bytes truncatedPng = MakePng(4, 4, 8, 0, Bytes(16, 9));
    truncatedPng.resize(truncatedPng.size() - 20);
    Bytes tiff = MakeGeoTiff(5, 3, GDT_Int16, std::vector<double>(15, 1.0), false, 0);
    tiff.resize(tiff.size() / 2);
    Bytes hugePng = MakePng(1, 1, 8, 0, {0});
    hugePng[16] = 0x00, hugePng[17] = 0x01, hugePng[18] = 0x00, hugePng[19] = 0x00;   // width 65536 (CRC now wrong)
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    const Case cases[] = {
        {"empty.raw", {}, "not a square"},
        {"empty.bin", {}, "empty file"},
        {"odd.raw", Bytes(5, 1), "5 bytes are not a square"},
        {"odd.r16", Bytes(6, 1), "6 bytes are not a square"},
        {"colour.png", MakePng(1, 1, 8, 2, {1, 2, 3}), "8-bit RGB PNG; a height-map PNG must be 8- or 16-bit grey"},
        {"short.png", truncatedPng, "damaged PNG"},
        {"huge.png", hugePng, "PNG"},
        {"colour.ppm", Text("P6 1 1 255\n\x01\x02\x03"), "colour (P6)"},
        {"short.pgm", Text("P5 4 4 255\n\x01\x02"), "truncated"},
        {"huge.pgm", Text("P5 100000 100000 255\n"), "too large: 100000 x 100000"},
        {"wide.pgm", Text("P5 70000 1 255\n"), "too large"},
        {"bad.pgm", Text("P5 4 x 255\n"), "damaged header"},
        {"notes.txt", Text("hello, not a map"), "not a height map this program reads"},
        {"cut.tif", tiff, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeightGrid grid;
        std::string problem;
        EXPECT_FALSE(ReadHeightGrid(c.file, c.name, grid, problem));
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        EXPECT_FALSE(problem.empty());
        EXPECT_TRUE(grid.Values.empty());
    }
}

} // namespace
} // namespace qn
