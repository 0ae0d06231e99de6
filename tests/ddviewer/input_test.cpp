// The key queue and the window's input handling, fed with input events as the
// platform delivers them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddviewer/input.h"
#include "engine/key_codes.h"

namespace qn {
namespace {

// Each helper zero-fills an event and sets only the fields its kind uses.
InputEvent KeyDown(uint8_t scan) {
    InputEvent event{};
    event.Kind = InputKind::KeyDown;
    event.Scan = scan;
    return event;
}

InputEvent Character(uint8_t code) {
    InputEvent event{};
    event.Kind = InputKind::Character;
    event.Character = code;
    return event;
}

InputEvent Pointer(int32_t x, int32_t y, int32_t buttons) {
    InputEvent event{};
    event.Kind = InputKind::Pointer;
    event.X = x;
    event.Y = y;
    event.Buttons = buttons;
    return event;
}

InputEvent Closed() {
    InputEvent event{};
    event.Kind = InputKind::Closed;
    return event;
}

InputEvent Dropped(const std::string& path) {
    InputEvent event{};
    event.Kind = InputKind::FileDropped;
    event.Path = path;
    return event;
}

// Takes entries until TakeEntry fails, leaving the queue empty.
std::vector<uint16_t> Drain() {
    std::vector<uint16_t> entries;
    uint16_t entry;
    while (TakeEntry(entry)) entries.push_back(entry);
    return entries;
}

class KeyQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        KeyQueueStartUp();
        PointerStartUp();
    }
};

TEST_F(KeyQueueTest, CharacterJoinsItsKeyPress) {
    // A key press and the character that follows it make one entry, scan * 256 + character: 30 *
    // 256 + 'a' = 7777.
    WindowProcedure(KeyDown(30));
    WindowProcedure(Character('a'));
    EXPECT_EQ(Drain(), (std::vector<uint16_t>{30 * 256 + 'a'}));
}

