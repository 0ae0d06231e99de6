// The viewers' start-up against an X server that dies under it. The GL and
// video libraries talk to the server on connections of their own and some of
// their start-up code reads through the empty reply of a broken connection
// (Mesa's GLX, from glutInit and from SDL's video start-up): a SIGSEGV. While
// the guard is armed, a SIGSEGV or SIGBUS at a moment when the viewer's own
// connection shows the server gone is taken for the lost display it is: the
// handler jumps back to DisplayGuardJump's sigsetjmp with 1. Any other fault
// goes on as the crash it is.
#pragma once

#include <csetjmp>

namespace qn {

extern sigjmp_buf DisplayGuardJump;

// connection: the descriptor of a display connection the viewer holds for the
// whole start-up (ConnectionNumber of an XOpenDisplay).
void ArmDisplayGuard(int connection);
void DisarmDisplayGuard();

// Whether the server at the other end of connection has gone, waiting up to
// waitMs for it to go (async-signal-safe).
bool DisplayConnectionGone(int connection, int waitMs = 0);

// How long a start-up fault waits for the viewer's connection to show the
// server gone. A killed server's sockets close one after another as it ends,
// so the library's connection can be broken (the fault) a moment before ours.
constexpr int kStartUpFaultWaitMs = 2000;

} // namespace qn
