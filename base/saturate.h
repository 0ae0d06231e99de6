// 64-bit intermediate results brought back into 32 bits without wrapping.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qn {

constexpr int32_t Saturate(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace qn
