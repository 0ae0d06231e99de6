// The start-up guard's test of a lost server: a connection's hang-up, waited
// for, and not mistaken for the events still waiting on it.
#include "shell/display_guard.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace qn {
namespace {

struct SocketPair {
    int Ours = -1, Server = -1;
    SocketPair() {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0) Ours = ends[0], Server = ends[1];
    }
    ~SocketPair() {
        if (Ours >= 0) close(Ours);
        if (Server >= 0) close(Server);
    }
    void CloseServer() {
        close(Server);
        Server = -1;
    }
};

TEST(DisplayGuard, TellsAHangUpFromALiveServer) {
    SocketPair pair;
    ASSERT_GE(pair.Ours, 0);
    EXPECT_FALSE(DisplayConnectionGone(pair.Ours));
    ASSERT_EQ(write(pair.Server, "event", 5), 5);   // events waiting to be read are no hang-up
    EXPECT_FALSE(DisplayConnectionGone(pair.Ours));
    EXPECT_FALSE(DisplayConnectionGone(pair.Ours, 50));
    pair.CloseServer();
    EXPECT_TRUE(DisplayConnectionGone(pair.Ours));
}

// A killed server's sockets close one after another: the fault on the
// library's connection can come a moment before ours hangs up.
TEST(DisplayGuard, WaitsForAHangUpThatComesLate) {
    SocketPair pair;
    ASSERT_GE(pair.Ours, 0);
    ASSERT_EQ(write(pair.Server, "event", 5), 5);
    std::thread server([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pair.CloseServer();
    });
    const bool gone = DisplayConnectionGone(pair.Ours, kStartUpFaultWaitMs);
    server.join();
    EXPECT_TRUE(gone);
}

} // namespace
} // namespace qn