TEST_F(KeyQueueTest, EntriesFromEventSequences) {
    struct Case {
        const char* name;
        std::vector<InputEvent> events;
        std::vector<uint16_t> entries;
    };
    // A key press with no character makes an entry with low byte 0; a character with no pending
    // key press makes one with high byte 0.
    const Case cases[] = {
        {"shift then A",
         {KeyDown(pc_key::LeftShift), KeyDown(pc_key::A), Character('A')},
         {pc_key::LeftShift * 256, pc_key::A * 256 + 'A'}},
        {"left arrow", {KeyDown(pc_key::Left)}, {pc_key::Left * 256}},
        {"character without key press", {Character('x')}, {'x'}},
        {"second character of one key press",
         {KeyDown(pc_key::A), Character('a'), Character('b')},
         {pc_key::A * 256 + 'a', 'b'}},
        {"character after a silent key joins it",
         {KeyDown(pc_key::LeftShift), Character('q')},
         {pc_key::LeftShift * 256 + 'q'}},
        {"enter", {KeyDown(pc_key::Enter), Character(13)}, {pc_key::Enter * 256 + 13}},
        {"pointer events leave the queue alone",
         {KeyDown(pc_key::Digit1), Pointer(5, 6, 1), Character('1')},
         {pc_key::Digit1 * 256 + '1'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The queue is global, so each case starts it afresh.
        KeyQueueStartUp();
        for (const InputEvent& event : c.events) WindowProcedure(event);
        EXPECT_EQ(Drain(), c.entries);
    }
}

TEST_F(KeyQueueTest, FortyKeyPressesKeepTheNewestThirtyOne) {
    // Overflow drops the oldest: of 40 presses, 1 to 9 are lost and 10 to 40 remain.
    for (int i = 1; i <= 40; ++i) KeyDownEntry(uint8_t(i));
    std::vector<uint16_t> expected;
    for (int i = 10; i <= 40; ++i) expected.push_back(uint16_t(i * 256));
    EXPECT_EQ(Drain(), expected);
}

TEST_F(KeyQueueTest, ThirtyOneEntriesFitWithoutLoss) {
    // 31 entries are the most the queue holds without losing one.
    for (int i = 1; i <= 31; ++i) KeyDownEntry(uint8_t(i));
    const std::vector<uint16_t> entries = Drain();
    ASSERT_EQ(entries.size(), 31u);
    EXPECT_EQ(entries.front(), 1 * 256);
    EXPECT_EQ(entries.back(), 31 * 256);
}

TEST_F(KeyQueueTest, RingWrapsAroundOverManyRounds) {
    // 100 entries written and read in groups of 7 pass the ring's end several times.
    int written = 0;
    int read = 0;
    while (written < 100) {
        for (int i = 0; i < 7 && written < 100; ++i, ++written) {
            KeyDownEntry(uint8_t(written % 100 + 1));
            CharEntry(uint8_t('a' + written % 26));
        }
        uint16_t entry;
        while (TakeEntry(entry)) {
            SCOPED_TRACE(read);
            // For read 27 the entry is 28 * 256 + 'b'.
            EXPECT_EQ(entry, uint16_t((read % 100 + 1) * 256 + 'a' + read % 26));
            ++read;
        }
    }
    EXPECT_EQ(read, 100);
}

TEST_F(KeyQueueTest, ReadKeyGivesCharactersThenZeroAndExtendedCode) {
    for (const InputEvent& event : {KeyDown(pc_key::LeftShift), KeyDown(pc_key::A), Character('A'),
                                    KeyDown(pc_key::Left), KeyDown(pc_key::A),
                                    Character('a')})
        WindowProcedure(event);
    EXPECT_TRUE(KeyPressed());
    // An entry with a character reads as that character; one with character 0 reads as 0, then its
    // scan code on the next call.
    const std::vector<uint8_t> expected = {0, pc_key::LeftShift, 'A', 0, pc_key::Left, 'a'};
    for (uint8_t key : expected) EXPECT_EQ(ReadKey(), key);
    EXPECT_FALSE(KeyPressed());
}

TEST_F(KeyQueueTest, ExtendedCodeComesWithoutTakingAnotherEntry) {
    WindowProcedure(KeyDown(pc_key::F12));
    EXPECT_EQ(ReadKey(), 0);
    WindowProcedure(KeyDown(pc_key::A));
    WindowProcedure(Character('a'));
    // The pending scan code is given before the next entry is taken, so F12 still comes out after
    // further keys are queued.
    EXPECT_EQ(ReadKey(), pc_key::F12);
    EXPECT_EQ(ReadKey(), 'a');
}

TEST_F(KeyQueueTest, ClosedWindowEndsEveryPrompt) {
    WindowProcedure(KeyDown(30));
    WindowProcedure(Character('a'));
    WindowProcedure(Closed());
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 'a');
    // Entries queued before the close are read first; the close then reads as Esc.
    EXPECT_EQ(ReadKey(), 27);       // the close reads as Esc
    // Then, without waiting, the keys that end a console run, a line and the viewer.
    for (uint8_t key : {26, 13, 27, 26, 13, 27}) EXPECT_EQ(ReadKey(), key);
    EXPECT_TRUE(KeyPressed());
}

TEST_F(KeyQueueTest, PointerStateFollowsTheLastPointerEvent) {
    int32_t x = -1, y = -1, buttons = -1;
    // Before any pointer event the state is all zero.
    GetMouseState(x, y, buttons);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(buttons, 0);
    WindowProcedure(Pointer(320, 240, 1 | 4));
    GetMouseState(x, y, buttons);
    // Reading the state twice does not change it.
    GetMouseState(x, y, buttons);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    EXPECT_EQ(buttons, 5);
}

// Dropped files wait in their order, up to the limit; later ones of the same
// wait are only counted; taking them empties the wait; keys are untouched.
TEST_F(KeyQueueTest, DroppedFilesWaitInOrderUpToTheLimit) {
    std::vector<std::string> names;
    // Two more drops than the limit: the first kDroppedFileLimit are kept in order and the other
    // two are only counted as refused.
    for (size_t i = 0; i < kDroppedFileLimit + 2; ++i) {
        names.push_back("/maps/" + std::to_string(i) + ".png");
        WindowProcedure(Dropped(names.back()));
    }
    WindowProcedure(KeyDown(30));
    int64_t refused = -1;
    EXPECT_EQ(TakeDroppedFiles(refused), std::vector<std::string>(names.begin(), names.begin() + kDroppedFileLimit));
    EXPECT_EQ(refused, 2);
    // Taking the files resets both the list and the refused count.
    EXPECT_EQ(TakeDroppedFiles(refused), std::vector<std::string>{});
    EXPECT_EQ(refused, 0);
    WindowProcedure(Dropped("/maps/again.png"));
    EXPECT_EQ(TakeDroppedFiles(refused), std::vector<std::string>{"/maps/again.png"});
    // The key press made while files waited comes out unchanged.
    EXPECT_EQ(Drain(), (std::vector<uint16_t>{30 * 256}));
}

} // namespace
} // namespace qn
