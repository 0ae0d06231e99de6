// Files dropped on a viewer's window: the kind by the first bytes, and the load
// that leaves the world as the script command would, or unchanged with the
// reason when the file cannot be loaded.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "files_support.h"
#include "interp/dropped_file.h"
#include "interp/loaded_files.h"

namespace qn::test {
namespace {

// The bytes follow the PNG layout: the eight-byte signature, then the IHDR chunk's length and
// name, a width and height of 1, the bit depth at byte 24 and the colour type at byte 25. The
// three zero bytes after them are compression, filter and interlace; no CRC follows, since only
// the head is classified.
Bytes PngHead(uint8_t colorType, uint8_t depth = 8) {
    Bytes head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                  0,    0,   0,   1,   0,    0,    0,    1,    depth, colorType, 0, 0, 0};
    return head;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A grey PNG counts as heights only at 8 or 16 bits; every other PNG, a JPEG and a P6 are colours.
// Anything too short to show its signature, and any unrecognised content, falls back to heights.
TEST(DroppedFileKindTest, PicturesButWideGreyPngsAreColoursEverythingElseHeights) {
    const Bytes rgb = PngHead(2);
    const struct {
        const char* Name;
        Bytes Head;
        DroppedKind Kind;
    } cases[] = {
        {"8-bit grey PNG", PngHead(0), DroppedKind::Heights},
        {"16-bit grey PNG", PngHead(0, 16), DroppedKind::Heights},
        {"4-bit grey PNG", PngHead(0, 4), DroppedKind::Colors},
        {"1-bit grey PNG", PngHead(0, 1), DroppedKind::Colors},
        {"RGB PNG", PngHead(2), DroppedKind::Colors},
        {"16-bit RGB PNG", PngHead(2, 16), DroppedKind::Colors},
        {"palette PNG", PngHead(3), DroppedKind::Colors},
        {"grey and alpha PNG", PngHead(4), DroppedKind::Colors},
        {"RGBA PNG", PngHead(6), DroppedKind::Colors},
        {"PNG cut before its colour type", Bytes(rgb.begin(), rgb.begin() + 25), DroppedKind::Heights},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0}, DroppedKind::Colors},
        {"two bytes of a JPEG", {0xFF, 0xD8}, DroppedKind::Heights},
        {"P6", Text("P6 1 1 255\n\x01\x02\x03"), DroppedKind::Colors},
        {"P5", Text("P5 1 1 255\n\x01"), DroppedKind::Heights},
        {"TIFF", {'I', 'I', 42, 0}, DroppedKind::Heights},
        {"text", Text("hello\n"), DroppedKind::Heights},
        {"nothing", {}, DroppedKind::Heights},
    };
    // Each case runs on its own, and SCOPED_TRACE names the case that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DroppedFileKind(c.Head), c.Kind);
    }
}

// The engine's map is changed in place, so its heights are copied out. Snapshots taken before and
// after a load can then be compared by value.
std::vector<int16_t> Heights() {
    const MapCell* map = heightmap();
    std::vector<int16_t> heights(static_cast<size_t>(kMapCells));
    for (int32_t i = 0; i < kMapCells; ++i) heights[static_cast<size_t>(i)] = map[i].Height;
    return heights;
}

// The ground as a frame shades it (the frame's tables built first, as a frame builds them).
std::vector<uint32_t> Ground() {
    synthesize();
    // One colour per map cell, filled in by groundfromabove.
    std::vector<uint32_t> colors(static_cast<size_t>(kMapCells));
    groundfromabove(colors.data());
    return colors;
}

class DroppedFileTest : public ScratchDirTest {
protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        // The length is passed because the samples hold a zero byte, where a plain C string would
        // stop. "P5 3 2 255\n" is 11 bytes, and the 3 x 2 samples make 17 in all. The samples run
        // from 0x00 to 0xff, which gives the reported heights 0..255.
        WriteFile("h.pgm", std::string("P5 3 2 255\n\x00\x10\x20\x30\x40\xff", 17));
        // The 2 x 2 RGB samples are 12 bytes, zeros included, so the count is given in the same
        // way.
        WriteFile("c.ppm", "P6 2 2 255\n" + std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\x80\x80\x80", 12));
    }
};

