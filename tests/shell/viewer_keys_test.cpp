// The added keys leave the existing ones alone; the help and status lines fit and say what they should.
#include "shell/viewer_keys.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "engine/key_codes.h"

namespace qn {
namespace {

// Every character once: the eight letters of the alternative set map onto the
// cursor block as the arrows, Home, End and the page keys do, nothing else maps.
TEST(TranslateAlternativeKey, MapsExactlyTheEightKeysOntoTheCursorBlock) {
    struct Row { unsigned char ch; int32_t code; };
    const Row table[] = {
        {'w', pc_key::Up},  {'s', pc_key::Down},     {'a', pc_key::Left},   {'d', pc_key::Right},
        {'q', pc_key::End}, {'e', pc_key::PageDown}, {' ', pc_key::PageUp}, {'c', pc_key::Home},
    };
    for (int ch = 0; ch < 256; ++ch) {
        SCOPED_TRACE(ch);
        const auto key = TranslateAlternativeKey(static_cast<unsigned char>(ch));
        const Row* row = nullptr;
        for (const Row& r : table) {
            if (r.ch == ch) row = &r;
        }
        if (row == nullptr) {
            EXPECT_FALSE(key.has_value());
            continue;
        }
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->Character, 0);
        EXPECT_EQ(key->Code, row->code);
    }
}

TEST(PitchKeyOf, MapsExactlyIKO) {
    for (int ch = 0; ch < 256; ++ch) {
        SCOPED_TRACE(ch);
        const PitchKey expected = ch == 'i' ? PitchKey::Up
                                : ch == 'k' ? PitchKey::Down
                                : ch == 'o' ? PitchKey::Level
                                            : PitchKey::None;
        EXPECT_EQ(PitchKeyOf(static_cast<unsigned char>(ch)), expected);
    }
}

// The added keys must not take a character that already does something: the
// texture, ground and landscape keys, Enter, Esc and Ctrl-D/Ctrl-Z at a console.
TEST(ViewerKeys, AddedKeysLeaveTheExistingCharactersAlone) {
    const std::string existing = "TtgrGR\r\n\x1b\x04\x1a";
    for (unsigned char ch : existing) {
        SCOPED_TRACE(int(ch));
        EXPECT_FALSE(TranslateAlternativeKey(ch).has_value());
        EXPECT_EQ(PitchKeyOf(ch), PitchKey::None);
    }
    for (int ch = 0; ch < 256; ++ch) {
        if (TranslateAlternativeKey(static_cast<unsigned char>(ch))) {
            EXPECT_EQ(PitchKeyOf(static_cast<unsigned char>(ch)), PitchKey::None) << ch;
        }
    }
}

TEST(ViewerHelpLines, FitTheOverlayAndNameEveryAddedKey) {
    for (bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen);
        const auto lines = ViewerHelpLines(fullScreen);
        ASSERT_FALSE(lines.empty());
        std::string all;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), kViewerHelpColumns) << line;
            for (unsigned char c : line) EXPECT_TRUE(c >= 32 && c < 127) << line;
            all += line + "\n";
        }
        for (const char* name : {"w/s", "a/d", "q/e", "Space/c", "i / k / o", "F1", "wheel", "Esc", "#eof"})
            EXPECT_NE(all.find(name), std::string::npos) << name;
        EXPECT_EQ(all.find("F12") != std::string::npos, fullScreen);
    }
}

TEST(ViewerStatusLine, FormatsTheCameraWithTheHeadingInOneTurn) {
    struct Row { ViewerStatus status; const char* expected; };
    const Row table[] = {
        {{12.34, 512.0f, 498.25f, 40.0f, 45.0f, 0}, "12.3 fps  x 512.0  y 498.2  z 40.0  heading 45  pitch 0"},
        {{0.0, -3.5f, 0.04f, 3.0f, -90.0f, -25}, "0.0 fps  x -3.5  y 0.0  z 3.0  heading 270  pitch -25"},
        {{61.0, 0.0f, 0.0f, 0.0f, 359.6f, 100}, "61.0 fps  x 0.0  y 0.0  z 0.0  heading 0  pitch 100"},
        {{5.0, 1.0f, 2.0f, 3.0f, 725.0f, 7}, "5.0 fps  x 1.0  y 2.0  z 3.0  heading 5  pitch 7"},
        {{5.0, 1.0f, 2.0f, 3.0f, -0.2f, 0}, "5.0 fps  x 1.0  y 2.0  z 3.0  heading 0  pitch 0"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(ViewerStatusLine(row.status), row.expected);
    }
}

} // namespace
} // namespace qn
