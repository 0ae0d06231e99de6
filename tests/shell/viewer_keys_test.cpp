// The added keys leave the existing ones alone; the help and status lines fit and say what they should.
#include "shell/viewer_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "engine/key_codes.h"

namespace qn {
namespace {

// Every character once: the eight letters of the alternative set map onto the
// cursor block as the arrows, Home, End and the page keys do, nothing else maps.
TEST(TranslateAlternativeKey, MapsExactlyTheEightKeysOntoTheCursorBlock) {
    // Each row pairs a character with the pc_key code it must become.
    struct Row { unsigned char ch; int32_t code; };
    const Row table[] = {
        {'w', pc_key::Up},  {'s', pc_key::Down},     {'a', pc_key::Left},   {'d', pc_key::Right},
        {'q', pc_key::End}, {'e', pc_key::PageDown}, {' ', pc_key::PageUp}, {'c', pc_key::Home},
    };
    // All 256 byte values are tried, so any character that translates but is missing from the
    // table fails the test.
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
        // A translated key carries no character, only a code, just like the real cursor keys.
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
        // Only i, k and o give a pitch key; every other byte must give None.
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
    // No character may be both a movement key and a pitch key.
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
            // Only printable ASCII from 32 to 126 may appear, so no tab or control byte reaches
            // the overlay.
            for (unsigned char c : line) EXPECT_TRUE(c >= 32 && c < 127) << line;
            all += line + "\n";
        }
        for (const char* name :
             {"w/s", "a/d", "q/e", "Space/c", "i / k / o", "- / +", "p PNG", "v record", "F1", "wheel", "Esc", "#eof"})
            EXPECT_NE(all.find(name), std::string::npos) << name;
        // F12 is named only in full screen and F11 only in a window.
        EXPECT_EQ(all.find("F12") != std::string::npos, fullScreen);
        EXPECT_EQ(all.find("F11") != std::string::npos, !fullScreen);
    }
}

TEST(ViewerShortHelpLines, FitTheirBoxAndNameTheSameKeys) {
    for (bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen);
        const auto lines = ViewerShortHelpLines(fullScreen);
        // The short help is limited both in rows and in columns.
        EXPECT_LE(lines.size(), kShortHelpRows);
        std::string all;
        for (const std::string& line : lines) {
            EXPECT_LE(line.size(), kShortHelpColumns) << line;
            all += line + "\n";
        }
        for (const char* name :
             {"w/s", "a/d", "q/e", "Space/c", "i/k/o", "-/+", "p PNG", "v record", "F1", "Esc", "Enter", "Mouse"})
            EXPECT_NE(all.find(name), std::string::npos) << name;
        EXPECT_EQ(all.find("F11") != std::string::npos, !fullScreen);
    }
    // Two status lines, the speed, a gap and the short help fit 320 x 240 pixels of 8 x 16 glyphs with 4-pixel margins.
    EXPECT_LE(kShortHelpColumns, size_t((320 - 8) / 8));
    // (240-8)/16 = 14 rows; two status lines, the speed and a gap take four of them, which leaves
    // at most 10 rows for the short help. The columns come to (320-8)/8 = 39.
    EXPECT_LE(kShortHelpRows + 4, size_t((240 - 8) / 16));
}

