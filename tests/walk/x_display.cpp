/*
 * Starts a private Xvfb and an openbox on it as child processes, then drives and inspects that
 * screen over one Xlib connection. The first Get builds the single XDisplay: folder, server,
 * connection, window manager, probe window, in that order, and the first step that fails leaves
 * its reason in failure_. Input goes out through XTest, while queries read window properties and
 * the window tree. The public calls that use the connection take mutex_, which is not recursive,
 * so code holding it may call the two property helpers but not another locking method. Check
 * Failure() before input or queries, because they use dpy_ unchecked.
 */
#include "tests/walk/x_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/walk/walk.h"

// Last: the X headers define names (Status, None, Bool) that the others use.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace walk {
namespace {

using Clock = std::chrono::steady_clock;

// The server and its window manager start within this on a loaded machine.
constexpr auto kStartWait = std::chrono::seconds(30);

XDisplay* g_display = nullptr;
std::string g_folder;  // the server's logs and the window manager's home, removed as the process ends

// X errors on the rig's connection (a window gone between two requests) are answered, not fatal.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Builds the argument and environment arrays before the fork, since allocating memory is not
// allowed between fork and exec here. The arrays point into argv and merged, which stay alive and
// unchanged until the child has called exec.
bool Child::Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& logPath,
                  int keepFd) {
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The given variables replace the process's own of the same name.
    std::vector<std::string> merged(env.begin(), env.end());
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The name keeps its equals sign, so that only a whole name matches: "PATH=/bin" gives
        // "PATH=", which a given "PATH=/x" replaces and a given "PATHS=/x" does not.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& given : env) replaced = replaced || given.compare(0, name.size(), name) == 0;
        if (!replaced) merged.push_back(entry);
    }
    for (auto& e : merged) vars.push_back(e.data());
    vars.push_back(nullptr);
    // Opened in the parent with close-on-exec; the copies that dup2 makes on 1 and 2 do not
    // inherit that flag and so survive the exec. When the open fails, the child keeps the parent's
    // output.
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect sends no death signal. The changed parent id
        // shows that case, and the child leaves by itself.
        if (::getppid() != parent) ::_exit(127);
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        // The kept descriptor always lands on 3: a pipe end at 6 is copied to 3, and then
        // everything from 4 up is closed. This comes after the log was copied to 1 and 2, so
        // overwriting 3 loses nothing even if the log was there.
        if (keepFd >= 0 && keepFd != 3) ::dup2(keepFd, 3);
        ::close_range(keepFd >= 0 ? 4 : 3, ~0U, 0);
        ::execve(args[0], args.data(), vars.data());
        ::_exit(127);
    }
    if (log >= 0) ::close(log);
    // True means that the fork worked, not that the program runs: a failed exec shows later as a
    // child that exited with 127.
    return pid_ > 0;
}

// Asks with SIGTERM, looks every 5 ms for up to 10 s, then kills. Clearing pid_ at the end makes a
// second call, such as the one from the destructor, do nothing.
void Child::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    const auto end = Clock::now() + std::chrono::seconds(10);
    // Zero means the child still runs. Its pid (now reaped) or -1 (nothing left to wait for) both
    // end the loop.
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

// The call that first sees the exit also reaps the child; later calls get -1 from waitpid and
// answer false as well.
bool Child::Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

XDisplay& XDisplay::Get() {
    // Never deleted, so the destructors of the two Child members do not run; the death signal set
    // in Child::Start ends both programs with the process.
    if (!g_display) g_display = new XDisplay();
    return *g_display;
}

// Reports trouble through failure_ rather than by throwing, so Get returns an object even when
// nothing could be started.
XDisplay::XDisplay() {
    const ScreenSize size = ChosenScreen();
    width_ = size.width;
    height_ = size.height;
    char tmpl[] = "/tmp/pyrwalk-x.XXXXXX";
    if (!::mkdtemp(tmpl)) {
        failure_ = "no folder for the X server: " + std::string(std::strerror(errno));
        return;
    }
    folder_ = tmpl;
    // Copied to a global because the exit handler is a plain function pointer and can capture
    // nothing.
    g_folder = folder_;
    std::atexit([] { std::filesystem::remove_all(g_folder); });
    if (!StartServer() || !StartWindowManager()) return;
}

