// WRITEPARAMS and WRITETERRAGENRAW: what the engine holds, written back to files.
#include <string>

#include "engine/engine.h"
#include "interp/commands.h"
#include "interp/file_io.h"
#include "interp/params.h"
#include "interp/params_text.h"
#include "interp/terra_raw.h"
#include "script/diagnostics.h"

namespace qn {

void RunProcWriteParams() {
    BeginCommand("RunProcWritePara,s");
    if (ParamCount() != 1 || Params(0).Kind != t_string) {
        ReportWrongList("illegal parameters list");
        return;
    }
    const std::string block = FormatParamsBlock(state());
    // Appending creates a missing file; earlier blocks stay as they are.
    OutputFile file(OutFileName(Params(0).ValueText), OutputFile::kAppend);
    file.Write(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    file.Close();
}

void RunProcWriteTerragenRaw() {
    BeginCommand("RunProcWriteTerragenRaw");
    if (ParamCount() != 0) ReportWrongList("illegal parameters list for WriteTerragenRaw;");
    writeterraraw(0, 0);
}

} // namespace qn
