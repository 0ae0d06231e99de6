// The elevation model of scenes/elevation.qns as GDAL reads it: a north-up
// GeoTIFF of 768 x 512 Float32 metres on 30 m cells (not square), with a gap
// of NoData cells inside valid land; the copy the build put in maps/ holds
// the heights a fresh run of demgen writes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gdal.h>
#include <gtest/gtest.h>

#include "support/demo_support.h"

namespace qn::test {
namespace {

struct Model {
    int Width = 0, Height = 0;
    GDALDataType Type = GDT_Unknown;
    double Transform[6] = {};
    int HasNoData = 0;
    double NoData = 0;
    std::vector<float> Heights;
};

Model Read(const fs::path& file) {
    GDALAllRegister();
    Model model;
    GDALDatasetH dataset = GDALOpen(file.c_str(), GA_ReadOnly);
    if (!dataset) return model;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    model.Width = GDALGetRasterXSize(dataset);
    model.Height = GDALGetRasterYSize(dataset);
    model.Type = GDALGetRasterDataType(band);
    GDALGetGeoTransform(dataset, model.Transform);
    model.NoData = GDALGetRasterNoDataValue(band, &model.HasNoData);
    model.Heights.resize(static_cast<size_t>(model.Width) * model.Height);
    if (GDALRasterIO(band, GF_Read, 0, 0, model.Width, model.Height, model.Heights.data(), model.Width, model.Height,
                     GDT_Float32, 0, 0) != CE_None)
        model.Heights.clear();
    GDALClose(dataset);
    return model;
}

TEST(Demgen, WritesANonSquareModelWithAGapOfNoData) {
    const fs::path folder = ScratchFolder("demgen");
    const RunResult run = RunIn(folder, Quote(QN_DEMGEN) + " fresh.tif");
    ASSERT_EQ(run.Status, 0) << run.Output;
    const Model fresh = Read(folder / "fresh.tif");
    ASSERT_EQ(fresh.Width, 768);
    ASSERT_EQ(fresh.Height, 512);
    EXPECT_EQ(fresh.Type, GDT_Float32);
    const double transform[6] = {500000.0, 30.0, 0.0, 5200000.0, 0.0, -30.0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(fresh.Transform[i], transform[i]) << i;
    ASSERT_TRUE(fresh.HasNoData);
    EXPECT_EQ(fresh.NoData, -9999.0);
    ASSERT_EQ(fresh.Heights.size(), 768u * 512u);

    // The gap lies inside the land: no edge cell is NoData; the rest is land.
    int64_t gap = 0;
    float low = 1e9f, high = -1e9f;
    for (int y = 0; y < fresh.Height; ++y)
        for (int x = 0; x < fresh.Width; ++x) {
            const float h = fresh.Heights[static_cast<size_t>(y) * fresh.Width + x];
            if (h == -9999.0f) {
                ++gap;
                EXPECT_TRUE(x > 0 && y > 0 && x < fresh.Width - 1 && y < fresh.Height - 1) << x << ", " << y;
                continue;
            }
            low = std::min(low, h);
            high = std::max(high, h);
        }
    EXPECT_GT(gap, 2000);
    EXPECT_LT(gap, 10000);
    EXPECT_GT(low, 200.0f);
    EXPECT_GT(high, 2000.0f);
    EXPECT_LT(high, 3000.0f);

    const Model shipped = Read(fs::path(QN_SOURCE_DIR) / "maps/highlands.tif");
    EXPECT_TRUE(shipped.Heights == fresh.Heights) << "maps/highlands.tif is not what demgen writes";
}

} // namespace
} // namespace qn::test
