// The line editor's keys and drawing, and the text driver's streams on top of it.
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ddviewer/editline.h"
#include "ddviewer/text.h"
#include "ddviewer/textdriver.h"
#include "memory_screen.h"

namespace qn {
namespace {

using test::MemoryScreen;

const std::string kLeft = std::string(1, '\0') + char(75);
const std::string kRight = std::string(1, '\0') + char(77);
const std::string kDelete = std::string(1, '\0') + char(83);
const std::string kF1 = std::string(1, '\0') + char(59);

// Hands out the keys one by one; running past the script fails the test and presses Esc.
KeySource Script(const std::string& keys) {
    auto next = std::make_shared<size_t>(0);
    return [keys, next]() -> uint8_t {
        if (*next >= keys.size()) {
            ADD_FAILURE() << "the editor read past its key script";
            return 27;
        }
        return static_cast<uint8_t>(keys[(*next)++]);
    };
}

// A background that differs in every pixel, so that a restore shows exactly.
void Paint(MemoryScreen& s) {
    for (int32_t y = 0; y <= s.obj.MaxY; ++y)
        for (int32_t x = 0; x <= s.obj.MaxX; ++x) s.Set(x, y, uint32_t(0x010000 + 977 * y + x));
}

TEST(EditLine, EditingKeys) {
    struct Row {
        const char* name;
        std::string start, keys;
        int32_t maxLength;
        bool result;
        std::string text;
    };
    const Row rows[] = {
        {"typing", "", "abc\r", 20, true, "abc"},
        {"starting text is kept", "hi", "!\r", 20, true, "hi!"},
        {"backspace", "", "abc\b\r", 20, true, "ab"},
        {"left then delete", "", "abc" + kLeft + kLeft + kDelete + "\r", 20, true, "ac"},
        {"insert in the middle", "", "abc" + kLeft + kLeft + "x\r", 20, true, "axbc"},
        {"cursor stops at both ends", "ab", kRight + kLeft + kLeft + kLeft + "<" + kRight + kRight + kRight + ">\r", 20, true, "<ab>"},
        {"delete at the end, backspace at the start", "ab", kDelete + kLeft + kLeft + "\b\r", 20, true, "ab"},
        {"other extended keys do nothing", "", "a" + kF1 + "b\r", 20, true, "ab"},
        {"maximum length", "", "abcdef\r", 4, true, "abcd"},
        {"escape returns the starting text", "hi", "abc\x1b", 20, false, "hi"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryScreen s(320, 64);
        std::string text = row.start;
        EXPECT_EQ(EditLine(s.obj, text, row.maxLength, Script(row.keys)), row.result);
        EXPECT_EQ(text, row.text);
        EXPECT_FALSE(s.obj.OpaqueText) << "OpaqueText is restored";
    }
}

TEST(EditLine, RefusesCharactersPastTheRightEdge) {
    MemoryScreen s(64, 32);
    GotoXY(s.obj, 6, 0);
    std::string text;
    EditLine(s.obj, text, 100, Script(std::string(20, 'x') + "\r"));
    // Accepted while the text end plus the bar stays left of MaxX - 8 = 55: 6 + 6 * 8 + 1 is not.
    EXPECT_EQ(text, std::string(6, 'x'));
}

TEST(EditLine, BackspaceRestoresTheBackground) {
    MemoryScreen s(200, 48);
    Paint(s);
    const std::vector<uint8_t> before = s.pixels;
    GotoXY(s.obj, 40, 16);
    std::string text;
    ASSERT_TRUE(EditLine(s.obj, text, 10, Script("abc\b\r")));
    EXPECT_EQ(text, "ab");
    // "ab" and the bar end at x = 40 + 16 + 1; from there on the background is back.
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            const bool drawn = y >= 16 && y < 32 && x >= 40 && x < 57;
            const uint32_t original = uint32_t(0x010000 + 977 * y + x);
            if (!drawn) {
                ASSERT_EQ(s.At(x, y), original) << x << "," << y;
            }
        }
    // The bar cursor is the column right after the text, in DrawColor.
    for (int32_t y = 16; y < 32; ++y) EXPECT_EQ(s.At(56, y), 0xFFFFFFu);
    EXPECT_NE(s.pixels, before);
}

TEST(EditLine, TextIsOpaqueAndStaysShownAfterEscape) {
    MemoryScreen s(200, 32);
    Paint(s);
    s.obj.BackColor = 0x000080;
    std::string text;
    EXPECT_FALSE(EditLine(s.obj, text, 10, Script("ab\x1b")));
    EXPECT_EQ(text, "");
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const uint32_t v = s.At(x, y);
            ASSERT_TRUE(v == 0xFFFFFF || v == 0x000080) << x << "," << y;
        }
    const uint8_t* b = GlyphRows(FontBlock(), 'b');
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(s.At(8 + x, y), (b[y] & (0x80 >> x)) ? 0xFFFFFFu : 0x000080u) << x << "," << y;
}

TEST(TextDriver, OutputGoesToPutCharWithLineEnds) {
    MemoryScreen s(320, 64);
    GraphOutputBuffer buffer(s.obj);
    std::ostream out(&buffer);
    out << "ab\ncd" << std::flush;
    EXPECT_EQ(s.obj.CursorX, 16);
    EXPECT_EQ(s.obj.CursorY, 16);
    out << '\t' << 'e';
    EXPECT_EQ(s.obj.CursorX, 40);
    EXPECT_NE(s.At(0 + 1, 16 + 5), 0u) << "the c is drawn at the start of the second line";
}

TEST(TextDriver, InputLinesComeFromTheLineEditor) {
    MemoryScreen s(320, 128);
    GraphInputBuffer buffer(s.obj, Script("12 x\r" "\x1b" "#eof\r"));
    std::istream in(&buffer);
    std::string all;
    for (int i = 0; i < 6 + 2 + 6; ++i) all += char(in.get());
    EXPECT_EQ(all, "12 x\r\n\r\n#eof\r\n");
    EXPECT_TRUE(in.good());
    EXPECT_EQ(s.obj.CursorX, 0) << "each line is closed with a line feed and a carriage return";
    EXPECT_EQ(s.obj.CursorY, 48);
}

TEST(TextDriver, InputLinesHoldAtMost255Characters) {
    MemoryScreen s(4000, 32);
    GraphInputBuffer buffer(s.obj, Script(std::string(300, 'q') + "\r"));
    std::istream in(&buffer);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, std::string(255, 'q') + "\r");
}

// Ctrl-D before any character of a line (keys without one, such as Ctrl
// itself, do not count) ends the input at once, without Enter; cleared, the
// stream reads the next line. After a character it is an ordinary one.
TEST(TextDriver, CtrlDFirstInALineEndsTheInputUntilCleared) {
    MemoryScreen s(640, 96);
    const std::string ctrl = std::string(1, '\0') + char(29);
    GraphInputBuffer buffer(s.obj, Script("A;\r" + ctrl + "\x04" "B\x04\r" "\x04"));
    std::istream in(&buffer);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "A;\r");
    EXPECT_FALSE(std::getline(in, line));
    EXPECT_TRUE(in.eof());
    in.clear();
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "B\x04\r");
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

} // namespace
} // namespace qn
