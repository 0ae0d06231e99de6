// What a run tells about its frames beside the pictures: the progress line on
// standard error (frames done, frames a second, time left; redrawn in place
// and erased at the end) and the statistics file of one JSON line per frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qn {

struct FrameReport {
    int64_t Index = 0;          // the frame's number among the run's RENDERs, from 0
    bool Written = false;       // a picture was written (the rest only for such frames)
    std::string File;           // the name written
    int32_t Width = 0, Height = 0;
    int64_t Bytes = 0;          // the picture file's size
    double Milliseconds = 0;    // drawing and saving
    int32_t Threads = 0;
};

// The progress line goes to `stream` (standard error) when on.
void SetProgressLine(bool on, std::FILE* stream);
// The statistics lines go to file (owned by the caller, kept open for the run).
void SetStatsFile(std::FILE* file);

// A command that renders count frames in a row (a path) says so first, so
// that the line can count them down; EndFrameGroup after its last.
void BeginFrameGroup(int64_t count);
void EndFrameGroup();

// Every frame, written or not (outside --frames' range, refused): the
// progress line counts them all; the statistics file gets the written ones.
void ReportFrame(const FrameReport& frame);

// The end of the run: the progress line is erased; the statistics flushed.
void EndFrameReports();

// One statistics line (no line end), for the tests: a JSON object with the
// fields index, file, width, height, bytes, ms, threads.
std::string StatsLine(const FrameReport& frame);

} // namespace qn
