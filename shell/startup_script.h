// The start-up script every program runs first.
#pragma once

#include <string>

namespace qn {

// Prints "\"name\" found,executing" and runs the script; or, when it cannot be
// opened, prints "\"name\" is not found!" on the message stream (and a located
// line on standard error) and returns false.
bool RunStartUpScript(const std::string& name);

} // namespace qn
