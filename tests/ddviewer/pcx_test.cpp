// PCX encoding case by case, and screenshot files read back by Pillow and ImageMagick.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ddviewer/editline.h"
#include "ddviewer/graphics.h"
#include "ddviewer/logfile.h"
#include "ddviewer/pcx.h"
#include "ddviewer/text.h"
#include "memory_screen.h"

namespace qn {
namespace {

namespace fs = std::filesystem;
using test::MemoryScreen;
using Bytes = std::vector<uint8_t>;

// Feeds the bytes one at a time, then calls Finish after the last one so that the run still open
// is part of what the rows compare against.
Bytes Encode(const Bytes& input) {
    Bytes out;
    PcxRunEncoder encoder(out);
    for (uint8_t b : input) encoder.Feed(b);
    encoder.Finish();
    return out;
}

Bytes Repeat(size_t n, uint8_t b) { return Bytes(n, b); }

// The table pins the run rules: a byte of 0xC0 or more always takes a count byte, even alone (0xC5
// becomes 0xC1 0xC5), and a count holds at most 63 (0xFF). So 64 bytes of 0x21 give a full run
// 0xFF 0x21 plus one plain 0x21, and 65 bytes of 0xD0 give 0xFF 0xD0 then 0xC2 0xD0 for the two
// left over.
TEST(PcxRunEncoder, RunCases) {
    struct Row {
        const char* name;
        Bytes input, expected;
    };
    const Row rows[] = {
        {"nothing", {}, {}},
        {"single plain byte", {0x3F}, {0x3F}},
        {"single byte with both top bits", {0xC5}, {0xC1, 0xC5}},
        {"single 0xC0", {0xC0}, {0xC1, 0xC0}},
        {"two equal bytes", {0x05, 0x05}, {0xC2, 0x05}},
        {"63 equal bytes", Repeat(63, 0x21), {0xFF, 0x21}},
        {"64 equal bytes", Repeat(64, 0x21), {0xFF, 0x21, 0x21}},
        {"65 equal bytes", Repeat(65, 0xD0), {0xFF, 0xD0, 0xC2, 0xD0}},
        {"zeros at the start", {0x00, 0x00, 0x00, 0x07}, {0xC3, 0x00, 0x07}},
        {"mixed", {0x01, 0x02, 0x02, 0xFF, 0xFF, 0xFF}, {0x01, 0xC2, 0x02, 0xC3, 0xFF}},
    };
    for (const Row& row : rows) {
        // Names the row in any failure, since every row shares one EXPECT.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Encode(row.input), row.expected);
    }
}

// Gathers every chunk the writer callback receives, in order, into one byte string holding header,
// planes and any trailing palette.
Bytes EncodeObject(const GROBJ& obj) {
    Bytes out;
    EncodePcx(obj, [&](const uint8_t* data, size_t n) { out.insert(out.end(), data, data + n); });
    return out;
}

// Reference decoder for [start, end): a byte with both top bits set is a count in its low six bits
// and repeats the byte after it, and any other byte stands for itself. at() throws if a count byte
// is the last one, and ++i skips the repeated byte.
Bytes Decode(const Bytes& encoded, size_t start, size_t end) {
    Bytes out;
    for (size_t i = start; i < end; ++i) {
        if ((encoded[i] & 0xC0) == 0xC0) {
            out.insert(out.end(), encoded[i] & 0x3F, encoded.at(i + 1));
            ++i;
        } else {
            out.push_back(encoded[i]);
        }
    }
    return out;
}

// Little-endian, as every PCX header word is stored.
uint16_t LE16(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// Each pixel carries red 0x10 * (x + 1), green y + 1 and blue 0x40 + x, so every plane and row can
// be told apart in the decoded data.
TEST(EncodePcx, HeaderAndPlanesOfAnOddWidth) {
    MemoryScreen s(5, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 5; ++x) s.Set(x, y, uint32_t(0x10 * (x + 1)) << 16 | uint32_t(y + 1) << 8 | uint32_t(0x40 + x));
    const Bytes file = EncodeObject(s.obj);
    ASSERT_GE(file.size(), size_t(128));
    // The standard PCX header fields: marker 10, version 5, run encoding 1, 8 bits per plane
    // pixel.
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[1], 5);
    EXPECT_EQ(file[2], 1);
    EXPECT_EQ(file[3], 8);
    EXPECT_EQ(LE16(file, 4), 0);
    EXPECT_EQ(LE16(file, 6), 0);
    // Window corners are inclusive: MaxX 4 and MaxY 1 for a 5 x 2 screen.
    EXPECT_EQ(LE16(file, 8), 4);
    EXPECT_EQ(LE16(file, 10), 1);
    EXPECT_EQ(LE16(file, 12), 100);
    EXPECT_EQ(LE16(file, 14), 100);
    // The 48-byte 16-colour palette in the header; entries 0, 1, 6, 9 and the last are
    // spot-checked.
    const Bytes palette(file.begin() + 16, file.begin() + 64);
    EXPECT_EQ(Bytes(palette.begin(), palette.begin() + 6), (Bytes{0, 0, 0, 128, 0, 0}));
    EXPECT_EQ(Bytes(palette.begin() + 3 * 6, palette.begin() + 3 * 7), (Bytes{0, 128, 128}));
    EXPECT_EQ(Bytes(palette.begin() + 3 * 9, palette.begin() + 3 * 10), (Bytes{255, 0, 0}));
    EXPECT_EQ(Bytes(palette.end() - 3, palette.end()), (Bytes{255, 255, 255}));
    EXPECT_EQ(file[64], 0);
    EXPECT_EQ(file[65], 3);
    EXPECT_EQ(LE16(file, 66), 6) << "the width rounded up to even";
    EXPECT_EQ(LE16(file, 68), 1);
    // Everything from byte 70 up to the 128-byte header end is zero.
    EXPECT_EQ(Bytes(file.begin() + 70, file.begin() + 128), Bytes(58, 0));

    // Per row: the red plane, then green, then blue, each 5 pixel bytes plus one zero pad byte.
    const Bytes expected = {
        0x10, 0x20, 0x30, 0x40, 0x50, 0, 0x01, 0x01, 0x01, 0x01, 0x01, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0,
        0x10, 0x20, 0x30, 0x40, 0x50, 0, 0x02, 0x02, 0x02, 0x02, 0x02, 0, 0x40, 0x41, 0x42, 0x43, 0x44, 0,
    };
    EXPECT_EQ(Decode(file, 128, file.size()), expected);
}

// A 1 x 2 all-zero screen gives 6 zero bytes per row (3 planes of one pixel plus one pad). Each
// row's 6 bytes are one run, 0xC6 0x00, so a run may cross planes, but it restarts at the next row
// instead of becoming one run of 12.
TEST(EncodePcx, RunsGoOnAcrossPlanesButEndWithTheRow) {
    MemoryScreen s(1, 2);
    const Bytes file = EncodeObject(s.obj);
    EXPECT_EQ(Bytes(file.begin() + 128, file.end()), (Bytes{0xC6, 0x00, 0xC6, 0x00})) << "2 rows x 3 planes x 2 bytes";
}

// With one byte per pixel there is a single plane of 4 bytes (already even), then the marker byte
// 12 and 768 palette bytes, which must match PaletteEntries entry by entry.
TEST(EncodePcx, OneBytePixelsCarryTheDisplayPalette) {
    MemoryScreen s(4, 1, 1);
    for (int32_t x = 0; x < 4; ++x) s.Set(x, 0, uint32_t(x + 1));
    const Bytes file = EncodeObject(s.obj);
    EXPECT_EQ(file[65], 1);
    EXPECT_EQ(LE16(file, 66), 4);
    ASSERT_EQ(file.size(), size_t(128 + 4 + 1 + 768));
    // Values 1 to 4 are below 0xC0 and unequal, so they are written plain.
    EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 132), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(file[132], 12);
    const PaletteEntry* entries = PaletteEntries();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(file[133 + 3 * i], entries[i].Red);
        ASSERT_EQ(file[133 + 3 * i + 1], entries[i].Green);
        ASSERT_EQ(file[133 + 3 * i + 2], entries[i].Blue);
    }
}

