// Test fixtures of the renderer: a synthetic frame and a reproducible random source.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/cpu.h"
#include "engine/fog.h"
#include "engine/frame.h"

namespace qn::test {

// A reproducible random source for the tests' random cases.
class TestRandom {
public:
    explicit TestRandom(uint64_t seed) : state_(seed) {}
    uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 32);
    }
    int32_t between(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1));
    }

private:
    uint64_t state_;
};

// Turns the AVX2 forms of the batched path on or off for a scope.
class Avx2Setting {
public:
    explicit Avx2Setting(bool allowed) { AllowAvx2(allowed); }
    ~Avx2Setting() { AllowAvx2(true); }
    Avx2Setting(const Avx2Setting&) = delete;
    Avx2Setting& operator=(const Avx2Setting&) = delete;
};

// A frame context over the test's own tables, so the span filler and the fog
// can be driven with chosen textures, lights and colour maps.
struct SyntheticFrame {
    static constexpr uint32_t kUntouched = 0xFF000000u;   // no shaded pixel has a top byte

    std::vector<MapCell> Cells = std::vector<MapCell>(kMapCells);
    std::vector<DetailTexel> Texture = std::vector<DetailTexel>(kMapCells);
    std::vector<DetailSlope> Slopes = std::vector<DetailSlope>(kMapCells);
    std::vector<DetailPair> Detail = std::vector<DetailPair>(kMapCells);
    std::vector<RGBf> SunLight = std::vector<RGBf>(kLightTableEntries, RGBf{0.5f, 0.5f, 0.5f});
    std::vector<RGBf> SkyLight = std::vector<RGBf>(kLightTableEntries, RGBf{0.5f, 0.5f, 0.5f});
    std::vector<LightSum> LightSums = std::vector<LightSum>(kLightTableEntries);
    std::vector<uint32_t> ColorMap = std::vector<uint32_t>(kColorMapEntries);
    std::vector<RGBf> Sky;
    std::vector<int32_t> LightBuffer;
    std::vector<uint32_t> Pixels;
    FrameContext F{};

    // The LightBuffer has the port height's rows and the batched path's spare entry.
    SyntheticFrame(int32_t width, int32_t height)
        : Sky(height), LightBuffer(height + 1), Pixels(static_cast<size_t>(width) * height, kUntouched) {
        // Entry i holds i itself: with light 1 and no fog a pixel shows which entry it read.
        for (int32_t i = 0; i < kColorMapEntries; ++i) ColorMap[i] = static_cast<uint32_t>(i);
        FillSkyTable(Sky.data(), height);
        F.Pixels = Pixels.data();
        F.Width = width;
        F.Height = height;
        F.Cells = Cells.data();
        F.Texture = Texture.data();
        F.Slopes = Slopes.data();
        F.Detail = Detail.data();
        F.SunLight = SunLight.data();
        F.SkyLight = SkyLight.data();
        F.LightSums = LightSums.data();
        SumLights();
        F.ColorMap = ColorMap.data();
        F.Sky = Sky.data();
        F.LightBuffer = LightBuffer.data();
        F.FogColor[0] = F.FogColor[1] = F.FogColor[2] = 0xC800;
        F.FogColorPacked = 0xC8C8C8;
        F.CloudDensity = kCloudDensityOne;
    }

    // The batched path reads Texture and Slopes paired: call after changing them.
    void PairDetail() { qn::PairDetail(Texture.data(), Slopes.data(), Detail.data()); }
    // It also reads the two light tables summed: call after changing them.
    void SumLights() { qn::SumLights(SunLight.data(), SkyLight.data(), LightSums.data()); }

    uint32_t Pixel(int32_t x, int32_t y) const { return Pixels[static_cast<size_t>(x) * F.Height + y]; }
    // The density changes queued for the port's rows (the spare entry left out).
    std::vector<int32_t> Queued() const { return {LightBuffer.begin(), LightBuffer.begin() + F.Height}; }
};

} // namespace qn::test
