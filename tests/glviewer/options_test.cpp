// glviewer's own options and the text helpers of its window: option parsing
// and the text box over the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "glviewer/options.h"
#include "glviewer/overlay.h"

namespace qn::test {
namespace {

// Both parsers see every text: sizes need two sides from 1 to 16384 with an x or X between them
// and no sign, while geometries also take a WxH+X+Y or +X+Y form with an optional leading '='. An
// offset needs both its parts.
TEST(ViewerOptions, WindowSizesAndGeometries) {
    struct Case {
        const char* text;
        bool size;      // a valid --size value
        bool geometry;  // a valid -geometry value
        int32_t width, height;
    };
    // The 16384 and 16385 rows mark the upper bound, and "99999999999x1" has a side past the int32
    // range, which must be refused rather than wrap.
    const Case cases[] = {
        {"800x600", true, true, 800, 600},
        {"1X1", true, true, 1, 1},
        {"16384x16384", true, true, 16384, 16384},
        {"16385x100", false, false, 0, 0},
        {"0x100", false, false, 0, 0},
        {"-5x100", false, false, 0, 0},
        {"+5x100", false, false, 0, 0},
        {"800x", false, false, 0, 0},
        {"x600", false, false, 0, 0},
        {"800", false, false, 0, 0},
        {"800x600x2", false, false, 0, 0},
        {"99999999999x1", false, false, 0, 0},
        {"", false, false, 0, 0},
        {"800x600+10+20", false, true, 0, 0},
        {"=800x600-0+5", false, true, 0, 0},
        {"+10+20", false, true, 0, 0},
        {"800x600+10", false, false, 0, 0},
        {"800x600+", false, false, 0, 0},
        {"+10+20x", false, false, 0, 0},
        {"=", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t w = 0, h = 0;
        EXPECT_EQ(ParseWindowSize(c.text, w, h), c.size);
        // Width and height are compared only for valid sizes, so what a failed parse leaves in w
        // and h is not pinned.
        if (c.size) {
            EXPECT_EQ(w, c.width);
            EXPECT_EQ(h, c.height);
        }
        EXPECT_EQ(ValidGeometry(c.text), c.geometry);
    }
}

// What GLUT is left with, the script found among GLUT's options, and the
// message for a bad argument.
TEST(ViewerOptions, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> glut;  // argv after parsing, program name included
        std::string script;
        bool quiet, sizeGiven, geometrySize, geometryPlace;
        int32_t width, height;
        // Only a leading part is given, because the full message may carry more text after it.
        std::string error;  // a part of the message
    };
    // With no --size the size stays 500x500, and with no script it is "default.qns". The first
    // free argument is the script, yet it stays in argv. "--" ends option parsing, so "-foo"
    // becomes the script. GLUT's own options keep their order in argv. The viewer's -q, --size, -C
    // and --threads are taken out.
    const Case cases[] = {
        {{}, true, {"glviewer"}, "default.qns", false, false, false, false, 500, 500, ""},
        {{"a.qns", "b.qns"}, true, {"glviewer", "a.qns", "b.qns"}, "a.qns", false, false, false, false, 500, 500, ""},
        {{"--quiet", "a.qns"}, true, {"glviewer", "a.qns"}, "a.qns", true, false, false, false, 500, 500, ""},
        {{"a.qns", "-q", "--size", "320x200"}, true, {"glviewer", "a.qns"}, "a.qns", true, true, false, false, 320, 200, ""},
        {{"--size=64x48"}, true, {"glviewer"}, "default.qns", false, true, false, false, 64, 48, ""},
        {{"-geometry", "=+3-4"}, true, {"glviewer", "-geometry", "=+3-4"}, "default.qns", false, false, false, true,
         500, 500, ""},
        {{"-geometry", "=40x30"}, true, {"glviewer", "-geometry", "=40x30"}, "default.qns", false, false, true, false,
         500, 500, ""},
        {{"-geometry", "300x200+5+5", "-display", ":3", "-sync", "s.qns"}, true,
         {"glviewer", "-geometry", "300x200+5+5", "-display", ":3", "-sync", "s.qns"}, "s.qns", false, false, true,
         true, 500, 500, ""},
        {{"--size", "0x5"}, false, {}, "", false, false, false, false, 0, 0, "bad argument '--size 0x5': give WxH, each side from 1 to 16384"},
        {{"--size=big"}, false, {}, "", false, false, false, false, 0, 0, "bad argument '--size=big': give WxH"},
        {{"--size"}, false, {}, "", false, false, false, false, 0, 0, "bad argument '--size': needs a value WxH"},
        {{"-geometry", "12q"}, false, {}, "", false, false, false, false, 0, 0, "bad argument '-geometry 12q': give WxH, WxH+X+Y or +X+Y"},
        {{"s.qns", "-geometry"}, false, {}, "", false, false, false, false, 0, 0, "bad argument '-geometry': needs a value WxH+X+Y"},
        {{"--bogus"}, false, {}, "", false, false, false, false, 0, 0, "bad argument '--bogus': unknown option"},
        {{"-foo", "s.qns"}, false, {}, "", false, false, false, false, 0, 0, "bad argument '-foo': unknown option"},
        {{"-q", "--quiet"}, false, {}, "", false, false, false, false, 0, 0, "bad argument '--quiet': given twice"},
        {{"--", "-foo"}, true, {"glviewer", "-foo"}, "-foo", false, false, false, false, 500, 500, ""},
        {{"-C", "d", "-iconic", "--threads=2", "s.qns"}, true, {"glviewer", "-iconic", "s.qns"}, "s.qns", false, false,
         false, false, 500, 500, ""},
    };
    for (const Case& c : cases) {
        // Builds argv as main receives it: the program name first and a null entry after the last
        // argument. The entries point into storage, which outlives the parse; ParseViewerOptions
        // may shrink argc and rewrite argv in place.
        std::vector<std::string> storage = {"glviewer"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        SCOPED_TRACE(testing::PrintToString(c.args));

        ViewerOptions options;
        const auto bad = ParseViewerOptions(argc, argv.data(), options);
        // An empty result means success; otherwise BadArgumentMessage turns the returned value
        // into the text checked below.
        const std::string error = bad ? BadArgumentMessage("glviewer", *bad) : "";
        ASSERT_EQ(!bad, c.ok) << error;
        if (!c.ok) {
            // A find result of 0 means the message starts with the program name, a colon and the
            // expected part.
            EXPECT_EQ(error.find("glviewer: " + c.error), 0u) << error;
            continue;
        }
        // Only the first argc entries count, because the parse lowers argc as it removes
        // arguments.
        std::vector<std::string> left(argv.begin(), argv.begin() + argc);
        EXPECT_EQ(left, c.glut);
        // The list must stay null-terminated after shrinking.
        EXPECT_EQ(argv[argc], nullptr);
        EXPECT_EQ(options.Script, c.script);
        EXPECT_EQ(options.Quiet, c.quiet);
        EXPECT_EQ(options.SizeGiven, c.sizeGiven);
        EXPECT_EQ(options.GeometrySize, c.geometrySize);
        EXPECT_EQ(options.GeometryPlace, c.geometryPlace);
        EXPECT_EQ(options.Width, c.width);
        EXPECT_EQ(options.Height, c.height);
    }
}

// --screenshots DIR names the folder of p's pictures and v's flights; GLUT never sees it.
TEST(ViewerOptions, ScreenshotFolder) {
    struct Case {
        std::vector<std::string> args;
        std::string folder;  // "!" for a bad argument
    };
    // An empty value, a missing value and a second --screenshots are each refused; a value with a
    // space is kept whole.
    const Case cases[] = {
        {{"s.qns"}, ""},
        {{"--screenshots", "shots", "s.qns"}, "shots"},
        {{"s.qns", "--screenshots=/tmp/a b"}, "/tmp/a b"},
        {{"--screenshots="}, "!"},
        {{"--screenshots"}, "!"},
        {{"--screenshots", "a", "--screenshots", "b"}, "!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> storage = {"glviewer"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(storage.size());
        ViewerOptions options;
        const auto bad = ParseViewerOptions(argc, argv.data(), options);
        ASSERT_EQ(bool(bad), c.folder == "!");
        if (bad) continue;
        EXPECT_EQ(options.ScreenshotFolder, c.folder);
        // Neither the option nor its "=" form may be left in argv for GLUT.
        for (int i = 0; i < argc; ++i) EXPECT_EQ(std::string(argv[i]).find("screenshots"), std::string::npos);
    }
}

// Alpha starts at 0x80 and i times 0x010305 varies each colour byte between neighbours, so
// darkening shows in every channel; for example, i = 1 gives 0x80010305.
std::vector<uint32_t> Pattern(int32_t width, int32_t height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x80000000u + static_cast<uint32_t>(i * 0x010305u);
    return pixels;
}

// The box darkens and writes white text inside its corner, leaves the rest,
// and taking it away gives back every pixel; pictures smaller than the box clip it.
TEST(TextBox, DrawsInsideItsCornerAndPutsThePictureBack) {
    struct Case {
        int32_t width, height;
    };
    // The cases are a picture roomier than the box, one smaller in both sides, 1x1, an empty one,
    // and a wide one only 3 rows high.
    for (const Case c : {Case{200, 100}, Case{30, 10}, Case{1, 1}, Case{0, 0}, Case{500, 3}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::vector<uint32_t> original = Pattern(c.width, c.height);
        std::vector<uint32_t> pixels = original;
        const DisplayPicture picture{pixels.data(), c.width, c.height};
        TextBox box;
        const std::vector<std::string> lines = {"AB", "\xDB"};  // the full block lights its whole cell
        box.Draw(picture, lines);
        // The box: 4 pixels of margin, 2 glyphs wide, 2 lines high.
        const int32_t boxWidth = std::min(c.width, 4 + 16 + 4), boxHeight = std::min(c.height, 4 + 32 + 4);
        int32_t white = 0;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const size_t i = static_cast<size_t>(y) * c.width + x;
                if (x >= boxWidth || y >= boxHeight) {
                    ASSERT_EQ(pixels[i], original[i]) << x << "," << y;
                } else if (pixels[i] == 0xFFFFFFFFu) {
                    ++white;
                } else {
                    // Inside the box, each colour byte is shifted right by 2 and the alpha byte is
                    // kept. The 0x3F mask stops bits moving into the next channel: 0x80010305
                    // becomes 0x80000001.
                    ASSERT_EQ(pixels[i], (original[i] & 0xFF000000u) | ((original[i] >> 2) & 0x3F3F3Fu));
                }
            }
        }
        // This is the second line's first cell: x from 4 (the margin) to 11, and y from 20 (4 +
        // 16) to 35. It is checked only where the picture holds it whole.
        if (c.width >= 12 && c.height >= 36) {
            for (int32_t y = 20; y < 36; ++y) {
                for (int32_t x = 4; x < 12; ++x) {
                    EXPECT_EQ(pixels[static_cast<size_t>(y) * c.width + x], 0xFFFFFFFFu);
                }
            }
        }
        if (c.width >= 24 && c.height >= 40) {
            // The full cell alone gives 8 × 16 = 128 white pixels, so more than that means the
            // first line's letters were drawn too.
            EXPECT_GT(white, 128);
        }
        // A second Draw must not keep the darkened pixels as the background, or Remove would not
        // restore the original.
        box.Draw(picture, lines);  // drawn again over itself: still the same picture underneath
        box.Remove(picture);
        EXPECT_EQ(pixels, original);
        // Remove with no box drawn leaves the picture untouched.
        box.Remove(picture);  // nothing drawn: nothing changes
        EXPECT_EQ(pixels, original);
    }
}

} // namespace
} // namespace qn::test
