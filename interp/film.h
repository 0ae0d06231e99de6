// The film settings a run keeps: the camera path's keys and how it is flown.
#pragma once

#include <vector>

#include "interp/camera_path.h"

namespace qn {

const std::vector<CameraKey>& PathKeys();
bool PathAtConstantSpeed();

// Back to the start: no keys, keys' timing; part of ResetInterpreter.
void ResetFilm();

} // namespace qn
