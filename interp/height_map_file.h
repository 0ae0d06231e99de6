// A height-map file loaded whole, ready to replace the map: what LOADHEIGHTMAP,
// LOADMAP and ddviewer's dropped files share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "interp/file_io.h"
#include "interp/height_fit.h"

namespace qn {

struct HeightMapLoad {
    FittedHeights Fitted;
    std::string Kind;
    int32_t Width = 0, Height = 0;
};

// The whole file, at most `limit` bytes; empty with a reason otherwise.
std::vector<uint8_t> ReadWholeFile(InputFile& input, int64_t limit, std::string& problem);

// Reads and fits; false with a reason, nothing changed.
bool LoadHeightMapBytes(std::span<const uint8_t> bytes, const std::string& name, const HeightMapping& mapping,
                        HeightMapLoad& load, std::string& problem);

// One line for standard error: the kind, size, range and what was done to it.
std::string DescribeHeightMapLoad(const HeightMapLoad& load, const HeightMapping& mapping);

// Replaces every cell's height (and what depends on it) with the load's.
void ApplyHeightMap(const HeightMapLoad& load);

} // namespace qn