// Two-byte pixels are not encoded at all: the writer is never called.
TEST(EncodePcx, TwoBytePixelsWriteNothing) {
    MemoryScreen s(4, 4, 2);
    EXPECT_TRUE(EncodeObject(s.obj).empty());
}

// The base is the program path with only its last extension removed, so "./ddviewer.bin.x" keeps
// ".bin" and a dot in a directory ("q.d") stays. "_c<number>.pcx" is then appended.
TEST(ScreenshotName, BaseIsTheProgramPathWithoutExtension) {
    const std::pair<std::string, std::string> rows[] = {
        {"C:\\views\\viewer.exe", "C:\\views\\viewer_c7.pcx"},
        {"/opt/q.d/ddviewer", "/opt/q.d/ddviewer_c7.pcx"},
        {"./ddviewer.bin.x", "./ddviewer.bin_c7.pcx"},
        {"ddviewer", "ddviewer_c7.pcx"},
    };
    // The program path is global state and is restored so that later tests see the original.
    const std::string saved = ProgramPath();
    for (const auto& [path, name] : rows) {
        SetProgramPath(path);
        // The base is taken when InitScreenshotBase runs, so it must follow each SetProgramPath.
        InitScreenshotBase();
        EXPECT_EQ(ScreenshotName(7), name);
    }
    SetProgramPath(saved);
}

