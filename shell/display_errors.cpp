// Xlib's fatal handlers turned into calls of the viewer, and the probe connection.
#include "shell/display_errors.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace qn {

namespace {

// The handler's hooks; null means the handler only ends the process.
DisplayLostCall lostCall = nullptr;
DisplayErrorCall errorCall = nullptr;
// Also set by MarkDisplayEnding. It is set before the error call so that errors raised during that
// call are not reported a second time.
bool ending = false;
::Display* probe = nullptr;

int OnConnectionLost(::Display*) {
    if (lostCall) lostCall();
    // _Exit runs no atexit handlers and no static destructors.
    std::_Exit(1);  // a call that returns has nowhere to go back to
}

int OnProtocolError(::Display* connection, XErrorEvent* error) {
    if (ending) return 0;
    ending = true;
    char text[256] = "";
    XGetErrorText(connection, error->error_code, text, sizeof text);
    if (errorCall) errorCall(text, int(error->request_code));
    std::_Exit(1);
}

} // namespace

void CatchDisplayLoss(DisplayLostCall call) {
    lostCall = call;
    XSetIOErrorHandler(OnConnectionLost);
}

void CatchDisplayErrors(DisplayErrorCall call) {
    errorCall = call;
    XSetErrorHandler(OnProtocolError);
}

void MarkDisplayEnding() { ending = true; }
bool DisplayEnding() { return ending; }

bool OpenDisplayProbe(const char* name) {
    // Opens only when none is open; a later call reports the connection already held.
    if (probe == nullptr) probe = XOpenDisplay(name);
    return probe != nullptr;
}

bool DisplayProbeOpen() { return probe != nullptr; }

int DisplayProbeConnection() { return probe != nullptr ? ConnectionNumber(probe) : -1; }

void CloseDisplayProbe() {
    if (probe == nullptr) return;
    if (!DisplayConnectionGone(ConnectionNumber(probe))) XCloseDisplay(probe);
    probe = nullptr;
}

} // namespace qn
