// The run-time I/O error line on the message stream, then the stop with its status.
#include "base/io_error.h"

#include "base/messages.h"
#include "base/stop.h"

namespace qn {

void ReportIoError(std::string_view what, std::string_view fileName, std::string_view reason) {
    MessageStream() << "Run-time I/O error: " << what << " \"" << fileName << "\": " << reason << '\n';
}

void StopOnIoError(std::string_view what, std::string_view fileName, std::string_view reason) {
    ReportIoError(what, fileName, reason);
    StopProgram(kIoErrorStatus);
}

} // namespace qn
