// Command handlers of the CommandTable. A handler is called with the command's
// name as the current token and returns with the statement's ";" current.
#pragma once

namespace qn {

void RunProcNone();
void RunProcAt();
void RunProcIn();
void RunProcOut();

// Scene-setting commands
void RunProcAboveLightColor();
void RunProcAssign();
void RunProcCamera();
void RunProcClouds();
void RunProcFAR();
void RunProcFogColor();
void RunProcFogdt();
void RunProcFogt();
void RunProcFOV_D();
void RunProcFOV_H();
void RunProcFOV_V();
void RunProcHorizon();
void RunProcInterlacing();
void RunProcRenderPort();
void RunProcReverseLightColor();
void RunProcSetSeed();
void RunProcSunLightColor();
void RunProcSunPos();
void RunProcTest();
void RunProcTEXPARAM();

// Commands that read or write files
void RunProcLOAD2DHEIGHTFIELD_LANDSCAPE();
void RunProcLoadColorMap();
void RunProcLoadGroundColors();
void RunProcLoadHeightMap();
void RunProcLoadMap();
void RunProcRender();
void RunProcWriteGroundColors();
void RunProcWriteHeightMap();
void RunProcWriteParams();
void RunProcWriteTerragenRaw();

// Film commands: camera paths, frame numbering, anti-aliasing, video
void RunProcClearPath();
void RunProcFly();
void RunProcFrameDigits();
void RunProcFrameRate();
void RunProcKeyframe();
void RunProcLoadPath();
void RunProcPathSpeed();
void RunProcSupersample();

} // namespace qn
