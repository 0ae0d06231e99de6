// The P6 header reader and encoder, on bytes in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/ppm.h"

namespace qn {
namespace {

// One header case: the status expected and, for kOk, the three field texts exactly as read and the
// input left unread after the header.
struct HeaderCase {
    const char* name;
    std::string input;
    P6HeaderStatus status;
    const char* width;
    const char* height;
    const char* maxValue;
    std::string rest;  // what is left for the pixel data
};

// Gives count spaces, to probe how many separators the reader accepts before a field.
std::string Separators(int count) { return std::string(count, ' '); }

// As the cases show, space, CR, LF, comma and semicolon separate fields, while a tab does not and
// stays in the field. A # opens a comment only where a field would start, and a field may follow
// the magic directly. Exactly one separator after the third field is consumed, so in "P6 256 1024
// 255\n\nX" the second line feed is left as pixel data.
TEST(P6HeaderTest, Table) {
    using S = P6HeaderStatus;
    // 255 bytes is the longest field accepted; one more gives kTooLong.
    const std::string longest(255, '1');
    // At most 255 separators may come before a field, counted across a comment, so 200 and then 56
    // makes 256 and fails. A comment may be up to 4096 bytes including its #. Under two bytes
    // gives kTruncated even when the first byte is wrong, while two wrong bytes give kBadMagic.
    // Input ending inside a comment is kMalformed, but input ending just after a comment's line
    // end is kTruncated.
    const HeaderCase cases[] = {
        {"line feeds", "P6\n256 1024\n255\nXYZ", S::kOk, "256", "1024", "255", "XYZ"},
        {"comment after magic", "P6\n# made by hand\n256 1024\n255\nXYZ", S::kOk, "256", "1024", "255", "XYZ"},
        {"comment between fields", "P6 256\r# c\r\n1024 255\nX", S::kOk, "256", "1024", "255", "X"},
        {"commas and semicolons", "P6,256;1024,255;X", S::kOk, "256", "1024", "255", "X"},
        {"only one separator ends the header", "P6 256 1024 255\n\nX", S::kOk, "256", "1024", "255", "\nX"},
        {"no separator before the first field", "P6256 1024 255 X", S::kOk, "256", "1024", "255", "X"},
        {"tab is not a separator", "P6\n256\t1024 255\nAB C", S::kOk, "256\t1024", "255", "AB", "C"},
        {"# inside a field", "P6 2#6 1 2 X", S::kOk, "2#6", "1", "2", "X"},
        {"end of file ends the last field", "P6 256 1024 255", S::kOk, "256", "1024", "255", ""},
        {"255 separators", "P6" + Separators(255) + "256 1 2 X", S::kOk, "256", "1", "2", "X"},
        {"256 separators", "P6" + Separators(256) + "256 1 2 X", S::kMalformed, "", "", "", ""},
        {"separators count across a comment", "P6" + Separators(200) + "#\n" + Separators(56) + "256 1 2 X",
         S::kMalformed, "", "", "", ""},
        {"P3", "P3\n256 1024\n255\n", S::kBadMagic, "", "", "", ""},
        {"empty file", "", S::kTruncated, "", "", "", ""},
        {"one byte", "P", S::kTruncated, "", "", "", ""},
        {"one wrong byte", "Q", S::kTruncated, "", "", "", ""},
        {"magic only", "P6", S::kMalformed, "", "", "", ""},
        {"ends in separators", "P6 256 1024   ", S::kMalformed, "", "", "", ""},
        {"two fields", "P6 256 1024", S::kMalformed, "", "", "", ""},
        {"comment without line end", "P6\n# no end", S::kMalformed, "", "", "", ""},
        {"ends right after a comment", "P6\n# comment\n", S::kTruncated, "", "", "", ""},
        {"255-byte field", "P6 " + longest + " 1 2 X", S::kOk, longest.c_str(), "1", "2", "X"},
        {"256-byte field", "P6 " + std::string(256, '1') + " 1 2 X", S::kTooLong, "", "", "", ""},
        {"4096-byte comment", "P6 #" + std::string(4095, 'c') + "\n256 1 2 X", S::kOk, "256", "1", "2", "X"},
        {"4097-byte comment", "P6 #" + std::string(4096, 'c') + "\n256 1 2 X", S::kTooLong, "", "", "", ""},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        size_t at = 0;
        // The callback hands out one byte at a time as 0 to 255, and -1 at the end. Casting
        // through uint8_t keeps bytes above 127 from going negative and looking like the end. at
        // records how far the reader pulled.
        const P6Header header = ReadP6Header([&] { return at < c.input.size() ? static_cast<uint8_t>(c.input[at++]) : -1; });
        EXPECT_EQ(header.Status, c.status);
        // Field texts and the unread rest are compared only for a successful read.
        if (c.status != P6HeaderStatus::kOk) continue;
        EXPECT_EQ(header.Width, c.width);
        EXPECT_EQ(header.Height, c.height);
        EXPECT_EQ(header.MaxValue, c.maxValue);
        EXPECT_EQ(c.input.substr(at), c.rest);
    }
}

// An endless stream (a field or a comment without an end) is given up on after
// a bounded number of bytes instead of being held or read for ever.
TEST(P6HeaderTest, EndlessFieldsAndCommentsStopAtTheirBound) {
    // After the start, the stream gives '1' for ever. The 100000000-byte cap ends the test only if
    // the reader never gives up, and fewer than 5000 bytes pulled shows it stopped within a few
    // thousand bytes.
    for (const std::string start : {"P6 ", "P6 256 #"}) {
        SCOPED_TRACE(start);
        size_t at = 0;
        const P6Header header = ReadP6Header([&]() -> int {
            if (at >= 100000000) return -1;
            // The comma expression counts bytes past the start too, so at measures everything the
            // reader took.
            return at < start.size() ? static_cast<uint8_t>(start[at++]) : (++at, '1');
        });
        EXPECT_EQ(header.Status, P6HeaderStatus::kTooLong);
        EXPECT_LT(at, 5000u);
    }
}

// Accepted forms are an optional sign, then decimal with leading zeros, $ for hexadecimal in
// either case, or % for binary, after optional leading tabs or spaces; for example, $400 is 4 ×
// 256 = 1024. Values must fit in int32_t, so 2147483648 and $80000000 fail. Trailing characters,
// an inner space and a 0x prefix also fail.
TEST(P6HeaderTest, HeaderIntegers) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"1024", true, 1024},     {"0256", true, 256},       {"\t 12", true, 12},
        {"+5", true, 5},          {"-7", true, -7},          {"$400", true, 1024},
        {"$fF", true, 255},       {"-$10", true, -16},       {"%101", true, 5},
        {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0}, {"$80000000", false, 0},   {"", false, 0},
        {"-", false, 0},          {"$", false, 0},           {"12a", false, 0},
        {"%2", false, 0},         {"1 2", false, 0},         {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Preset so that a success which leaves value untouched would not match; on failure, value
        // is not checked.
        int32_t value = 12345;
        EXPECT_EQ(ParseHeaderInteger(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// Collects everything EncodeP6 writes through the AppendTo sink into one vector.
std::vector<uint8_t> Encode(const ArrayView& view) {
    std::vector<uint8_t> out;
    EncodeP6(view, AppendTo(out));
    return out;
}

TEST(P6EncoderTest, TopRowFirstColumnMajorSource) {
    // A 2 x 3 picture stored column by column with row 0 at the bottom.
    const int32_t w = 2, h = 3;
    std::vector<uint32_t> pixels(w * h);
    // Red is 0x10 times (column plus one), green is the row and blue is 0x5A; the 0xAB top byte
    // must not reach the file. For x = 1, y = 2 the pixel is 0xAB20025A and yields 0x20, 2, 0x5A.
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) pixels[x * h + y] = 0xAB000000u | uint32_t(0x10 * (x + 1)) << 16 | uint32_t(y) << 8 | 0x5A;
    // Steps are in bytes: 4 × h = 12 between columns and 4 between rows, so each column is
    // contiguous.
    const ArrayView view{4 * h, 4, w, h, pixels.data(), kElementUInt32};
    std::vector<uint8_t> expected{'P', '6', ' ', '2', ' ', '3', ' ', '2', '5', '5', '\n',
                                  0x10, 2, 0x5A, 0x20, 2, 0x5A,    // top row: y = 2
                                  0x10, 1, 0x5A, 0x20, 1, 0x5A,
                                  0x10, 0, 0x5A, 0x20, 0, 0x5A};   // bottom row: y = 0
    EXPECT_EQ(Encode(view), expected);
}

// Rows are gathered in bands: heights around a band's edge, column-major and
// row-major views (and one with padded strides) give the pixels row by row,
// top first, as a pixel-by-pixel reading does.
TEST(P6EncoderTest, EveryHeightAndLayoutReadsPixelByPixel) {
    struct Case { int32_t Width, Height; bool ColumnMajor; int32_t Pad; };
    for (const Case c : {Case{3, 1, true, 0}, Case{5, 15, true, 0}, Case{4, 16, true, 0}, Case{7, 17, true, 0},
                         Case{2, 33, true, 0}, Case{6, 18, false, 0}, Case{3, 20, true, 3}, Case{1, 40, false, 2}}) {
        SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << (c.ColumnMajor ? " by columns" : " by rows")
                                        << " pad " << c.Pad);
        // inner is the length of the contiguous run (a column or a row) and outer is the number of
        // runs. Pad unused elements follow each run, filled with 0xEE so that reading them would
        // show in the output.
        const int32_t inner = c.ColumnMajor ? c.Height : c.Width;
        const int32_t outer = c.ColumnMajor ? c.Width : c.Height;
        std::vector<uint32_t> pixels(size_t(inner + c.Pad) * outer, 0xEEEEEEEEu);
        const int32_t line = 4 * (inner + c.Pad);
        const ArrayView view = c.ColumnMajor ? ArrayView{line, 4, c.Width, c.Height, pixels.data(), kElementUInt32}
                                             : ArrayView{4, line, c.Width, c.Height, pixels.data(), kElementUInt32};
        auto at = [&](int32_t x, int32_t y) -> uint32_t& {
            // The view's byte steps divided by the 4-byte element size give the element index.
            return pixels[(size_t(x) * view.XStep + size_t(y) * view.YStep) / 4];
        };
        for (int32_t x = 0; x < c.Width; ++x)
            for (int32_t y = 0; y < c.Height; ++y) at(x, y) = uint32_t(x * 0x010307 + y * 0x0B0D01) & 0xFFFFFF;
        const std::string header = P6HeaderText(c.Width, c.Height);
        std::vector<uint8_t> expected(header.begin(), header.end());
        // The expected bytes come straight from the definition: rows from y = Height - 1 down to
        // 0, and each pixel as its bits 16, 8 and 0.
        for (int32_t y = c.Height - 1; y >= 0; --y)
            for (int32_t x = 0; x < c.Width; ++x)
                for (int shift : {16, 8, 0}) expected.push_back(uint8_t(at(x, y) >> shift));
        EXPECT_EQ(Encode(view), expected);
    }
}

TEST(P6EncoderTest, EmptyPictureIsHeaderOnly) {
    // A zero-sized view with no data still gives a full header and no pixel bytes.
    const ArrayView view{0, 0, 0, 0, nullptr, 0};
    const std::string header = "P6 0 0 255\n";
    EXPECT_EQ(Encode(view), std::vector<uint8_t>(header.begin(), header.end()));
}

TEST(P6EncoderTest, HeaderText) {
    EXPECT_EQ(P6HeaderText(640, 480), "P6 640 480 255\n");
    EXPECT_EQ(P6HeaderText(640, 480).size(), 15u);
}

} // namespace
} // namespace qn