bool XDisplay::StartServer() {
    const char* xvfb = "/usr/bin/Xvfb";
    if (::access(xvfb, X_OK) != 0) {
        failure_ = "no X server: /usr/bin/Xvfb is missing (scripts/setup installs xvfb)";
        return false;
    }
    // Xvfb writes its display number into this pipe. Both ends are close-on-exec, so the server
    // keeps just the write end that Child::Start copies to descriptor 3.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        failure_ = "no X server: pipe: " + std::string(std::strerror(errno));
        return false;
    }
    // Width, height and colour depth in the form Xvfb takes, such as 1920x1080x24.
    const std::string screen = std::to_string(width_) + "x" + std::to_string(height_) + "x24";
    // The server picks a free display itself, so that walks side by side never race for one.
    const bool started = server_.Start({xvfb, "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-dpi", "96",
                                        "-screen", "0", screen},
                                       {}, folder_ + "/xvfb.log", fds[1]);
    ::close(fds[1]);
    // Collects digits up to the newline: "99" and a newline make the display name ":99". The
    // parent's write end is closed by now, so a server that dies gives end of file here instead of
    // a wait for the whole time limit.
    std::string number;
    const auto end = Clock::now() + kStartWait;
    pollfd p{fds[0], POLLIN, 0};
    char ch = 0;
    while (started && Clock::now() < end && ::poll(&p, 1, 100) >= 0) {
        // A poll that timed out after 100 ms has no events set; going round again lets the loop
        // check the deadline.
        if (!(p.revents & (POLLIN | POLLHUP))) continue;
        if (::read(fds[0], &ch, 1) != 1 || ch == '\n') break;
        number += ch;
    }
    ::close(fds[0]);
    if (number.empty()) {
        failure_ = "no X server: Xvfb did not start within 30 s (its log: " + folder_ + "/xvfb.log)";
        return false;
    }
    name_ = ":" + number;
    // Xlib needs its thread support set up before it opens a display that several threads will
    // use.
    XInitThreads();
    dpy_ = XOpenDisplay(name_.c_str());
    if (!dpy_) {
        failure_ = "no X server: cannot connect to Xvfb on " + name_;
        return false;
    }
    // Xlib's default handler would end the process on an error such as a bad window id. The
    // handler is one per process, not one per connection.
    XSetErrorHandler(IgnoreXError);
    int event = 0, error = 0, major = 0, minor = 0;
    // Move, Button and Key all depend on this extension, so a server without it counts as a
    // failure.
    if (!XTestQueryExtension(dpy_, &event, &error, &major, &minor)) {
        failure_ = "the X server on " + name_ + " has no XTest extension";
        return false;
    }
    return true;
}

