// The start-up script run, or named as missing on the message stream and on standard error.
#include "shell/startup_script.h"

#include <fstream>

#include "base/messages.h"
#include "base/trace.h"
#include "interp/interp.h"
#include "script/diagnostics.h"

namespace qn {

bool RunStartUpScript(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    if (!file.is_open()) {
        MessageStream() << '"' << name << "\" is not found!" << std::endl;
        SetSourceName(name);
        WriteLocatedLine("error", "the script cannot be opened", {});
        SetSourceName("");
        return false;
    }
    Trace(TraceKind::Info, '"' + name + "\" found,executing\n", true);
    RunScriptFile(file, name);
    return true;
}  // the file is closed here; an error on closing is of no interest

} // namespace qn
