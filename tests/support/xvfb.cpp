#include "support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "support/test_hooks.h"

namespace rte::test {

namespace {

// The few libX11 calls we make, looked up at run time.
struct X11 {
    // Owned by this struct and closed by its destructor. Pass an X11 by reference, since a copy
    // would close the same handle again.
    void* lib = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
    Status (*queryTree)(Display*, Window, Window*, Window*, Window**,
                        unsigned*) = nullptr;
    Status (*getWindowAttributes)(Display*, Window,
                                  XWindowAttributes*) = nullptr;
    Status (*sendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush)(Display*) = nullptr;
    int (*free)(void*) = nullptr;
    int (*selectInput)(Display*, Window, long) = nullptr;
    int (*pending)(Display*) = nullptr;
    int (*nextEvent)(Display*, XEvent*) = nullptr;
    int (*connectionNumber)(Display*) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
    int (*getWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom,
                             Atom*, int*, unsigned long*, unsigned long*,
                             unsigned char**) = nullptr;

    bool load(std::string& why) {
        lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            why = std::string("libX11.so.6: ") + dlerror();
            return false;
        }
        bool ok = true;
        // fn is deduced as a reference to one of the pointers above, so remove_reference gives the
        // pointer type that dlsym's result is cast to. One missing symbol keeps ok false to the
        // end, whatever the later lookups find.
        auto get = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
                dlsym(lib, name));
            ok = ok && fn;
        };
        get(openDisplay, "XOpenDisplay");
        get(closeDisplay, "XCloseDisplay");
        get(internAtom, "XInternAtom");
        get(queryTree, "XQueryTree");
        get(getWindowAttributes, "XGetWindowAttributes");
        get(sendEvent, "XSendEvent");
        get(flush, "XFlush");
        get(free, "XFree");
        get(selectInput, "XSelectInput");
        get(pending, "XPending");
        get(nextEvent, "XNextEvent");
        get(connectionNumber, "XConnectionNumber");
        get(sync, "XSync");
        get(setErrorHandler, "XSetErrorHandler");
        get(getWindowProperty, "XGetWindowProperty");
        if (!ok) why = "libX11.so.6: a symbol is missing";
        return ok;
    }
    // Loads the library and opens `display`; null with `why` set.
    Display* open(const std::string& display, std::string& why) {
        if (!load(why)) return nullptr;
        Display* d = openDisplay(display.c_str());
        if (!d) why = "cannot open display " + display;
        return d;
    }
    // In a Connection this runs after the destructor's body, x being a member there, so the
    // display is closed while the library is still loaded.
    ~X11() {
        if (lib) dlclose(lib);
    }
};

}  // namespace