TEST(WrapLine, BreaksAtBlanksAndCutsLongWords) {
    struct Row {
        const char* line;
        size_t columns;
        std::vector<std::string> expected;
    };
    // An empty line still gives one empty line, and blank runs are dropped at a break. A word
    // longer than the width is cut into pieces, and width 0 still returns "x" whole. The status
    // line breaks before "heading", because 34 characters plus two blanks and seven letters make
    // 43, which is more than 39.
    const Row table[] = {
        {"", 10, {""}},
        {"short", 10, {"short"}},
        {"exactly ten", 11, {"exactly ten"}},
        {"one two three", 7, {"one two", "three"}},
        {"a  b  c", 3, {"a", "b", "c"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"61.0 fps  x 300.5  y 200.2  z 60.0  heading 40  pitch 0", 39,
         {"61.0 fps  x 300.5  y 200.2  z 60.0", "heading 40  pitch 0"}},
        {"x", 0, {"x"}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(WrapLine(row.line, row.columns), row.expected);
    }
}

TEST(FitOverlay, TakesTheFullHelpWhereItFitsElseTheShortOneAndNeverOverflows) {
    const std::vector<std::string> status = {"61.0 fps  x 300.5  y 200.2  z 60.0  heading 40  pitch 0",
                                             "flight speed 1x (- / +)"};
    struct Row {
        size_t columns, rows;
        bool full;  // the full help expected
    };
    for (bool fullScreen : {false, true}) {
        // At the widest help line's width the full help fits; one column less must fall back to
        // the short help.
        size_t widest = 0;
        for (const std::string& line : ViewerHelpLines(fullScreen)) widest = std::max(widest, line.size());
        // The status wraps into two lines below 57 columns.
        // The full help and the two status lines, one line less, and so on.
        const size_t tall = ViewerHelpLines(fullScreen).size() + 2;
        // tall is the full help plus the two status lines, so it fits exactly at 61 columns, while
        // one row less forces the short help. 39 x 14 is the 320 x 240 box from above.
        const Row table[] = {{79, 30, true},    {61, tall, true}, {widest, 30, true}, {widest - 1, 30, false},
                             {79, tall - 1, false}, {39, 14, false},  {20, 5, false},     {0, 0, false}};
        for (const Row& row : table) {
            SCOPED_TRACE(testing::Message() << fullScreen << " " << row.columns << "x" << row.rows);
            const auto lines = FitOverlay({}, fullScreen, status, row.columns, row.rows);
            EXPECT_LE(lines.size(), row.rows);
            // The width bound is at least 1, so the 0 x 0 row is still checked; with zero rows it
            // must return no lines.
            for (const std::string& line : lines) EXPECT_LE(line.size(), std::max<size_t>(row.columns, 1)) << line;
            // The full help is recognised by its first line.
            const bool full = !lines.empty() && lines[0] == ViewerHelpLines(fullScreen)[0];
            EXPECT_EQ(full, row.full);
            // Wherever the short box fits, the last line must be the last status line, so wrapping
            // and trimming never drop the speed line.
            if (row.rows >= 14 && row.columns >= 39) {
                EXPECT_EQ(lines.back(), status.back()) << "the status is cut off";
            }
        }
    }
}

TEST(SpeedSetting, StepsDoubleAndHalveWithinThreeEitherWay) {
    for (int ch = 0; ch < 256; ++ch) {
        // Both '+' and '=' mean faster, and '-' means slower.
        const SpeedKey expected = ch == '+' || ch == '=' ? SpeedKey::Faster : ch == '-' ? SpeedKey::Slower : SpeedKey::None;
        EXPECT_EQ(SpeedKeyOf(static_cast<unsigned char>(ch)), expected) << ch;
        if (expected != SpeedKey::None) {
            // The speed characters must not collide with the movement keys or the pitch keys.
            EXPECT_FALSE(TranslateAlternativeKey(static_cast<unsigned char>(ch)).has_value()) << ch;
            EXPECT_EQ(PitchKeyOf(static_cast<unsigned char>(ch)), PitchKey::None) << ch;
        }
    }
    struct Row {
        int32_t setting;
        float factor;
        const char* text;
    };
    // The factor is 2 to the setting: -3 gives 0.125, shown as the fraction 1/8x, and 3 gives 8x.
    const Row table[] = {{-3, 0.125f, "flight speed 1/8x (- / +)"}, {-1, 0.5f, "flight speed 1/2x (- / +)"},
                         {0, 1.0f, "flight speed 1x (- / +)"},      {2, 4.0f, "flight speed 4x (- / +)"},
                         {3, 8.0f, "flight speed 8x (- / +)"}};
    for (const Row& row : table) {
        EXPECT_EQ(SpeedFactor(row.setting), row.factor);
        EXPECT_EQ(SpeedText(row.setting), row.text);
    }
    // StepSpeed moves one step at a time and stops at 3 and at -3; None leaves the setting as it
    // is.
    EXPECT_EQ(StepSpeed(0, SpeedKey::Faster), 1);
    EXPECT_EQ(StepSpeed(3, SpeedKey::Faster), 3);
    EXPECT_EQ(StepSpeed(-3, SpeedKey::Slower), -3);
    EXPECT_EQ(StepSpeed(2, SpeedKey::None), 2);
}

TEST(LimitedPitch, StaysWithinThePicturesHeight) {
    // The pitch is clamped to the range from minus the height to plus the height.
    EXPECT_EQ(LimitedPitch(1000, 500), 500);
    EXPECT_EQ(LimitedPitch(-1000, 500), -500);
    EXPECT_EQ(LimitedPitch(499, 500), 499);
    // A 64-bit input of 2^40 still clamps to 480, and a height of 0 always gives 0.
    EXPECT_EQ(LimitedPitch(int64_t{1} << 40, 480), 480);
    EXPECT_EQ(LimitedPitch(7, 0), 0);
}

TEST(ViewerStatusLine, FormatsTheCameraWithTheHeadingInOneTurn) {
    struct Row { ViewerStatus status; const char* expected; };
    // The heading is shown in whole degrees from 0 to 359. -90 becomes 270, 725 becomes 5, and
    // 359.6 rounds to 360, which shows as 0; -0.2 also shows as 0. Values keep one decimal, so
    // 498.25 shows as 498.2 and 0.04 as 0.0.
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
