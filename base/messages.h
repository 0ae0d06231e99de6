// Where the messages a user must see go (numbered reports, statistics,
// run-time I/O errors, a missing script): std::cout, unless a program that
// silences its trace output (quarlen --quiet) points them at the real
// standard output.
#pragma once

#include <ostream>

namespace qn {

std::ostream& MessageStream();
void SetMessageStream(std::ostream* stream);  // null: std::cout

} // namespace qn