// Starts openbox and asks every 20 ms whether it has named itself on the root window, giving up
// early when it exits. The wait for the probe window gets the same deadline, so both steps share
// one 30 s limit.
bool XDisplay::StartWindowManager() {
    const char* openbox = "/usr/bin/openbox";
    if (::access(openbox, X_OK) != 0) {
        failure_ = "no window manager: /usr/bin/openbox is missing (scripts/setup installs openbox)";
        return false;
    }
    // Its own home, so that no user's configuration changes how it manages the windows.
    const std::string home = folder_ + "/wm-home";
    ::mkdir(home.c_str(), 0700);
    if (!manager_.Start({openbox, "--sm-disable"}, {"DISPLAY=" + name_, "HOME=" + home, "XDG_CONFIG_HOME=" + home},
                        folder_ + "/openbox.log")) {
        failure_ = "no window manager: openbox could not be started";
        return false;
    }
    const auto end = Clock::now() + kStartWait;
    while (Clock::now() < end) {
        if (WindowManagerName() == "Openbox") return AwaitWindowsManaged(end);
        if (!manager_.Running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    failure_ = "no window manager: openbox did not take the screen " + name_ + " within 30 s (its log: " + folder_ +
               "/openbox.log)";
    return false;
}

// openbox names its check window before it has finished starting: a window mapped then can stay unmanaged.
// A probe window that it manages shows it has begun taking windows; one map can be lost, so it is mapped
// again until then.
bool XDisplay::AwaitWindowsManaged(std::chrono::steady_clock::time_point end) {
    ::Window probe;
    {
        // The lock is held in short blocks because Stacking, called in the loop below, takes the
        // same mutex and would deadlock.
        std::lock_guard lock(mutex_);
        probe = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 10, 10, 0, 0, 0);
    }
    bool managed = false;
    while (!managed && Clock::now() < end) {
        {
            std::lock_guard lock(mutex_);
            XMapWindow(dpy_, probe);
            XFlush(dpy_);
        }
        // Each map gets up to 2 s to show up in the list, cut short at the overall deadline.
        const auto retry = std::min(end, Clock::now() + std::chrono::seconds(2));
        while (!managed && Clock::now() < retry) {
            const std::vector<XWindow> managedWindows = Stacking();
            managed = std::find(managedWindows.begin(), managedWindows.end(), probe) != managedWindows.end();
            if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Mapping a window that is already mapped does nothing, so it is unmapped first to make
        // the next round a fresh request.
        if (!managed) {
            std::lock_guard lock(mutex_);
            XUnmapWindow(dpy_, probe);
            XFlush(dpy_);
        }
    }
    std::lock_guard lock(mutex_);
    XDestroyWindow(dpy_, probe);
    // Waits until the server has handled the destroy request before the result is returned.
    XSync(dpy_, False);
    if (!managed)
        failure_ = "no window manager: openbox on " + name_ + " took no window within 30 s (its log: " + folder_ +
                   "/openbox.log)";
    return managed;
}

// The name the running window manager gives its check window: what a pager reads.
std::string XDisplay::WindowManagerName() {
    std::lock_guard lock(mutex_);
    // The root window's property holds the id of the check window, and that window carries the
    // name. Zero means that no window manager has announced itself yet.
    const XWindow check = WindowProperty(DefaultRootWindow(dpy_), "_NET_SUPPORTING_WM_CHECK");
    return check ? TextProperty(check, "_NET_WM_NAME") : "";
}

// A UTF-8 text property; empty when the window has none. Called with the lock held.
std::string XDisplay::TextProperty(XWindow window, const char* property) {
    ::Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string text;
    // The length counts 32-bit units, so 1024 reads at most 4096 bytes and a longer text is cut. A
    // property of another type gives no items and thus an empty string.
    if (XGetWindowProperty(dpy_, window, XInternAtom(dpy_, property, False), 0, 1024, False,
                           XInternAtom(dpy_, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        data) {
        text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

// A property holding one window id; 0 when the window has none. Called with the lock held.
XWindow XDisplay::WindowProperty(XWindow window, const char* property) {
    ::Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XWindow value = 0;
    if (XGetWindowProperty(dpy_, window, XInternAtom(dpy_, property, False), 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        // Xlib hands over format 32 items as unsigned longs, 8 bytes each on 64-bit Linux, hence
        // the cast to that type and not to a 32-bit one.
        if (count == 1 && format == 32) value = *reinterpret_cast<unsigned long*>(data);
        XFree(data);
    }
    return value;
}

void XDisplay::Move(int x, int y) {
    std::lock_guard lock(mutex_);
    // The last argument of the XTest calls is a delay in milliseconds; CurrentTime is 0, so the
    // event is sent without one.
    XTestFakeMotionEvent(dpy_, 0, x, y, CurrentTime);
    XFlush(dpy_);
}

void XDisplay::Button(int button, bool down) {
    std::lock_guard lock(mutex_);
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), down, CurrentTime);
    XFlush(dpy_);
}

void XDisplay::Key(unsigned keycode, bool down) {
    std::lock_guard lock(mutex_);
    XTestFakeKeyEvent(dpy_, keycode, down, CurrentTime);
    XFlush(dpy_);
}

unsigned XDisplay::KeycodeOf(const std::string& keysymName) {
    std::lock_guard lock(mutex_);
    // Takes X keysym names such as "Return"; an unknown name gives NoSymbol and so the result 0.
    const KeySym sym = XStringToKeysym(keysymName.c_str());
    return sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
}

unsigned XDisplay::KeycodeOfChar(char c, bool* shift) {
    *shift = false;
    const auto u = static_cast<unsigned char>(c);
    KeySym sym = NoSymbol;
    if (c == '\n') sym = XK_Return;
    else if (c == '\t') sym = XK_Tab;
    else if (u >= 0x20 && u < 0x7f) sym = u;  // Latin-1 keysyms are the characters' codes
    if (sym == NoSymbol) return 0;
    std::lock_guard lock(mutex_);
    // Shift is needed when the symbol is missing from the key's plain level and present on its
    // shifted one. On a US layout 'A' shares its key with 'a', so 'A' sets shift and 'a' does not.
    const KeyCode code = XKeysymToKeycode(dpy_, sym);
    if (!code) return 0;
    *shift = XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym && XkbKeycodeToKeysym(dpy_, code, 0, 1) == sym;
    return code;
}

void XDisplay::Sync() {
    std::lock_guard lock(mutex_);
    XSync(dpy_, False);
}

unsigned long XDisplay::InternAtom(const char* name) {
    std::lock_guard lock(mutex_);
    // False creates the atom when the server does not know the name yet.
    return XInternAtom(dpy_, name, False);
}

void XDisplay::SendMark(XWindow window, unsigned long atom, long serial) {
    std::lock_guard lock(mutex_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = atom;
    e.xclient.format = 32;
    e.xclient.data.l[0] = serial;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    XSendEvent(dpy_, window, False, NoEventMask, &e);
    XFlush(dpy_);
}

// Both results are set to -1 first and keep that value when the server answers with an error, as
// for a window that is gone.
void XDisplay::Translate(XWindow window, int x, int y, int* rootX, int* rootY) {
    std::lock_guard lock(mutex_);
    ::Window child;
    *rootX = *rootY = -1;
    XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), x, y, rootX, rootY, &child);
}

// Walks down from the root: each step asks which child of the current window holds the point and
// moves into it, until there is none. Returns 0 when the point lies on the bare root. A window
// that vanishes midway ends the walk at the last one found.
XWindow XDisplay::DeepestAt(int rootX, int rootY) {
    std::lock_guard lock(mutex_);
    const ::Window root = DefaultRootWindow(dpy_);
    ::Window at = root, child = 0;
    int x, y;
    for (int depth = 0; depth < 32; ++depth) {
        if (!XTranslateCoordinates(dpy_, root, at, rootX, rootY, &x, &y, &child) || !child) break;
        at = child;
    }
    return at == root ? 0 : at;
}

// Climbs from the window through its parents, at most 32 levels. The climb stops at the root
// before comparing it, so the root as ancestor gives false.
bool XDisplay::IsInside(XWindow window, XWindow ancestor) {
    std::lock_guard lock(mutex_);
    const ::Window root = DefaultRootWindow(dpy_);
    for (int depth = 0; window && window != root && depth < 32; ++depth) {
        if (window == ancestor) return true;
        ::Window r, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(dpy_, window, &r, &parent, &children, &count)) return false;
        // Only the parent is wanted, but Xlib allocates the list of children too and the caller
        // must free it.
        if (children) XFree(children);
        window = parent;
    }
    return false;
}

XWindow XDisplay::TransientFor(XWindow window) {
    std::lock_guard lock(mutex_);
    ::Window owner = 0;
    return XGetTransientForHint(dpy_, window, &owner) ? owner : 0;
}

std::vector<XWindow> XDisplay::Stacking() {
    std::lock_guard lock(mutex_);
    std::vector<XWindow> out;
    ::Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Reads up to 4096 ids from the list that the window manager keeps on the root; without that
    // property the result is empty.
    if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), XInternAtom(dpy_, "_NET_CLIENT_LIST_STACKING", False), 0,
                           4096, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
        const auto* ids = reinterpret_cast<unsigned long*>(data);
        out.assign(ids, ids + count);
        XFree(data);
    }
    return out;
}

bool XDisplay::Mapped(XWindow window) {
    std::lock_guard lock(mutex_);
    XWindowAttributes a{};
    // IsViewable asks for more than a mapped window: all its ancestors must be mapped too.
    return XGetWindowAttributes(dpy_, window, &a) && a.map_state == IsViewable;
}

// Tries the UTF-8 name, then the older name, then the class, and adds the id so that windows of
// the same name can be told apart, as in "Editor (0x1400003)". A window with none of them gives
// the id alone.
std::string XDisplay::NameOf(XWindow window) {
    std::lock_guard lock(mutex_);
    std::string name = TextProperty(window, "_NET_WM_NAME");
    if (name.empty()) {
        char* text = nullptr;
        if (XFetchName(dpy_, window, &text) && text) {
            name = text;
            XFree(text);
        }
    }
    if (name.empty()) {
        XClassHint hint{};
        if (XGetClassHint(dpy_, window, &hint)) {
            if (hint.res_class) name = std::string("class ") + hint.res_class;
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
    }
    // The longest 64-bit id needs 2 + 16 characters and the end mark, 19 in all.
    char id[24];
    std::snprintf(id, sizeof id, "0x%lx", window);
    return name.empty() ? std::string(id) : name + " (" + id + ")";
}

XWindow XDisplay::Active() {
    std::lock_guard lock(mutex_);
    return WindowProperty(DefaultRootWindow(dpy_), "_NET_ACTIVE_WINDOW");
}

// A request to the window manager about a window, as a pager sends it (the user asked).
void XDisplay::AskWindowManager(XWindow window, const char* message, long first, long second) {
    std::lock_guard lock(mutex_);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(dpy_, message, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = first;
    e.xclient.data.l[1] = second;
    // The event goes to the root with the masks a window manager listens on; the window it
    // concerns is named inside the event.
    XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy_);
}

// The two messages order their fields differently: close takes the time first and then the source,
// activate the source first. The 2 marks the request as coming from a pager, and CurrentTime
// stands in for a real event time.
void XDisplay::WmClose(XWindow window) { AskWindowManager(window, "_NET_CLOSE_WINDOW", CurrentTime, 2); }
void XDisplay::WmActivate(XWindow window) { AskWindowManager(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime); }
void XDisplay::Destroy(XWindow window) {
    std::lock_guard lock(mutex_);
    // Goes straight to the server, past the window manager, so the program is not asked to close
    // as it is with WmClose.
    XDestroyWindow(dpy_, window);
    XSync(dpy_, False);
}

bool XDisplay::Screenshot(const std::string& pngPath) {
    std::lock_guard lock(mutex_);
    if (!dpy_) return false;
    XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), 0, 0, static_cast<unsigned>(width_),
                              static_cast<unsigned>(height_), AllPlanes, ZPixmap);
    if (!image) return false;
    bool saved = false;
    // Other pixel sizes do not fit the QImage format below, so they return false with no file
    // written.
    if (image->bits_per_pixel == 32) {
        // QImage wraps the X image's memory without copying it, so the image may be destroyed only
        // after the save.
        const QImage view(reinterpret_cast<const uchar*>(image->data), width_, height_, image->bytes_per_line,
                          QImage::Format_RGB32);
        saved = view.save(QString::fromStdString(pngPath), "PNG");
    }
    XDestroyImage(image);
    return saved;
}

}  // namespace walk
