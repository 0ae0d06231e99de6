// The modes offered beside the menu's five.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddviewer/video_modes.h"

namespace qn {
namespace {

// The menu's five sizes; a display mode equal to one of them is not offered again.
const std::vector<PlatformSize> kFixed = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};

// "a 1280x720 w" per mode, w for a window, d for a display mode.
std::string Describe(const std::vector<ExtraMode>& modes) {
    std::string text;
    for (const ExtraMode& m : modes)
        text += std::string(text.empty() ? "" : ", ") + m.Letter + ' ' + std::to_string(m.Size.Width) + 'x' +
                std::to_string(m.Size.Height) + (m.Display ? " d" : " w");
    return text;
}

// Display modes that are not fixed come first, in order and each once (the repeated 1920x1200
// appears once). A 16:9 window follows only when no display mode is 16:9. An 800x500 desktop gets
// 640x360, and 600x300 gets no window. Zero and negative sizes are dropped.
TEST(ExtraVideoModes, DisplayModesThenA16By9WindowThatFits) {
    struct Case {
        const char* Name;
        std::vector<PlatformSize> Display;
        PlatformSize Desktop;
        const char* Expected;
    };
    const Case cases[] = {
        {"virtual screen: its one mode is a fixed one", {{1280, 1024}}, {1280, 1024}, "a 1280x720 w"},
        {"a 16:9 display mode makes the window unneeded",
         {{1920, 1080}, {1280, 1024}, {1280, 720}, {800, 600}}, {1920, 1040}, "a 1920x1080 d, b 1280x720 d"},
        {"16:10 panel", {{1920, 1200}, {1680, 1050}, {1920, 1200}}, {1920, 1170},
         "a 1920x1200 d, b 1680x1050 d, c 1920x1080 w"},
        {"small desktop", {}, {800, 500}, "a 640x360 w"},
        {"nothing 16:9 fits", {}, {600, 300}, ""},
        {"sizes that make no sense are left out", {{0, 0}, {-5, 10}}, {1024, 768}, "a 1024x576 w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Describe(ExtraVideoModes(kFixed, c.Display, c.Desktop)), c.Expected);
    }
}

// 40 modes, but the letters a..z without q give only 25. 'r' is the 17th letter, so it names index
// 16, width 2016. q and digits find no mode.
TEST(ExtraVideoModes, LettersSkipQAndStopAtZ) {
    std::vector<PlatformSize> many;
    for (int32_t i = 0; i < 40; ++i) many.push_back({2000 + i, 1000});
    const std::vector<ExtraMode> modes = ExtraVideoModes(kFixed, many, {4000, 3000});
    ASSERT_EQ(modes.size(), 25u);
    std::string letters;
    for (const ExtraMode& m : modes) letters += m.Letter;
    EXPECT_EQ(letters, "abcdefghijklmnoprstuvwxyz");
    EXPECT_EQ(ExtraModeFor(modes, 'r')->Size.Width, 2016);
    EXPECT_EQ(ExtraModeFor(modes, 'q'), nullptr);
    EXPECT_EQ(ExtraModeFor(modes, '1'), nullptr);
}

} // namespace
} // namespace qn
