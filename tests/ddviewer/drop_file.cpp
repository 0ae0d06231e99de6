// Drops files on a window the way a file manager does, through the X drag and
// drop protocol (XDND): enter with the text/uri-list type, a position over
// the window, the drop once the window accepts, the list handed over when the
// window asks for the selection, until the window says it has finished.
// Usage: drop_file <window id> <file>...   Status 0 when the window took the
// drop, 1 when it refused it or did not answer within 30 seconds.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Highest protocol version this sender speaks; the version used is the lower of this and the
// number in the window's XdndAware, so a window that advertises 4 is sent 4 in the enter message.
constexpr long kXdndVersion = 5;
// One deadline for the whole exchange after the first position message, not a wait per event.
constexpr int kPatienceMs = 30000;

struct Atoms {
    Atom Aware, Enter, Position, StatusReply, Drop, Finished, Leave, Selection, ActionCopy, UriList;
};

// file:// and the path, every byte outside the unreserved set as %XX.
std::string FileUri(const std::string& path) {
    std::string uri = "file://";
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            uri += char(c);
        } else {
            // Room for '%', two hex digits and the terminating null.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

// Builds a format-32 client message carrying five longs; with an empty event mask, XSendEvent
// delivers it to the client that created the target window.
void Send(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    // Flushed at once because the caller may next block in poll, and an unsent message would never
    // get the reply being waited for.
    XFlush(display);
}

// The next event, or false when none came before the deadline.
bool NextEvent(Display* display, XEvent& event, std::chrono::steady_clock::time_point deadline) {
    // XPending also reads whatever has arrived on the connection, so the loop rechecks after every
    // wake-up; poll can return on data that is not yet a whole event.
    while (XPending(display) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        // The result of poll is not checked: a timeout or an interruption just loops back, and the
        // deadline check above ends the wait.
        poll(&connection, 1, int(left.count()));
    }
    XNextEvent(display, &event);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <window id> <file>...\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    // Base 0 accepts "0x" hex, plain decimal, or a leading-0 octal window id.
    const Window target = std::strtoul(argv[1], nullptr, 0);
    std::string list;
    // Each URI is ended with CRLF, as text/uri-list lines are; the list is built once and reused
    // for every selection request.
    for (int i = 2; i < argc; ++i) list += FileUri(argv[i]) + "\r\n";
    Atoms a{};
    a.Aware = XInternAtom(display, "XdndAware", False);
    a.Enter = XInternAtom(display, "XdndEnter", False);
    a.Position = XInternAtom(display, "XdndPosition", False);
    a.StatusReply = XInternAtom(display, "XdndStatus", False);
    a.Drop = XInternAtom(display, "XdndDrop", False);
    a.Finished = XInternAtom(display, "XdndFinished", False);
    a.Leave = XInternAtom(display, "XdndLeave", False);
    a.Selection = XInternAtom(display, "XdndSelection", False);
    a.ActionCopy = XInternAtom(display, "XdndActionCopy", False);
    a.UriList = XInternAtom(display, "text/uri-list", False);

    // A window that takes drops says so, with its protocol version.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    // Reads a single 32-bit item typed as an atom; a failed read or an empty property means the
    // window never announced drop support.
    if (XGetWindowProperty(display, target, a.Aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &value) !=
            Success || count == 0) {
        std::fprintf(stderr, "window 0x%lx does not take drops (no XdndAware)\n", target);
        if (value) XFree(value);
        return 1;
    }
    // The XdndAware value is a protocol version number stored in an atom-typed property, so it is
    // read as a plain number.
    const long version = std::min<long>(kXdndVersion, long(*reinterpret_cast<Atom*>(value)));
    XFree(value);

    // An unmapped 1x1 window serves as the drag source id and as owner of XdndSelection, so the
    // target's request for the data arrives here as a SelectionRequest.
    const Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, a.Selection, source, CurrentTime);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, target, &attributes);
    int rootX = 0, rootY = 0;
    Window child = None;
    // Centre of the target in root coordinates: an 800x600 window at root (100,50) gives
    // (500,350), sent below as 500 << 16 | 350.
    XTranslateCoordinates(display, target, DefaultRootWindow(display), attributes.width / 2, attributes.height / 2,
                          &rootX, &rootY, &child);

    // The version goes in the high byte of l[1]; bit 0 stays clear, meaning the offered types are
    // just those in l[2] to l[4], here only text/uri-list.
    Send(display, target, a.Enter, long(source), version << 24, long(a.UriList), None, None);
    Send(display, target, a.Position, long(source), 0, long(rootX) << 16 | rootY, CurrentTime, long(a.ActionCopy));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    bool dropped = false;
    XEvent event;
    while (NextEvent(display, event, deadline)) {
        // Only the first status decides; bit 0 of l[1] is the accept flag, and once the drop is
        // sent later status messages are ignored.
        if (event.type == ClientMessage && event.xclient.message_type == a.StatusReply && !dropped) {
            if ((event.xclient.data.l[1] & 1) == 0) {
                Send(display, target, a.Leave, long(source), 0, 0, 0, 0);
                std::fprintf(stderr, "window 0x%lx refused the drop\n", target);
                return 1;
            }
            Send(display, target, a.Drop, long(source), 0, CurrentTime, 0, 0);
            dropped = true;
        } else if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // A reply with property None tells the requestor the conversion failed, which is what
            // any target other than text/uri-list gets.
            reply.xselection.property = None;
            if (request.target == a.UriList) {
                // A requestor that names no property gets the data under the target atom instead.
                const Atom property = request.property != None ? request.property : request.target;
                XChangeProperty(display, request.requestor, property, a.UriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
                reply.xselection.property = property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == a.Finished) {
            // The accept bit in XdndFinished exists only from version 5 on, so a finish from an
            // older window counts as accepted.
            const bool accepted = version < 5 || (event.xclient.data.l[1] & 1) != 0;
            if (!accepted) std::fprintf(stderr, "window 0x%lx finished without taking the drop\n", target);
            XCloseDisplay(display);
            return accepted ? 0 : 1;
        }
    }
    std::fprintf(stderr, "window 0x%lx did not finish the drop within %d ms\n", target, kPatienceMs);
    return 1;
}