// Each test gets its own temporary directory and a program path inside it, so screenshots land
// there. TearDown restores the path, rebuilds the base from it, and then removes the directory.
class Screenshots : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qn_pcx_XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so the pattern array then holds the directory's
        // name.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        savedPath_ = ProgramPath();
        SetProgramPath(dir_ + "/viewer.exe");
        InitScreenshotBase();
    }
    void TearDown() override {
        SetProgramPath(savedPath_);
        InitScreenshotBase();
        fs::remove_all(dir_);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // Reads the file back with Pillow: "format mode width height" and the raw pixel bytes.
    std::pair<std::string, Bytes> ReadWithPillow(const std::string& file) const {
        const std::string script = Path("read.py"), out = Path("pixels.bin");
        std::ofstream(script) << "import sys\n"
                                 "from PIL import Image\n"
                                 "im = Image.open(sys.argv[1])\n"
                                 "im.load()\n"
                                 "head = '%s %s %d %d\\n' % (im.format, im.mode, im.size[0], im.size[1])\n"
                                 "open(sys.argv[2], 'wb').write(head.encode() + im.tobytes())\n";
        const std::string command = std::string(QN_PYTHON) + " " + script + " " + file + " " + out;
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros only work in functions
        // returning void.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(out, std::ios::binary);
        std::string head;
        // getline takes only the header line, and the rest of the stream, newline bytes included,
        // is read as raw pixels.
        std::getline(in, head);
        Bytes pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return {head, pixels};
    }

    std::string dir_, savedPath_;
};

// viewer_c0 and viewer_c1 already exist, so the first save goes to c2 and the next number becomes
// 3; the second save takes c3.
TEST_F(Screenshots, NumbersRunOnAndSkipExistingFiles) {
    std::ofstream(Path("viewer_c0.pcx")) << "old";
    std::ofstream(Path("viewer_c1.pcx")) << "old";
    MemoryScreen s(4, 4);
    SaveScreenshot(s.obj);
    EXPECT_EQ(ScreenshotNumber(), 3);
    EXPECT_GT(fs::file_size(Path("viewer_c2.pcx")), 128u);
    EXPECT_EQ(fs::file_size(Path("viewer_c0.pcx")), 3u) << "existing files are kept";
    SaveScreenshot(s.obj);
    EXPECT_TRUE(fs::exists(Path("viewer_c3.pcx")));
    EXPECT_EQ(ScreenshotNumber(), 4);
}

// The file is still created, but it stays empty because EncodePcx writes nothing for two-byte
// pixels.
TEST_F(Screenshots, TwoBytePixelsGiveAnEmptyFile) {
    MemoryScreen s(4, 4, 2);
    SaveScreenshot(s.obj);
    EXPECT_EQ(fs::file_size(Path("viewer_c0.pcx")), 0u);
}

