// The film settings a run keeps: the camera path's keys and how it is flown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interp/camera_path.h"

namespace qn {

const std::vector<CameraKey>& PathKeys();
bool PathAtConstantSpeed();

// SUPERSAMPLE's factor: 1 (off) to kMaxSupersample.
int32_t SupersampleFactor();

// Why the port at factor times each side is over the image limit, or an
// empty text when it fits (or there is no port).
std::string SupersampleLimitFault(int32_t factor);

// Back to the start: no keys, keys' timing, no supersampling; part of ResetInterpreter.
void ResetFilm();

} // namespace qn
