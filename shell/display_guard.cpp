// A fault during the viewers' start-up taken for a lost display when the display's connection has gone.
#include "shell/display_guard.h"

#include <cerrno>
#include <csignal>

#include <poll.h>

namespace qn {

sigjmp_buf DisplayGuardJump;

namespace {

volatile std::sig_atomic_t guarded = -1;   // the connection watched, or -1
struct sigaction savedSegv, savedBus;

extern "C" void OnStartUpFault(int signal) {
    const int connection = guarded;
    if (connection >= 0 && DisplayConnectionGone(connection, kStartUpFaultWaitMs)) {
        guarded = -1;
        siglongjmp(DisplayGuardJump, 1);
    }
    // Not the display: the fault as it would have been, once this returns.
    sigaction(SIGSEGV, &savedSegv, nullptr);
    sigaction(SIGBUS, &savedBus, nullptr);
    (void)signal;
}

} // namespace

bool DisplayConnectionGone(int connection, int waitMs) {
    // Only the hang-up wakes the poll: events waiting to be read must not end the wait.
    pollfd watched{connection, POLLRDHUP, 0};
    int ready;
    do ready = poll(&watched, 1, waitMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    return (watched.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
}

void ArmDisplayGuard(int connection) {
    struct sigaction action {};
    action.sa_handler = OnStartUpFault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NODEFER;   // the jump leaves the handler; the signal must not stay blocked
    guarded = connection;
    sigaction(SIGSEGV, &action, &savedSegv);
    sigaction(SIGBUS, &action, &savedBus);
}

void DisarmDisplayGuard() {
    if (guarded < 0) return;
    guarded = -1;
    sigaction(SIGSEGV, &savedSegv, nullptr);
    sigaction(SIGBUS, &savedBus, nullptr);
}

} // namespace qn
