// A fresh engine for every test: program start-up with its output swallowed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/engine.h"
#include "engine/fixed.h"
#include "engine/world.h"
#include "support/capture.h"

namespace qn::test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureTrace([] {
            startup();
            startmotion();
        });
        setcolumncallback(nullptr, nullptr);
    }
    void TearDown() override {
        CaptureTrace([] { init(); });
    }

    // Every cell at the same height, colour values and everything else zero.
    static void FlattenMap(int16_t height) {
        MapCell* map = heightmap();
        for (int32_t i = 0; i < kMapCells; ++i) map[i] = MapCell{height, height, 0, {0, 0, 0, 0}, 0, 0};
    }
    static MapCell& Cell(int32_t x, int32_t y) { return heightmap()[CellIndexInt(x, y)]; }
};

} // namespace qn::test
