// The viewers' answer to Xlib's two fatal paths. Xlib's own handlers end the
// process on the spot when the connection to the display breaks or the server
// reports an error (BadWindow, BadDrawable: a window destroyed by another
// client), past the viewer's shut-down and its closing lines. These hand both
// to the viewer instead. Only the viewers link this (it needs Xlib); its
// header keeps Xlib's names out of theirs.
#pragma once

#include <csetjmp>
#include <cstdlib>

#include "shell/display_guard.h"

namespace qn {

// The connection broke. Must not return: Xlib ends the process if it does.
using DisplayLostCall = void (*)();
// A protocol error, with Xlib's description of its code and the request that
// caused it. Must not return, and must make no display call: Xlib may hold the
// connection's lock.
using DisplayErrorCall = void (*)(const char* text, int request);

void CatchDisplayLoss(DisplayLostCall call);
void CatchDisplayErrors(DisplayErrorCall call);

// From here on protocol errors are ignored (they come from the shut-down's own
// calls, or from the connection's end after an error already reported). The
// error call marks this itself before it is made.
void MarkDisplayEnding();
bool DisplayEnding();

// A connection of the viewer's own to the display (name: null for $DISPLAY),
// opened to prove the display usable and held while the GL and video
// libraries start: it tells a fault in their start-up that comes from a
// server gone from any other (shell/display_guard.h). One at a time.
bool OpenDisplayProbe(const char* name);
bool DisplayProbeOpen();
int DisplayProbeConnection();   // its descriptor, -1 when none is open
// Closes it, unless the server has gone (closing a broken connection would
// end in the lost call).
void CloseDisplayProbe();

// Runs start() with the display guard armed on the probe's connection, when
// one is open; a fault taken for the server gone ends in `lost`. The jump
// back lands in this frame, which start() runs inside of.
template <class Start>
auto GuardedStartUp(DisplayLostCall lost, Start start) {
    const bool guarded = DisplayProbeOpen();
    if (guarded) {
        if (sigsetjmp(DisplayGuardJump, 1) != 0) {
            lost();
            std::_Exit(1);
        }
        ArmDisplayGuard(DisplayProbeConnection());
    }
    struct Disarm {
        bool armed;
        ~Disarm() {
            if (armed) DisarmDisplayGuard();
        }
    } disarm{guarded};
    return start();
}

} // namespace qn
