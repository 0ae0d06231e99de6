// Where the messages a user must see go (numbered reports, statistics,
// run-time I/O errors, a missing script): the trace sink's Message kind,
// which a program keeps when it drops the others (quarlen --quiet).
#pragma once

#include <ostream>

namespace qn {

// A stream for writing messages with `<<`: each write goes to the sink at
// once, so that the messages keep their order among the other lines;
// flushing the stream flushes them.
std::ostream& MessageStream();

} // namespace qn
