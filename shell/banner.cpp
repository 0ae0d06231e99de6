// The banner module that every program carries: two lines at start-up, the
// same two lines at shut-down, then (in the viewers) a wait for one line of input.
#include <iostream>
#include <string>

#include "base/trace.h"
#include "shell/banner.h"

namespace qn {

namespace {

constexpr const char* kBannerLines[2] = {
    "Quarlen voxel landscape renderer",
    "version 1.0 - scene scripts in, pictures out; default script default.qns",
};

bool waitsForInput = true;

void PrintBanner() {
    Trace(TraceKind::Info, std::string("\n") + kBannerLines[0] + '\n' + kBannerLines[1] + '\n', true);
}

} // namespace

void BannerStartUp() { PrintBanner(); }

void BannerShutDown() {
    PrintBanner();
    if (waitsForInput) {
        std::string line;
        std::getline(std::cin, line);
    }
}

void SetBannerWaitsForInput(bool wait) { waitsForInput = wait; }

} // namespace qn
