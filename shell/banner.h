// The banner module that every program carries.
#pragma once

namespace qn {

// The banner module: an empty line and two banner lines at start-up; the same
// again at shut-down, followed by a wait for one line of standard input when
// waiting is on (the viewers; the headless runner turns it off).
void BannerStartUp();
void BannerShutDown();
void SetBannerWaitsForInput(bool wait);

} // namespace qn
