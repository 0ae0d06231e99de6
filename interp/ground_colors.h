// Colour pictures made into the ground's colours, one per map cell: what
// LOADGROUNDCOLORS, LOADMAP and ddviewer's dropped files share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "interp/color_picture.h"

namespace qn {

struct GroundColorLoad {
    std::vector<uint32_t> Colors;   // kMapCells, 0x00RRGGBB, row y = map row y (the picture's top row is row 0)
    std::string Kind;
    int32_t Width = 0, Height = 0;
};

// The picture resampled to the map with the height maps' triangle filter,
// channel by channel, rounded half to even (a 1024 x 1024 picture is copied).
std::vector<uint32_t> ColorsForMap(const ColorPicture& picture);

// Reads and resamples; false with a reason, nothing changed.
bool LoadGroundColorBytes(std::span<const uint8_t> bytes, GroundColorLoad& load, std::string& problem);

// One line for standard error: the kind, size, what was done to it, lit or unlit.
std::string DescribeGroundColorLoad(const GroundColorLoad& load, bool lit);

} // namespace qn