// The drops give the world the script commands give it, and name the files.
TEST_F(DroppedFileTest, LoadsAsTheScriptCommandsLoad) {
    // A viewer's world is built before anything is dropped on it.
    RunScript("");
    synthesize();
    // RunMore keeps the world that was just built. The reference heights and ground are those the
    // script commands produce on it.
    RunMore("LOADHEIGHTMAP 'h.pgm'; LOADGROUNDCOLORS 'c.ppm';");
    ASSERT_EQ(lastStopStatus, 0);
    const std::vector<int16_t> scriptHeights = Heights();
    const std::vector<uint32_t> scriptGround = Ground();

    RunScript("");
    synthesize();
    // The reset world must differ from the loaded one. Otherwise the equal heights below could
    // come from what is left over, not from the drop.
    ASSERT_NE(Heights(), scriptHeights);
    const DroppedFileResult heights = LoadDroppedFile("h.pgm");
    EXPECT_TRUE(heights.Loaded);
    EXPECT_EQ(heights.Kind, DroppedKind::Heights);
    // rfind(text, 0) == 0 only checks for a prefix, so the rest of the height report is left free.
    EXPECT_EQ(heights.Text.rfind("loaded as the height map: 8-bit grey PGM, 3 x 2; heights 0..255", 0), 0u)
        << heights.Text;
    EXPECT_EQ(Heights(), scriptHeights);
    EXPECT_EQ(LoadedFileLines(), (std::vector<std::string>{"heights: h.pgm"}));

    // The colours are dropped onto the heights already loaded. The ground they shade must match
    // the script's, which loaded them in the same order.
    const DroppedFileResult colors = LoadDroppedFile("c.ppm");
    EXPECT_TRUE(colors.Loaded);
    EXPECT_EQ(colors.Kind, DroppedKind::Colors);
    EXPECT_EQ(colors.Text, "loaded as the ground's colours: P6, 2 x 2; triangle filter to 1024 x 1024; lit");
    EXPECT_EQ(Ground(), scriptGround);
    EXPECT_EQ(LoadedFileLines(), (std::vector<std::string>{"heights: h.pgm", "colours: c.ppm"}));
}

// A file that cannot be loaded leaves the world and the named files as they
// were, says why, and never waits (a pipe with no writer).
TEST_F(DroppedFileTest, RefusedFilesChangeNothing) {
    // cut.ppm's header promises 2 x 2 x 3 = 12 bytes of samples but holds 3.
    WriteFile("notes.txt", "not a map\n");
    WriteFile("cut.ppm", "P6 2 2 255\n\x01\x02\x03");
    WriteFile("empty.raw", "");
    std::filesystem::create_directory("folder");
    // On POSIX, opening a FIFO for reading with no writer blocks. This case hangs the test if the
    // file is opened before its type is checked.
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    // The state every refusal must leave untouched: h.pgm loaded, and its name the only line in
    // the list.
    RunScript("LOADHEIGHTMAP 'h.pgm';");
    ASSERT_EQ(lastStopStatus, 0);
    const std::vector<int16_t> heights = Heights();
    const std::vector<uint32_t> ground = Ground();
    const struct {
        const char* File;
        DroppedKind Kind;
        const char* TextStart;
    } cases[] = {
        {"missing.png", DroppedKind::Heights, "cannot be read: No such file or directory"},
        {"folder", DroppedKind::Heights, "cannot be read: a folder, not a file"},
        {"pipe", DroppedKind::Heights, "cannot be read: not a regular file"},
        {"notes.txt", DroppedKind::Heights, "cannot be loaded as a height map: "},
        {"empty.raw", DroppedKind::Heights, "cannot be loaded as a height map: 0 bytes are not a square"},
        {"cut.ppm", DroppedKind::Colors, "cannot be loaded as ground colours: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const DroppedFileResult result = LoadDroppedFile(c.File);
        EXPECT_FALSE(result.Loaded);
        EXPECT_EQ(result.Kind, c.Kind);
        // Only the reason's start is fixed. For notes.txt and cut.ppm the words after the colon
        // are not pinned.
        EXPECT_EQ(result.Text.rfind(c.TextStart, 0), 0u) << result.Text;
        // The checks follow each case, so a refusal that changes part of the state shows up at
        // that very file.
        EXPECT_EQ(Heights(), heights);
        EXPECT_EQ(Ground(), ground);
        EXPECT_EQ(LoadedFileLines(), (std::vector<std::string>{"heights: h.pgm"}));
    }
}

} // namespace
} // namespace qn::test