TEST_F(Screenshots, F12InTheLineEditorSavesOne) {
    MemoryScreen s(64, 32);
    std::string text;
    // The length 5 keeps the embedded zero byte. The zero followed by 'X' is the key pair the test
    // name calls F12, which saves a screenshot and adds no text, and '\r' ends the edit. at()
    // throws if EditLine reads past the last key.
    EXPECT_TRUE(EditLine(s.obj, text, 10, [keys = std::string("a\0Xb\r", 5), i = size_t(0)]() mutable -> uint8_t {
        return uint8_t(keys.at(i++));
    }));
    EXPECT_EQ(text, "ab");
    EXPECT_TRUE(fs::exists(Path("viewer_c0.pcx")));
}

// A screen with a pattern, text and optionally a frame line in column 0.
// Without the frame many rows start with the byte that ended the row before,
// which a run must not carry over (Pillow refuses such files).
void PaintScreen(MemoryScreen& s, bool frame) {
    // Where (x * 7 + y) % 300 < 150, the pixel encodes x, y and x ^ y; elsewhere it is one flat
    // colour, which gives long runs.
    for (int32_t y = 0; y <= s.obj.MaxY; ++y)
        for (int32_t x = 0; x <= s.obj.MaxX; ++x)
            s.Set(x, y, (x * 7 + y) % 300 < 150 ? uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF)
                                                 : 0x203040);
    s.obj.OpaqueText = true;
    PutString(s.obj, "Quarlen screenshot\nline two\t|");
    if (frame) {
        s.obj.DrawColor = 0x804020;
        DrawLine(s.obj, 0, 0, 0, s.obj.MaxY);
    }
}

// Compares row-major RGB triplets with the screen's values, red in the high byte. ASSERT stops at
// the first mismatch.
void ExpectRgbEqualsScreen(const Bytes& pixels, const MemoryScreen& s) {
    const int32_t width = s.obj.MaxX + 1, height = s.obj.MaxY + 1;
    ASSERT_EQ(pixels.size(), size_t(width) * height * 3);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
            ASSERT_EQ((uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]), s.At(x, y)) << x << "," << y;
        }
}

TEST_F(Screenshots, PillowReadsTheWholeScreen) {
    // The odd width 641 forces a pad byte at the end of every plane row.
    MemoryScreen s(641, 480);
    PaintScreen(s, false);
    SaveScreenshot(s.obj);
    const auto [head, pixels] = ReadWithPillow(Path("viewer_c0.pcx"));
    EXPECT_EQ(head, "PCX RGB 641 480");
    ExpectRgbEqualsScreen(pixels, s);
}

TEST_F(Screenshots, ImageMagickReadsTheFramedScreen) {
    MemoryScreen s(641, 480);
    PaintScreen(s, true);
    SaveScreenshot(s.obj);
    const std::string out = Path("pixels.rgb");
    // ImageMagick writes raw 8-bit RGB with no header, so the file can go straight to the
    // comparison.
    const std::string command = "convert " + Path("viewer_c0.pcx") + " -depth 8 rgb:" + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out, std::ios::binary);
    ExpectRgbEqualsScreen(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), s);
}

TEST_F(Screenshots, PillowReadsAnEightBitScreen) {
    // x * 5 + y * 3 wraps through bytes of 0xC0 and above, which need count bytes. Pillow reads
    // this file as palette mode "P", so its bytes are the indices themselves.
    MemoryScreen s(37, 21, 1);
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 37; ++x) s.Set(x, y, uint32_t(x * 5 + y * 3) & 0xFF);
    SaveScreenshot(s.obj);
    const auto [head, pixels] = ReadWithPillow(Path("viewer_c0.pcx"));
    EXPECT_EQ(head, "PCX P 37 21");
    ASSERT_EQ(pixels.size(), size_t(37 * 21));
    for (int32_t y = 0; y < 21; ++y)
        for (int32_t x = 0; x < 37; ++x) ASSERT_EQ(pixels[size_t(y) * 37 + x], s.At(x, y)) << x << "," << y;
}

} // namespace
} // namespace qn
