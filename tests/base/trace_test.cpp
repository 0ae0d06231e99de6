// The trace sink: the default receiver's bytes and flushes, the choice of
// kinds, a receiver of one's own, and the message stream's place among the
// other kinds.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/trace.h"

namespace qn {
namespace {

using namespace std::string_literals;

// Counts the flushes that reach std::cout's buffer.
class CountingBuffer : public std::stringbuf {
public:
    // Number of sync calls, that is flushes of std::cout while this buffer is installed.
    int Syncs = 0;

protected:
    int sync() override {
        ++Syncs;
        return 0;
    }
};

// Each test writes through std::cout into a CountingBuffer; TearDown puts the real buffer back and
// restores every trace kind, so a kind chosen by one test does not silence the next.
class DefaultReceiver : public testing::Test {
protected:
    void SetUp() override { saved_ = std::cout.rdbuf(&out_); }
    void TearDown() override {
        std::cout.rdbuf(saved_);
        SetTraceKinds(kAllTraceKinds);
    }
    CountingBuffer out_;
    std::streambuf* saved_ = nullptr;
};

TEST_F(DefaultReceiver, WritesEveryKindAsItIsAndFlushesOnlyWhenAsked) {
    // The third argument asks for a flush, which is why the count is already 1 here.
    Trace(TraceKind::Progress, "generating landscape ", true);
    EXPECT_EQ(out_.Syncs, 1);
    Trace(TraceKind::Progress, "done.\n");
    TraceLine(TraceKind::Frame, "Clocks per frame:5 per pixel:0");
    Trace(TraceKind::Frame, "\n");
    // An embedded zero byte shows the text is taken by length; TraceLine appends the "\n".
    TraceLine(TraceKind::Guard, std::string_view("a\0b", 3));   // bytes, not a C string
    Trace(TraceKind::Info, "");
    Trace(TraceKind::Notice, "no line end");
    MessageStream() << "[1]  :x" << '\n' << std::flush;
    // The text's own "\n" characters never flush; the only two flushes are the flag above and
    // std::flush on the message stream.
    EXPECT_EQ(out_.Syncs, 2) << "only the flags and the stream's flush flush";
    EXPECT_EQ(out_.str(), "generating landscape done.\nClocks per frame:5 per pixel:0\n\na\0b\n"
                          "no line end[1]  :x\n"s);
}

TEST_F(DefaultReceiver, KindsLeftOutNeverReachIt) {
    struct Case {
        TraceKinds kinds;
        const char* expected;
    };
    // Each case lists the letters of the kinds F, G, P, I, N, M that should appear, in that order;
    // bits that are cleared drop their letters.
    const Case cases[] = {
        {kAllTraceKinds, "FGPINM"},
        {0, ""},
        {TraceBit(TraceKind::Message), "M"},
        {kAllTraceKinds & ~TraceBit(TraceKind::Frame), "GPINM"},
        {TraceBit(TraceKind::Frame) | TraceBit(TraceKind::Notice), "FN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        out_.str("");
        SetTraceKinds(c.kinds);
        Trace(TraceKind::Frame, "F");
        TraceLine(TraceKind::Guard, "G");
        Trace(TraceKind::Progress, "P");
        Trace(TraceKind::Info, "I");
        Trace(TraceKind::Notice, "N");
        MessageStream() << 'M';
        std::string shown = out_.str();
        // TraceLine adds a line end after G, so line ends are removed to leave one letter for each
        // kind shown.
        std::erase(shown, '\n');
        EXPECT_EQ(shown, c.expected);
    }
}

TEST_F(DefaultReceiver, AScopedChoicePutsTheOneBeforeBack) {
    SetTraceKinds(TraceBit(TraceKind::Info));
    {
        // Each scope sets the kinds and puts back the previous set when it ends: 0 drops Info, the
        // inner scope lets "a" through, back at 0 Progress is dropped, and after both scopes only
        // Info ("b") is shown.
        const ScopedTraceKinds quiet(0);
        Trace(TraceKind::Info, "dropped");
        {
            const ScopedTraceKinds inner(kAllTraceKinds);
            Trace(TraceKind::Progress, "a");
        }
        Trace(TraceKind::Progress, "dropped");
    }
    Trace(TraceKind::Info, "b");
    Trace(TraceKind::Progress, "dropped");
    EXPECT_EQ(out_.str(), "ab");
    // SetTraceKinds returns the set it replaces, which proves the scopes restored Info alone.
    EXPECT_EQ(SetTraceKinds(kAllTraceKinds), TraceBit(TraceKind::Info));
    EXPECT_EQ(SetTraceKinds(~TraceKinds{0}), kAllTraceKinds) << "bits past the last kind are not kept";
    // The all-ones value stored above comes back as kAllTraceKinds, so the extra bits were masked
    // away.
    EXPECT_EQ(SetTraceKinds(kAllTraceKinds), kAllTraceKinds);
}

// A receiver of one's own sees each text once, with its kind and flush, and
// messages in their place among the other kinds; null puts std::cout back.
TEST_F(DefaultReceiver, AReceiverOfOnesOwnTakesItsPlace) {
    struct Piece {
        TraceKind kind;
        std::string text;
        bool flush;
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> seen;
    SetTraceReceiver(
        [](TraceKind kind, std::string_view text, bool flush, void* user) {
            static_cast<std::vector<Piece>*>(user)->push_back({kind, std::string(text), flush});
        },
        &seen);
    Trace(TraceKind::Progress, "step ", true);
    MessageStream() << "msg" << std::endl;
    TraceLine(TraceKind::Guard, "guard");
    SetTraceKinds(kAllTraceKinds & ~TraceBit(TraceKind::Guard));
    TraceLine(TraceKind::Guard, "dropped");
    SetTraceReceiver(nullptr, &seen);
    Trace(TraceKind::Info, "to cout");
    // std::endl arrives as "\n" and then an empty piece with the flush flag; the Guard line cut
    // out by the kinds never arrives, and after the null receiver "to cout" lands in std::cout
    // instead.
    const std::vector<Piece> expected = {{TraceKind::Progress, "step ", true},
                                         {TraceKind::Message, "msg", false},
                                         {TraceKind::Message, "\n", false},
                                         {TraceKind::Message, "", true},
                                         {TraceKind::Guard, "guard\n", false}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(out_.str(), "to cout");
}

} // namespace
} // namespace qn
