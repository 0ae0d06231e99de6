// Colour pictures: every PNG colour type and depth, JPEG and P6 read once with
// samples that show the byte and channel order, the refusals, and the
// resampling of a picture to the map's cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "engine/engine.h"
#include "interp/color_picture.h"
#include "interp/ground_colors.h"

namespace qn {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the most significant byte first, which is the byte order PNG uses for lengths and sizes.
void Put32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// Lays out a PNG chunk: data length, four-byte type, data, then a CRC-32 over type and data
// together. The length excludes the type.
void Chunk(Bytes& png, const char* type, const Bytes& data) {
    Put32(png, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    Put32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG made from its chunks here: one row per entry of rows (filter byte 0
// added), a palette when given.
Bytes MakePng(uint32_t width, int depth, int colorType, const std::vector<Bytes>& rows, const Bytes& palette = {}) {
    // PNG file signature.
    Bytes png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    Bytes header;
    Put32(header, width);
    Put32(header, static_cast<uint32_t>(rows.size()));
    // Compression, filter and interlace methods are all 0, so rows are stored in order without
    // interlacing.
    header.insert(header.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colorType), 0, 0, 0});
    Chunk(png, "IHDR", header);
    if (!palette.empty()) Chunk(png, "PLTE", palette);
    Bytes raw;
    for (const Bytes& row : rows) {
        // Filter type 0 (none) keeps each row's bytes exactly as given, so the decoded samples are
        // the test's own bytes.
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // compress needs its worst-case size up front, reports the real size through size, and the
    // buffer is then cut to that size. Its zlib stream is the form IDAT expects.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(size);
    compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(size);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", {});
    return png;
}

// A JPEG of one colour (or grey), quality 100, made with libjpeg's encoder.
Bytes MakeJpeg(int width, int height, int components, const uint8_t* pixel) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer and sets out and size when compression finishes.
    // The bytes are copied out before the buffer is freed.
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    Bytes row(static_cast<size_t>(width) * components);
    // Repeats one pixel's components along the row, so a single row serves for every scanline and
    // the picture is one colour.
    for (size_t i = 0; i < row.size(); ++i) row[i] = pixel[i % static_cast<size_t>(components)];
    JSAMPROW rows[1] = {row.data()};
    while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
    jpeg_finish_compress(&info);
    Bytes bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Each expected pixel is packed as 0xRRGGBB with alpha dropped. 16-bit samples become 8 bits by
// rounding v / 257: 0xFF00 gives 254 (0xFE). Sub-byte grey is scaled to full range: 4-bit 3
// becomes 0x33, 1-bit 1 becomes 0xFF. Bits are read most significant first, so 0b10 then 0b00
// selects palette entries 2 and 0.
TEST(ColorPicture, EveryKindWithItsChannelOrder) {
    const Bytes palette = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct Case {
        const char* what;
        Bytes file;
        std::vector<uint32_t> pixels;
    };
    const Case cases[] = {
        {"8-bit RGB", MakePng(2, 8, 2, {{0x10, 0x20, 0x30, 0xFF, 0x00, 0x80}}), {0x102030, 0xFF0080}},
        {"8-bit RGBA", MakePng(1, 8, 6, {{1, 2, 3, 4}}), {0x010203}},
        // 16-bit samples high byte first: 0x1234 -> 18, 0x8000 -> 128 (127.50..), 0xFFFF -> 255
        {"16-bit RGB", MakePng(1, 16, 2, {{0x12, 0x34, 0x80, 0x00, 0xFF, 0xFF}}), {0x1280FF}},
        {"16-bit RGBA", MakePng(1, 16, 6, {{0x12, 0x34, 0x80, 0x00, 0xFF, 0xFF, 0, 0}}), {0x1280FF}},
        {"8-bit grey", MakePng(1, 8, 0, {{0x7F}}), {0x7F7F7F}},
        {"16-bit grey", MakePng(1, 16, 0, {{0xFF, 0x00}}), {0xFEFEFE}},
        {"1-bit grey", MakePng(3, 1, 0, {{0b10100000}}), {0xFFFFFF, 0, 0xFFFFFF}},
        {"4-bit grey", MakePng(2, 4, 0, {{0xF3}}), {0xFFFFFF, 0x333333}},
        {"8-bit grey with alpha", MakePng(1, 8, 4, {{9, 200}}), {0x090909}},
        {"2-bit palette", MakePng(2, 2, 3, {{0b10000000}}, palette), {0x070809, 0x010203}},
        {"8-bit palette, two rows", MakePng(1, 8, 3, {{1}, {2}}, palette), {0x040506, 0x070809}},
        {"P6", Text("P6\n# hand made\n2 1\n255\n\x01\x02\x03\x04\x05\x06"), {0x010203, 0x040506}},
        {"P6 16-bit", Text(std::string("P6 1 1 65535\n\x12\x34\x80\x00\xFF\xFF", 19)), {0x1280FF}},
        {"P5", Text("P5 1 1 255\n\x40"), {0x404040}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ColorPicture picture;
        std::string problem;
        // On failure problem carries the reason, which the streamed message shows.
        ASSERT_TRUE(ReadColorPicture(c.file, picture, problem)) << problem;
        EXPECT_EQ(picture.Pixels, c.pixels);
        // Pixels are one entry per pixel, row by row, so their count must be width times height.
        EXPECT_EQ(static_cast<size_t>(picture.Width) * picture.Height, c.pixels.size());
    }
}

TEST(ColorPicture, JpegInColourAndGrey) {
    const uint8_t red[3] = {200, 30, 60};
    ColorPicture picture;
    std::string problem;
    ASSERT_TRUE(ReadColorPicture(MakeJpeg(16, 8, 3, red), picture, problem)) << problem;
    EXPECT_EQ(picture.Width, 16);
    EXPECT_EQ(picture.Height, 8);
    EXPECT_EQ(picture.Kind, "JPEG");
    // A lossy encoder at its highest quality still shifts channels slightly, so colour is checked
    // within 3 steps. The uniform grey picture below is expected to decode exactly.
    for (uint32_t p : picture.Pixels) {   // quality 100: within a few steps of each channel
        EXPECT_NEAR(static_cast<int>(p >> 16), 200, 3);
        EXPECT_NEAR(static_cast<int>(p >> 8 & 255), 30, 3);
        EXPECT_NEAR(static_cast<int>(p & 255), 60, 3);
    }
    const uint8_t grey[1] = {90};
    ASSERT_TRUE(ReadColorPicture(MakeJpeg(3, 3, 1, grey), picture, problem)) << problem;
    for (uint32_t p : picture.Pixels) EXPECT_EQ(p, 0x5A5A5Au);
}

TEST(ColorPicture, RefusesWithTheReason) {
    const uint8_t red[3] = {200, 30, 60};
    Bytes cutJpeg = MakeJpeg(64, 64, 3, red);
    cutJpeg.resize(cutJpeg.size() / 2);
    Bytes hugeJpeg = MakeJpeg(8, 8, 3, red);
    // A JPEG SOF0 frame header starts with FF C0. After the marker come a two-byte length and one
    // precision byte, then height and width as two big-endian bytes each. Writing 0x3000 into both
    // gives 12288 x 12288. The bound i + 8 keeps every write inside the buffer.
    for (size_t i = 0; i + 8 < hugeJpeg.size(); ++i)
        if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {   // the frame header: height and width
            hugeJpeg[i + 5] = 0x30, hugeJpeg[i + 6] = 0x00, hugeJpeg[i + 7] = 0x30, hugeJpeg[i + 8] = 0x00;
            break;
        }
    Bytes cutPng = MakePng(8, 8, 2, std::vector<Bytes>(8, Bytes(24, 5)));
    // Cutting 20 bytes removes the 12-byte IEND chunk and the end of IDAT.
    cutPng.resize(cutPng.size() - 20);
    struct Case {
        const char* what;
        Bytes file;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "empty file"},
        {"text", Text("a picture, honestly"), "not a colour picture this program reads"},
        {"truncated JPEG", cutJpeg, "damaged JPEG"},
        {"JPEG of 12288 x 12288", hugeJpeg, "too large: 12288 x 12288"},
        {"truncated PNG", cutPng, "damaged PNG"},
        {"palette index beyond the palette", MakePng(1, 8, 3, {{5}}, {1, 2, 3}), "palette index 5 beyond its 1 colours"},
        {"truncated P6", Text("P6 2 2 255\n\x01\x02"), "truncated"},
        {"P6 too large", Text("P6 9000 9000 255\n"), "too large: 9000 x 9000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ColorPicture picture;
        std::string problem;
        EXPECT_FALSE(ReadColorPicture(c.file, picture, problem));
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        // A refused picture must leave no pixels behind, even when decoding got part way.
        EXPECT_TRUE(picture.Pixels.empty());
    }
}

TEST(GroundColors, PicturesMeetTheCells) {
    // 1024 x 1024: copied cell for cell.
    ColorPicture full;
    full.Width = full.Height = 1024;
    full.Pixels.resize(kMapCells);
    // Multiplying by a large odd constant gives nearly every cell a different colour, so any shift
    // or flip in the copy would show up in the whole-vector comparison.
    for (int32_t i = 0; i < kMapCells; ++i) full.Pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    EXPECT_EQ(ColorsForMap(full), full.Pixels);

    // 2 x 1, black then (255, 0, 128): enlarged bilinearly, channel by channel.
    // Cell i's centre lies at (i + 0.5) / 512 - 0.5 between the two pixels.
    ColorPicture pair;
    pair.Width = 2;
    pair.Height = 1;
    pair.Pixels = {0x000000, 0xFF0080};
    // Positions before the first pixel centre or past the last are held at the edge pixel, so
    // cells 0 and 1023 get the two colours exactly. Channels round to the nearest value: 127.25
    // gives 127 and 63.87 gives 64.
    const std::vector<uint32_t> colors = ColorsForMap(pair);
    EXPECT_EQ(colors[0], 0x000000u);
    EXPECT_EQ(colors[1023], 0xFF0080u);
    EXPECT_EQ(colors[511], 0x7F0040u);                       // 127.25 and 63.87
    EXPECT_EQ(colors[512 + 700 * 1024], 0x800040u);          // 127.75 and 64.13: every row the same
}

} // namespace
} // namespace qn
