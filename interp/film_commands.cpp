// The film commands' handlers: frame numbering, camera paths, anti-aliasing
// and video settings. Each checks its whole list before it changes anything,
// so that a wrong statement leaves the run as it was.
#include <string>

#include "interp/commands.h"
#include "interp/params.h"
#include "script/diagnostics.h"

namespace qn {

void RunProcFrameDigits() {
    BeginCommand("RunProcFrameDigits");
    if (ParamCount() != 1 || Params(0).Kind != t_int) {
        ReportError("FRAMEDIGITS needs one whole number of digits, 0 to " + std::to_string(kMaxFrameDigits));
        return;
    }
    const int32_t digits = Params(0).IntValue;
    if (digits < 0 || digits > kMaxFrameDigits) {
        ReportError("FRAMEDIGITS " + std::to_string(digits) + " is out of range: give 0 (no padding) to " +
                    std::to_string(kMaxFrameDigits));
        return;
    }
    FrameDigits() = digits;
}

} // namespace qn
