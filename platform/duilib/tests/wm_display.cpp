/*
 * Starts a private X server and a window manager once per process, then looks at and acts on
 * windows there over an X connection of its own. The start runs in a fixed order: the server, its
 * display number read from a pipe, the environment, the connection, the manager, and last a probe
 * window. A step that fails leaves its reason in m_why and ends the start there. Afterwards the
 * stacking and focus queries read root-window properties kept by the manager, while the actions
 * send requests on the same connection and flush or sync them.
 */
#include "platform/duilib/tests/wm_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

namespace wmtest {

namespace {

Display* Dpy(void* x) { return static_cast<Display*>(x); }

// The child ends with the test process (the forking thread is the process's main thread).
pid_t Spawn(std::vector<std::string> args, int closeInChild) {
    // Only what is safe between fork and exec runs in the child.
    std::vector<char*> argv;
    // The argument array is built before fork because it allocates, and the heap's lock may be
    // held by another thread at that moment. The pointers borrow from args, which outlives both
    // uses.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only what happens after it is armed. A parent that died between fork
    // and prctl shows up as a changed parent pid.
    if (getppid() != parent) _exit(1);
    if (closeInChild >= 0) close(closeInChild);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execv(argv[0], argv.data());
    // Reached only when execv failed; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
}

}  // namespace

// The static is built on the first call, so a failed start is not tried again and later callers
// find the same reason.
WmDisplay& WmDisplay::Get() {
    static WmDisplay display;
    return display;
}

WmDisplay::WmDisplay() {
#ifdef PYR_NO_QT_ON_X
    m_why = "Qt on X is not run under the sanitizers (the system keyboard library reads past a buffer there)";
    return;
#endif
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/openbox", X_OK) != 0) {
        m_why = "Xvfb and openbox are needed (scripts/setup installs them)";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        m_why = "no pipe";
        return;
    }
    // With -displayfd the server picks a free display number itself and writes it, followed by a
    // newline, to this descriptor.
    const std::string fd = std::to_string(fds[1]);
    const pid_t server = Spawn({"/usr/bin/Xvfb", "-displayfd", fd, "-noreset", "-nolisten", "tcp", "-screen", "0", "1920x1200x24"}, fds[0]);
    // Without this close, a server that exits early would leave the pipe with a writer, and the
    // loop below would sit out its time-out instead of seeing end of file.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char ch;
    while (server > 0 && poll(&p, 1, 20000) == 1 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.empty()) {
        m_why = "Xvfb does not start";
        return;
    }
    const std::string display = ":" + number;
    // Set before openbox is spawned, since execv hands it the current environment.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    m_x = XOpenDisplay(display.c_str());
    if (!m_x) {
        m_why = "the display does not open";
        return;
    }
    if (Spawn({"/usr/bin/openbox", "--sm-disable"}, -1) <= 0) {
        m_why = "openbox does not start";
        return;
    }
    // The manager runs once it names its check window on the root.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (RootWindows("_NET_SUPPORTING_WM_CHECK").empty()) {
        if (std::chrono::steady_clock::now() >= end) {
            m_why = "openbox does not take the display";
            return;
        }
        usleep(10000);
    }
    // The check window is named before the manager has finished starting: a window mapped then can stay
    // unmanaged. A probe window managed shows the manager has begun taking windows.
    Display* x = Dpy(m_x);
    const Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
    // A manager that never takes one fails the tests' own waits.
    bool managed = false;
    for (int attempt = 0; attempt < 10 && !managed; ++attempt) {
        XMapWindow(x, probe);
        XFlush(x);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!(managed = Position(probe) >= 0) && std::chrono::steady_clock::now() < until) usleep(10000);
        if (!managed) {
            // Mapping a window that is already mapped does nothing, so it is unmapped first to
            // make the next round a new map request.
            XUnmapWindow(x, probe);
            XFlush(x);
        }
    }
    XDestroyWindow(x, probe);
    XSync(x, False);
}

XWindow WmDisplay::TransientFor(XWindow w) const {
    Window parent = 0;
    return XGetTransientForHint(Dpy(m_x), w, &parent) ? parent : 0;
}

std::vector<XWindow> WmDisplay::Stacking() const { return RootWindows("_NET_CLIENT_LIST_STACKING"); }

XWindow WmDisplay::Active() const {
    std::vector<XWindow> w = RootWindows("_NET_ACTIVE_WINDOW");
    return w.empty() ? 0 : w[0];
}

std::vector<int> WmDisplay::Geometry(XWindow w) const {
    Window root = 0, child = 0;
    int x = 0, y = 0, rx = 0, ry = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(Dpy(m_x), w, &root, &x, &y, &width, &height, &border, &depth)) return {};
    // XGetGeometry gives a position relative to the parent, which for a managed window is usually
    // the manager's frame. Translating the window's own origin to the root gives the place on the
    // screen.
    if (!XTranslateCoordinates(Dpy(m_x), w, root, 0, 0, &rx, &ry, &child)) return {};
    return {rx, ry, static_cast<int>(width), static_cast<int>(height)};
}

void WmDisplay::Click(int x, int y) const {
    // The pointer moves first because the button events carry no position; -1 means the screen the
    // pointer is on.
    XTestFakeMotionEvent(Dpy(m_x), -1, x, y, CurrentTime);
    XTestFakeButtonEvent(Dpy(m_x), 1, True, CurrentTime);
    XTestFakeButtonEvent(Dpy(m_x), 1, False, CurrentTime);
    XFlush(Dpy(m_x));
}

void WmDisplay::CloseByWindowManager(XWindow w) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(Dpy(m_x), "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // a pager or another tool asks
    // The message goes to the root with these masks so that the manager, which selects them there,
    // receives it; w is only named inside the event.
    XSendEvent(Dpy(m_x), DefaultRootWindow(Dpy(m_x)), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(Dpy(m_x));
}

void WmDisplay::Destroy(XWindow w) const {
    XDestroyWindow(Dpy(m_x), w);
    // The round trip means the server has carried out the destruction on return.
    XSync(Dpy(m_x), False);
}

// The index counts from the bottom, so a larger one is higher; -1 means the manager does not list
// the window. Each call reads the list anew.
int WmDisplay::Position(XWindow w) const {
    const std::vector<XWindow> s = Stacking();
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == w) return static_cast<int>(i);
    return -1;
}

std::vector<XWindow> WmDisplay::RootWindows(const char* property) const {
    std::vector<XWindow> out;
    if (!m_x) return out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(Dpy(m_x), DefaultRootWindow(Dpy(m_x)), XInternAtom(Dpy(m_x), property, False), 0, 4096,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib returns items of format 32 as an array of long, 8 bytes each on 64-bit Linux, so
        // they cannot be read as 32-bit integers.
        const auto* w = reinterpret_cast<const unsigned long*>(data);
        out.assign(w, w + count);
    }
    if (data) XFree(data);
    return out;
}

}  // namespace wmtest
