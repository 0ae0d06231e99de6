// The scene-setting commands. Each steps over its name, reads and traces its
// list, checks the count, converts from fixed slots (a missing parameter comes
// from whatever an earlier list left there) and calls one engine setter.
// Values for one engine call are converted last to first, so their errors are
// reported in that order.
#include <string>

#include "engine/engine.h"
#include "engine/fixed.h"
#include "interp/commands.h"
#include "interp/interp.h"
#include "interp/params.h"
#include "script/diagnostics.h"
#include "script/tokenizer.h"

namespace qn {

namespace {

// A count mismatch is reported; the caller decides whether to go on.
bool CountIs(int32_t expected, std::string_view message) {
    if (ParamCount() == expected) return true;
    ReportWrongList(message);
    return false;
}

using ColorSetter = void (*)(float red, float green, float blue);

void ColorCommand(std::string_view traceName, std::string_view message, ColorSetter setter) {
    BeginCommand(traceName);
    CountIs(3, message);
    float blue = FloatParam(Params(2));
    float green = FloatParam(Params(1));
    float red = FloatParam(Params(0));
    setter(red, green, blue);
}

using FloatSetter = void (*)(float value);

void FloatCommand(std::string_view traceName, std::string_view message, FloatSetter setter) {
    BeginCommand(traceName);
    CountIs(1, message);
    setter(FloatParam(Params(0)));
}

using IntSetter = void (*)(int32_t value);

void IntCommand(std::string_view traceName, std::string_view message, IntSetter setter) {
    BeginCommand(traceName);
    CountIs(1, message);
    setter(IntParam(Params(0)));
}

void FovCommand(std::string_view traceName, std::string_view message, int32_t mode) {
    BeginCommand(traceName);
    CountIs(1, message);
    setfov(FloatParam(Params(0)), mode);
}

// FAR and CAMERA's fifth parameter: the nearest integer, halves to even.
void SetFarFrom(const TTOKEN& token) { setfar(RoundToInt32(FloatParam(token))); }

int32_t ProjectionFromKeyword(const std::string& keyword) {
    if (keyword == "STD" || keyword == "STDPERSPECTIVE") return 0;
    if (keyword == "BICONE" || keyword == "BICONEPANORAM") return 1;
    ReportError("Unknown projection:\"" + keyword + "\" ,stdPerspective used");
    return 0;
}

} // namespace

void RunProcAboveLightColor() {
    ColorCommand("RunProcAboveLightColor", "illegal parameters list for abovelightcolor", setabovelightcolor);
}

void RunProcSunLightColor() {
    ColorCommand("RunProcSunLightColor", "illegal parameters list for sunlightcolor", setsunlightcolor);
}

void RunProcReverseLightColor() {
    ColorCommand("RunProcReverseLightColor", "illegal parameters list for reverselightcolor", setreverselightcolor);
}

void RunProcFogColor() { ColorCommand("RunProcFogColor", "illegal parameters list for FogColor", setfogcolor); }

void RunProcAssign() { BeginCommand("RunProcAssign"); }

void RunProcTest() { BeginCommand("RunProcTest"); }

void RunProcCamera() {
    BeginCommand("RunProcCamera");
    if (ParamCount() != 4 && ParamCount() != 5) {
        ReportWrongList("invalid parameters list");
        return;
    }
    float heading = FloatParam(Params(3));
    float z = FloatParam(Params(2));
    float y = FloatParam(Params(1));
    float x = FloatParam(Params(0));
    setcamera(x, y, z, heading);
    if (ParamCount() == 5) SetFarFrom(Params(4));
}

void RunProcFAR() {
    BeginCommand("RunProcFAR");
    if (!CountIs(1, "invalid parameters list")) return;
    SetFarFrom(Params(0));
}

void RunProcFogdt() { FloatCommand("RunProcFogdt", "illegal parameters list for Fogdt", setfogtimestep); }

void RunProcFogt() { FloatCommand("RunProcFogt", "illegal parameters list for Fogt", setfogtime); }

void RunProcFOV_V() { FovCommand("RunProcFOV_V", "illegal parameters list for FOV_V", 0); }

void RunProcFOV_H() { FovCommand("RunProcFOV_H", "illegal parameters list for FOV_H", 1); }

void RunProcFOV_D() { FovCommand("RunProcFOV_D", "illegal parameters list for FOV_D", 2); }

// A wrong count changes nothing: going on would move the horizon by whatever
// an earlier list left in the slot.
void RunProcHorizon() {
    BeginCommand("RunProcHorizon");
    if (!CountIs(1, "illegal parameters list for Horizon")) return;
    sethorizonoffset(IntParam(Params(0)));
}

// A wrong count changes nothing, as HORIZON. Density outside 0..8 is clamped
// and told beside standard output.
void RunProcClouds() {
    BeginCommand("RunProcClouds");
    if (!CountIs(1, "illegal parameters list for Clouds")) return;
    const float density = FloatParam(Params(0));
    if (!(density >= 0.0f && density <= kMaxCloudDensity))
        WriteLocatedLine("warning", "cloud density " + std::to_string(density) + " is outside 0..8 and is clamped",
                         DefaultReportPosition());
    setclouds(density);
}

void RunProcInterlacing() {
    IntCommand("RunProcInterlacing", "illegal parameters list for Interlacing", setinterlacing);
}

void RunProcSetSeed() { IntCommand("RunProcSetSeed", "illegal parameters list for SetSeed", setseed); }

void RunProcTEXPARAM() { IntCommand("RunProcTEXPARAM", "illegal parameters list for TEXPARAM", settexparam); }

void RunProcSunPos() {
    BeginCommand("RunProcSunPos");
    CountIs(2, "illegal parameters list");
    float elevation = FloatParam(Params(1));
    float angle = FloatParam(Params(0));
    setsunpos(angle, elevation);
}

void RunProcRenderPort() {
    BeginCommand("RunProcRenderPort");
    int32_t projection = 0;
    int32_t first = 0;   // slot of the width
    if (ParamCount() == 3) {
        projection = ProjectionFromKeyword(Params(0).ValueText);
        first = 1;
    } else if (ParamCount() != 2) {
        ReportWrongList("Invalid parameters for RenderPort");
        return;
    }
    // Unlike the other commands, RENDERPORT converts first to last.
    int32_t width = IntParam(Params(first));
    int32_t height = IntParam(Params(first + 1));
    renderport(projection, width, height);
    if (width >= 1 && height >= 1 && (projection == 0 || projection == 1)) NoteRenderPort();
}

} // namespace qn
