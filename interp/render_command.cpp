// RENDER: one frame of the current view, saved as a P6 picture.
#include <cstdint>
#include <iostream>
#include <string>

#include "engine/engine.h"
#include "interp/commands.h"
#include "interp/file_io.h"
#include "interp/params.h"
#include "interp/ppm.h"
#include "script/diagnostics.h"

namespace qn {

namespace {

void RenderAndSave(const std::string& fileName) {
    std::cout << "Rendering image,name=\"" << fileName << "\"\n";
    renderframe();
    const ArrayView& image = state().ImageBuffer;
    const int64_t size = static_cast<int64_t>(P6HeaderText(image.Width, image.Height).size()) +
                         int64_t{image.Width} * image.Height * 3;
    std::cout << "Transponing and saving image " << (size + 511) / 1024 << " Kbytes total\n";
    if (image.ElementKind != kElementUInt32) {
        std::cout << "Internal bug!\n";
        return;
    }
    OutputFile file(fileName, OutputFile::kCreate);
    EncodeP6(image, file.Sink());
    file.Close();
}

} // namespace

void RunProcRender() {
    BeginCommand("RunProcRender");
    std::string name;
    bool named = false;
    if (ParamCount() == 1) {
        const TTOKEN& param = Params(0);
        if (param.Kind == t_string) {
            name = param.ValueText;
            named = true;
        } else if (param.Kind == t_int) {
            RenderNumber() = param.IntValue;
        } else {
            ReportError("Illegal Parameter");
        }
    } else if (ParamCount() > 1) {
        ReportError("illegal parameters list for Render");
    }
    if (!named) {
        int32_t& number = RenderNumber();
        name = IntToText(number);
        number = number == INT32_MAX ? INT32_MIN : number + 1;  // counts on past the top like a 32-bit register
    }
    RenderAndSave(OutFileName(name));
}

} // namespace qn