namespace {

// Whether `target` is `w` or lies inside it (a window manager puts a
// program's window inside a frame of its own).
bool holds(X11& x, Display* d, Window w, Window target, int depth) {
    if (w == target) return true;
    // The levels still to go down. With 4 from stackingOrder, a child of the root and four levels
    // inside it are tried, which bounds the number of round trips to the server.
    if (depth == 0) return false;
    Window r = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    bool found = false;
    // For a window that has gone meanwhile queryTree returns 0, children stays null and the answer
    // is false.
    if (x.queryTree(d, w, &r, &parent, &children, &n))
        for (unsigned i = 0; i < n && !found; ++i)
            found = holds(x, d, children[i], target, depth - 1);
    if (children) x.free(children);
    return found;
}

using Clock = std::chrono::steady_clock;

// Waits until the server has sent events (they are taken and dropped: the
// caller looks at what it cares about again), at most until `end`; false
// once `end` has passed.
bool awaitEvents(X11& x, Display* d, Clock::time_point end) {
    for (;;) {
        // Xlib may have read events into its own queue already, where poll() on the socket would
        // not see them, so the queue is asked before sleeping.
        if (x.pending(d) > 0) {
            XEvent e{};
            while (x.pending(d) > 0) x.nextEvent(d, &e);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - Clock::now())
                              .count();
        // left is cut to whole milliseconds, so with 0.9 ms to go it is 0 and the wait ends.
        if (left <= 0) return false;
        // poll's result is not needed: after data, a timeout or a signal the loop asks the queue
        // and the clock again.
        pollfd p{x.connectionNumber(d), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
}

// A window that goes between two requests about it makes the server answer
// with an error; Xlib's own handler would end the test program for it.
int ignoreError(Display*, XErrorEvent*) { return 0; }

// A connection to a display for one call, Xlib loaded for it; errors
// about a window that goes meanwhile are ignored until it is closed.
struct Connection {
    Connection(const std::string& display, std::string& why)
        : d(x.open(display, why)) {
        // Without a display the pointers in x may be null, so none of them is called; open() has
        // set `why` by then.
        if (d) before = x.setErrorHandler(ignoreError);
    }
    ~Connection() {
        if (!d) return;
        x.sync(d, False);  // errors about a window gone are handled by now
        x.closeDisplay(d);
        // The error handler is one for the whole process, so the old one must come back, and only
        // after closeDisplay, which can still bring errors in.
        x.setErrorHandler(before);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Must stay declared before d, whose initialiser calls x.open().
    X11 x;
    Display* d = nullptr;
    XErrorHandler before = nullptr;
};

// The first top-level window mapped on the screen (of that width when
// `width` is positive, of any other when it is negative); 0 when none is.
Window viewable(X11& x, Display* d, int width) {
    // The children come bottom first, so the window found is the lowest that fits. A width of 640
    // takes only a window 640 wide, -640 any window but such a one, and 0 any at all.
    Window r = 0, parent = 0, *children = nullptr, found = 0;
    unsigned n = 0;
    if (x.queryTree(d, DefaultRootWindow(d), &r, &parent, &children, &n))
        for (unsigned i = 0; i < n && !found; ++i) {
            XWindowAttributes a{};
            if (x.getWindowAttributes(d, children[i], &a) &&
                a.map_state == IsViewable &&
                (width == 0 ||
                 (width > 0 ? a.width == width : a.width != -width)))
                found = children[i];
        }
    if (children) x.free(children);
    return found;
}

// A destroyed window fails the request and an unmapped one has another map_state, so both read as
// false.
bool stillViewable(X11& x, Display* d, Window w) {
    XWindowAttributes a{};
    return x.getWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

}  // namespace

int stackingOrder(const std::string& display, unsigned long window,
                  std::string& why) {
    Connection c(display, why);
    if (!c.d) return -1;
    X11& x = c.x;
    Display* d = c.d;
    Window r = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    // An index over all the root's children, unmapped ones included: use it to compare two
    // windows, not to count visible ones.
    int at = -1;
    // The root's children come bottom first.
    if (x.queryTree(d, DefaultRootWindow(d), &r, &parent, &children, &n))
        for (unsigned i = 0; i < n && at < 0; ++i)
            if (holds(x, d, children[i], window, 4)) at = static_cast<int>(i);
    if (children) x.free(children);
    if (at < 0) why = "window " + std::to_string(window) + " is not shown";
    return at;
}

namespace {

// The window's input sign as it stands: 1, 0, or -1 with `why` set.
int readSign(X11& x, Display* d, Window w, Atom sign, std::string& why) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // Stays -1 unless the reply is exactly one CARDINAL of format 32. Xlib hands such a value over
    // as a long, 8 bytes on 64-bit Linux, hence the cast; any value but 0 gives 1.
    int value = -1;
    if (x.getWindowProperty(d, w, sign, 0, 1, False, XA_CARDINAL, &type,
                            &format, &n, &after, &data) != Success)
        why = "window " + std::to_string(w) + " is not there";
    else if (type != XA_CARDINAL || format != 32 || n != 1)
        why = "window " + std::to_string(w) + " has no input sign";
    else
        value = *reinterpret_cast<long*>(data) ? 1 : 0;  // Xlib's longs
    if (data) x.free(data);
    return value;
}

constexpr const char* kInputSign = kInputSignProperty.data();

}  // namespace

int inputSign(const std::string& display, unsigned long window,
              std::string& why) {
    Connection c(display, why);
    if (!c.d) return -1;
    return readSign(c.x, c.d, window, c.x.internAtom(c.d, kInputSign, False),
                    why);
}

bool awaitInputSign(const std::string& display, unsigned long window, int value,
                    int ms, std::string& why) {
    Connection c(display, why);
    if (!c.d) return false;
    X11& x = c.x;
    Display* d = c.d;
    const Atom sign = x.internAtom(d, kInputSign, False);
    // Selected before the first look: a change after it is an event.
    x.selectInput(d, window, PropertyChangeMask | StructureNotifyMask);
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    int now = -1;
    // Takes the reason of a failed read. It reaches `why` only if the wait ends without a sign, so
    // a window whose sign comes late leaves no message behind.
    std::string last;
    while ((now = readSign(x, d, window, sign, last)) != value &&
           awaitEvents(x, d, end)) {
    }
    if (now != value)
        why = "window " + std::to_string(window) + "'s input sign was not " +
              std::to_string(value) + " within " + std::to_string(ms) +
              " ms (" + (now < 0 ? last : "it is " + std::to_string(now)) + ")";
    return now == value;
}

bool closeViewableWindow(const std::string& display, int ms, std::string& why,
                         int width) {
    Connection c(display, why);
    if (!c.d) return false;
    X11& x = c.x;
    Display* d = c.d;
    const Atom protocols = x.internAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = x.internAtom(d, "WM_DELETE_WINDOW", False);
    // Top-level windows mapped, unmapped or destroyed from now on are
    // events: nothing is looked for at a guess.
    x.selectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    // One deadline for both waits: with 5000 ms, a window mapped after 3000 has 2000 left to go
    // away.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    Window target = 0;
    while (!(target = viewable(x, d, width)) && awaitEvents(x, d, end)) {
    }
    bool gone = false;
    if (!target) {
        why = "no window was mapped on " + display + " within " +
              std::to_string(ms) + " ms";
    } else {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(deleteWindow);
        e.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server gives the event to the client that created the
        // window, whatever that client has selected. A result of 0 means the event could not be
        // put in wire form.
        if (!x.sendEvent(d, target, False, NoEventMask, &e)) {
            why = "the close request could not be sent";
        } else {
            x.flush(d);
            // A window that went before the request reached it counts as closed too.
            while (!(gone = !stillViewable(x, d, target)) &&
                   awaitEvents(x, d, end)) {
            }
            if (!gone)
                why = "window " + std::to_string(target) +
                      " was asked to close and is still shown after " +
                      std::to_string(ms) + " ms";
        }
    }
    return gone;
}

}  // namespace rte::test
