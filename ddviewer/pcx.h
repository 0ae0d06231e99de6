// PCX screenshots (version 5, run-length encoded) of a GROBJ, in the screen's
// pixel format: three planes for 4-byte pixels, one plane and the display
// palette for 1-byte pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/byte_sink.h"
#include "ddviewer/grobj.h"

namespace qn {

// The PCX run-length encoder. Runs go on across rows and planes; a run is at
// most 63 bytes; a single byte with both top bits set is written as a run of 1.
class PcxRunEncoder {
public:
    explicit PcxRunEncoder(std::vector<uint8_t>& out) : out_(out) {}
    void Feed(uint8_t b);
    void EndLine();                  // emits the pending run: no run goes on into the next scan line
    void Finish();                   // emits the pending run (by feeding NOT value once)

private:
    std::vector<uint8_t>& out_;
    uint8_t value_ = 0;
    int32_t length_ = 0;
};

constexpr int32_t kPcxHeaderBytes = 128;
constexpr int32_t kImageFormatPcx = 1;

// Encodes obj as a PCX file into sink. Only 1- and 4-byte pixels can be
// written; with other sizes nothing at all reaches the sink.
void EncodePcx(const GROBJ& obj, const ByteSink& sink);

// Writes obj to an open binary file; format 1 is PCX, other formats write nothing.
void SaveImage(const GROBJ& obj, std::FILE* file, const std::string& fileName, int32_t format);

// Module start-up: the screenshot names' base is the program path without
// its extension, from ProgramPath(); numbering restarts at 0.
void InitScreenshotBase();
std::string ScreenshotName(int32_t number);  // base + "_c" + number + ".pcx"
int32_t ScreenshotNumber();                  // one above the number used last

// Writes obj as PCX under the next name that does not exist yet.
void SaveScreenshot(const GROBJ& obj);

} // namespace qn
