// A GROBJ over a plain memory buffer, for drawing without a display.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "ddviewer/draw.h"
#include "ddviewer/font.h"
#include "ddviewer/grobj.h"

namespace qn::test {

struct MemoryScreen {
    std::vector<uint8_t> pixels;
    GROBJ obj;

    MemoryScreen(int32_t width, int32_t height, int32_t bytesPerPixel = 4) {
        BuildFontBlock();
        SetBpixMode(bytesPerPixel);
        pixels.assign(static_cast<size_t>(width) * height * bytesPerPixel, 0);
        InitObject(obj);
        obj.Memory = pixels.data();
        obj.RowBytes = width * bytesPerPixel;
        obj.MaxX = width - 1;
        obj.MaxY = height - 1;
        obj.DrawColor = 0xFFFFFF;
        obj.BackColor = 0;
    }

    uint32_t At(int32_t x, int32_t y) const { return GetPixel(obj, x, y); }

    void Set(int32_t x, int32_t y, uint32_t value) {
        const int32_t size = BytesPerPixel();
        std::memcpy(pixels.data() + static_cast<size_t>(y) * obj.RowBytes + static_cast<size_t>(x) * size, &value, size);
    }

    // Every pixel that is not `background`, as (x, y) pairs in row order.
    std::vector<std::pair<int32_t, int32_t>> Marked(uint32_t background = 0) const {
        std::vector<std::pair<int32_t, int32_t>> marked;
        for (int32_t y = 0; y <= obj.MaxY; ++y)
            for (int32_t x = 0; x <= obj.MaxX; ++x)
                if (At(x, y) != background) marked.emplace_back(x, y);
        return marked;
    }
};

} // namespace qn::test
