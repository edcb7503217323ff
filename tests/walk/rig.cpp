/*
 * Runs the real program inside the test process, against an emulated device host, a cloud process
 * and an X display, and lets a test act on it as a person would. The Rig constructor prepares the
 * home folder, the host, the backends and the cloud; Run then gives the calling thread to
 * RunApplication while a second thread carries the story. The story looks at controls on the
 * window's thread, turns them into points of the screen, and sends pointer and key input through
 * the X server. Both threads share Story::State: its mutex guards the step list and the screenshot
 * counters, and its atomics tell of the program's end. Run may start only after the constructor
 * has set the environment and the backends, and it joins the story before it returns.
 */
#include "tests/walk/walk.h"

#include <gtest/gtest-spi.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QStyleHints>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/main_wnd.h"
#include "app/program_values.h"
#include "app/run_application.h"
#include "app/tests/test_support.h"
#include "cloud/package_signature.h"
#include "cloudhost/cloudhost_process.h"
#include "cloudhost/package_signing.h"
#include "emulator/camera/camera_host.h"
#include "emulator/device_host.h"
#include "emulator/drivers/driver_service.h"
#include "emulator/host_server.h"
#include "emulator/products.h"
#include "platform/camera/camera_backend.h"
#include "platform/camera/host_backend.h"
#include "platform/duilib/UIlib.h"
#include "platform/hid/hid_backend.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/folders.h"
#include "platform/win/settings.h"
#include "tests/walk/x_display.h"

// RunProgram hands this environment to the child, which so inherits HOME and the other variables
// as the Rig has set them.
extern char** environ;

namespace walk {
namespace {

using Clock = std::chrono::steady_clock;

// A window's thread that answers nothing for this long is hung.
constexpr auto kHungAfter = std::chrono::seconds(60);
// Dravik's start (its first scan included) and its end take this at most on a loaded machine.
constexpr int kStartMs = 60000;
constexpr int kEndMs = 60000;
// Failures after these many in one case get no screenshot of their own.
constexpr int kFailureShots = 3;
// How many of the last steps a failing case prints.
constexpr std::size_t kStepsShown = 25;

// Set by constructing a ScreenChoice, the last one winning, and read through ChosenScreen; the Rig
// names the screenshot folder after it.
ScreenSize g_screen;

// Whole milliseconds on the steady clock, so that a change of the system's time neither shortens
// nor stretches a wait.
int Elapsed(Clock::time_point since) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// The name becomes a folder name, and a parameterized case has slashes in its own:
// "Sizes/Walk.Opens/0" gives "Sizes_Walk.Opens_0", one folder instead of three nested ones.
std::string CaseName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return "outside-a-case";
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// The marks of Story::Settle, seen by the window's thread in the order of the X server's events.
std::atomic<unsigned long> g_markAtom{0};
// The serial carried by the last mark that MarkFilter took; Settle, on the story's thread,
// compares it with the serial it sent.
std::atomic<long> g_markSeen{0};

// Qt shows a native event to this filter before handling it itself. Returning true ends the event
// there, which is right for a mark, as no widget has a use for it; everything else must return
// false, or the program would lose its input.
class MarkFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // Only under this type name does message point to an xcb event, so the cast below depends
        // on this test.
        if (type != "xcb_generic_event_t") return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The X server sets the top bit of the type on events that a client sent. A client
        // message, 33, then arrives as 161, and 161 & 0x7f is 33 again; without the mask no mark
        // would be recognised.
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (client->type != g_markAtom.load()) return false;
        g_markSeen.store(static_cast<long>(client->data.data32[0]));
        return true;
    }
};

// Made once and kept for the process's life: the program's statics may still use them as it ends.
QApplication* g_app = nullptr;
MarkFilter* g_filter = nullptr;
// Created but not shown: it has an X window to which marks can be sent, and nothing appears on the
// screen that could cover the program's windows.
QWindow* g_markWindow = nullptr;
// Points to a local variable of Rig::Run, set before the story's thread starts and cleared after
// it is joined, so the listener finds null outside a run. It is atomic because a failure can be
// reported from either thread.
std::atomic<Story*> g_activeStory{nullptr};

// Screenshots at failures.
class WalkListener final : public testing::EmptyTestEventListener {
public:
    void OnTestPartResult(const testing::TestPartResult& result) override;
};

// The listener list of the test framework takes ownership and lives as long as the process. Each
// Rig calls this, and without the flag the second case would get two screenshots for a failure,
// the third three.
void AddListenerOnce() {
    static bool added = false;
    if (added) return;
    added = true;
    testing::UnitTest::GetInstance()->listeners().Append(new WalkListener);
}

// The test process's application object on the xcb platform of the walks' display; nullptr (and the case
// failed) when the process has one of another platform.
QApplication* XcbApplication() {
    // A process can have one application object, so the one made for an earlier case is used
    // again. The cast gives null for a plain QCoreApplication, which cannot show widgets.
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        auto* app = qobject_cast<QApplication*>(existing);
        if (!app || QGuiApplication::platformName() != "xcb") {
            ADD_FAILURE() << "this process already has an application object on the "
                          << QGuiApplication::platformName().toStdString()
                          << " platform: the walks need their own on xcb (one walk binary, no offscreen tests in it)";
            return nullptr;
        }
        return app;
    }
    // QApplication keeps referring to argc and argv for its whole life, so they are static and not
    // locals of this function.
    static int argc = 1;
    static char arg0[] = "walk";
    static char* argv[] = {arg0, nullptr};
    g_app = new QApplication(argc, argv);
    g_filter = new MarkFilter;
    g_app->installNativeEventFilter(g_filter);
    g_markWindow = new QWindow;
    g_markWindow->create();
    return g_app;
}

// Runs a program of the program folder with arguments; its exit status and its output.
int RunProgram(const std::vector<std::string>& argv, std::string* output) {
    // The result -1 stands for a failed pipe, a failed start and an end by a signal alike. The
    // output is appended, so what the caller's string held before stays.
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes both its output and its errors into the pipe, and closes the descriptors it
    // was given once they are copied to 1 and 2, so that the pipe ends when the child's own output
    // does.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which must stay unchanged until the child is
    // started.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first word has to be the path of the program.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The parent's write end is closed by now; with it open the read would never meet the end of
    // the pipe. All output is read before waitpid, because a child that fills the pipe would wait
    // for a reader while the parent waited for the child.
    char buffer[4096];
    ssize_t n;
    while (rc == 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    // Nothing was started, so there is no child to wait for.
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The Hollifer processes this process's Dravik started that have not ended.
std::vector<pid_t> RunningDaemons() {
    // Looks through /proc for direct children of this process by their name. An unreadable /proc
    // gives an empty list, the same as no daemon running.
    std::vector<pid_t> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    const pid_t self = ::getpid();
    while (dirent* e = ::readdir(proc)) {
        // Entries that are not processes, such as "self", become 0 here and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        // Read with read(2): a process that ends meanwhile fails the read, which a stream would throw for.
        std::string text;
        if (const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            // The name, the state and the parent stand among the first fields, so the start of the
            // line is enough.
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) text.assign(buf, static_cast<std::size_t>(n));
            ::close(fd);
        }
        // The name stands in parentheses and may hold spaces or parentheses itself, hence the
        // first "(" and the last ")". In "4242 (Hollifer) S 4200" they are at 5 and 14, and the
        // text from 16 on reads as state S and parent 4200.
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // State Z is a process that has ended and has only not been waited for, so it counts as
        // ended. The parent test leaves out daemons of other test processes running at the same
        // time.
        if (parent == self && state != 'Z' && text.substr(open + 1, close - open - 1) == "Hollifer") out.push_back(pid);
    }
    ::closedir(proc);
    return out;
}

// Splits at white space and knows no quotes, so a single argument of a Devhost request cannot
// contain a space.
std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string word;
    while (in >> word) out.push_back(word);
    return out;
}

// The X name of a key as Press takes it: modifiers by their short names, anything else as it stands.
std::string KeyName(const std::string& key) {
    if (key == "ctrl") return "Control_L";
    if (key == "shift") return "Shift_L";
    if (key == "alt") return "Alt_L";
    if (key == "super" || key == "win") return "Super_L";
    return key;
}

// The search for the next "+" starts one past the start of the part, so a part has at least one
// character and may be "+" itself. For "ctrl++" the first part ends at 4, the next starts at 5,
// finds no further "+" and is "+". An empty text gives one empty part.
std::vector<std::string> SplitKeys(const std::string& keys) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= keys.size()) {
        std::size_t plus = keys.find('+', start + 1);  // "+" alone, or "ctrl++", is the plus key
        if (plus == std::string::npos) plus = keys.size();
        out.push_back(keys.substr(start, plus - start));
        start = plus + 1;
    }
    return out;
}

// Names a control for a failure message. One without a name is told by its class and its nearest
// named ancestor, such as an unnamed row inside "kb_Macro_list". It walks live controls, so it
// belongs on the window's thread.
std::string Describe(DuiLib::CControlUI* c) {
    if (!c) return "nothing";
    std::string name = c->GetName().GetData();
    std::string out = name.empty() ? std::string("an unnamed ") + c->GetClass() : "\"" + name + "\"";
    if (name.empty())
        for (DuiLib::CControlUI* p = c->GetParent(); p; p = p->GetParent())
            if (!p->GetName().IsEmpty()) {
                out += std::string(" inside \"") + p->GetName().GetData() + "\"";
                break;
            }
    return out;
}

std::string RectText(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// Where a person could reach a control, asked on the window's thread.
struct Probe {
    // While this is false, why holds the reason, worded to end the sentence "a person cannot click
    // ...:"; window, x and y count only once it is true.
    bool ok = false;
    std::string why;
    XWindow window = 0;  // the top-level X window
    int x = 0, y = 0;    // the point inside it
};

// The name of the program's child window that lies over widget at that point of it, inside widget's
// top-level window; empty when none does.
std::string ChildWindowOver(QWidget* widget, const QPoint& point) {
    // childAt gives the innermost visible widget at the point. The walk upwards from it stops at
    // widget; a window of the program met on the way lies above widget and would take the click in
    // its place.
    QWidget* top = widget->window();
    QWidget* hit = top->childAt(widget->mapTo(top, point));
    for (QWidget* w = hit; w && w != widget; w = w->parentWidget())
        for (DuiLib::CPaintManagerUI* pm : DuiLib::CPaintManagerUI::GetPaintManagers()) {
            DuiLib::CWindowWnd* wnd = pm ? DuiLib::CWindowWnd::FromHandle(pm->GetPaintWindow()) : nullptr;
            if (wnd && wnd->GetWidget() == w) return pm->GetName().GetData();
        }
    return {};
}

// part: a point of the control instead of its centre, from its left and top edges (negative: from its
// right and bottom edges).
Probe ProbeControl(const Control& control, const std::optional<Story::Point>& part = std::nullopt) {
    // Runs on the window's thread, as it reads live controls and widgets. The tests go from coarse
    // to fine, existence, shown, enabled, clipped, covered, and the first that fails gives the
    // reason. Positions are those of the widget until the end, where they become positions in the
    // top-level window.
    Probe p;
    DuiLib::CControlUI* c = control.Find();
    if (!c) {
        p.why = "there is no such control";
        return p;
    }
    DuiLib::CPaintManagerUI* pm = c->GetManager();
    DuiLib::CWindowWnd* wnd = pm ? DuiLib::CWindowWnd::FromHandle(pm->GetPaintWindow()) : nullptr;
    QWidget* widget = wnd ? wnd->GetWidget() : nullptr;
    if (!widget || !widget->isVisible()) {
        p.why = "its window is not shown";
        return p;
    }
    if (!Shown(c)) {
        p.why = "it is not shown";
        return p;
    }
    // Disabled itself, or inside a window that is (a child window's enabled state follows its parent's).
    if (!widget->isEnabled()) {
        p.why = "its window takes no input (disabled, as while a modal window of its runs)";
        return p;
    }
    RECT r = c->GetPos();
    std::string clippedBy = "its window (" + std::to_string(widget->width()) + " x " + std::to_string(widget->height()) + ")";
    // Cuts r down to what by leaves of it. clippedBy keeps the one whose cut first emptied r,
    // since an already empty r no longer passes the test: a row at 300 to 320 in a list that shows
    // 0 to 200 becomes 300 to 200, and the list is named even if outer controls cut it too.
    auto clip = [&](const RECT& by, const std::string& who) {
        RECT out{std::max(r.left, by.left), std::max(r.top, by.top), std::min(r.right, by.right),
                 std::min(r.bottom, by.bottom)};
        if ((out.right <= out.left || out.bottom <= out.top) && r.right > r.left && r.bottom > r.top) clippedBy = who;
        r = out;
    };
    const RECT own = c->GetPos();
    // Every ancestor can hide a part of the control, for instance a scrolled list, so all of them
    // cut in turn, from the inside out.
    for (DuiLib::CControlUI* parent = c->GetParent(); parent; parent = parent->GetParent())
        clip(parent->GetPos(), Describe(parent));
    clip(RECT{0, 0, widget->width(), widget->height()}, "its window");
    if (r.right <= r.left || r.bottom <= r.top) {
        p.why = "it lies at " + RectText(own) + ", outside what " + clippedBy + " shows";
        return p;
    }
    // The middle of the visible part, not of the whole control: a row from 180 to 220 in a list
    // that ends at 200 is aimed at in 190, where the row's own middle would be on the edge.
    POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    if (part) {
        // Counted from the control's uncut edges, so that an offset means the same spot however
        // far the control is scrolled. With a right edge of 100, an x of -5 is 95. The right and
        // bottom edges themselves lie outside.
        centre = POINT{part->x >= 0 ? own.left + part->x : own.right + part->x,
                       part->y >= 0 ? own.top + part->y : own.bottom + part->y};
        if (centre.x < r.left || centre.x >= r.right || centre.y < r.top || centre.y >= r.bottom) {
            p.why = "its part at " + RectText(RECT{centre.x, centre.y, centre.x, centre.y}) + " lies outside what " +
                    clippedBy + " shows of it";
            return p;
        }
    }
    // The window is asked what lies at the point. A part inside the control, such as a label on a
    // button, counts as the control; something beside it in the tree that lies over it does not.
    DuiLib::CControlUI* hit = pm->FindControl(centre);
    bool inside = false;
    for (DuiLib::CControlUI* h = hit; h && !inside; h = h->GetParent()) inside = h == c;
    if (!inside) {
        p.why = "at its centre " + RectText(RECT{centre.x, centre.y, centre.x, centre.y}) + " lies " + Describe(hit);
        return p;
    }
    QWidget* top = widget->window();
    // A child window of the program (a preview over the page) covers what lies under it inside the same
    // X window, where the X server cannot tell the two apart.
    if (const std::string over = ChildWindowOver(widget, QPoint(centre.x, centre.y)); !over.empty()) {
        p.why = "at its centre " + RectText(RECT{centre.x, centre.y, centre.x, centre.y}) + " lies the window \"" +
                over + "\"";
        return p;
    }
    // internalWinId returns 0 for a widget without an X window, where winId would create one and
    // so change the program under test.
    p.window = static_cast<XWindow>(top->internalWinId());
    if (!p.window) {
        p.why = "its window has no X window";
        return p;
    }
    const QPoint at = widget->mapTo(top, QPoint(centre.x, centre.y));
    // Widget coordinates are device pixels while Qt scales nothing (DPI 96).
    const qreal ratio = top->devicePixelRatioF();
    p.x = static_cast<int>(at.x() * ratio);
    p.y = static_cast<int>(at.y() * ratio);
    p.ok = true;
    return p;
}

}  // namespace

ScreenChoice::ScreenChoice(int width, int height) { g_screen = ScreenSize{width, height}; }
ScreenSize ChosenScreen() { return g_screen; }

// ---------------------------------------------------------------------------------------------
struct Story::State {
    // Set by Run on the window's thread once RunApplication has returned; the story's waits look
    // at it so as not to wait for a program that is gone.
    std::atomic<bool> programEnded{false};
    // Set when the story expects the program to end, or when an early end has been reported
    // already; Run then does not count the end as a failure.
    std::atomic<bool> endAwaited{false};
    // Guards steps, failureShots and shots. The story's thread notes its steps while a failure on
    // the window's thread may be taking a screenshot.
    std::mutex mutex;
    std::vector<std::string> steps;
    int failureShots = 0;
    int shots = 0;
    std::string shotFolder;
    XWindow markWindow = 0;
    long markSerial = 0;
    // The last left press on each window: each window tells a double click by its own.
    struct Press {
        // The starting place lies so far off the screen that no first press is near it: from (0,0)
        // the squared distance is 20000, against a limit of 100.
        Clock::time_point at{};
        Point where{-100, -100};
    };
    std::map<XWindow, Press> lastPresses;
    // TryReach writes it, and PressButton and DragBetween file their press under it, so a control
    // has to be reached before a button is pressed.
    XWindow reached = 0;  // the window of the control last reached
};

// Members go in the reverse of this order: the cloud, the backends and the server before the
// device hosts that the server serves, and all of them before the home folder that holds their
// socket and files.
struct Rig::Impl {
    Options options;
    std::string failure;  // why the rig cannot run; empty when it can
    apptest::TempHome home;
    std::string savedHome;
    // hadHome says that there is an old value to put back, homeSet that HOME was changed at all;
    // the constructor can return before it changes it.
    bool hadHome = false, homeSet = false;
    emu::DeviceHost devices;
    emulator::FilterDrivers drivers;
    emulator::InputRecorder recorder;
    emu::CameraHost cameras;
    std::unique_ptr<emu::HostServer> server;
    std::unique_ptr<hid::Backend> hidBackend;
    std::unique_ptr<camera::Backend> cameraBackend;
    std::unique_ptr<cloudhost::CloudHostProcess> cloud;
    // 0 until the first start; kept over StopCloud so that the next StartCloud can ask for the
    // same port.
    int cloudPort = 0;
    std::string cloudFolder, shotFolder;
};

namespace {

// Shot takes the picture through the X display without asking the window's thread, so a failure
// reported on that thread, or while it is stuck, can still be pictured.
void WalkListener::OnTestPartResult(const testing::TestPartResult& result) {
    if (!result.failed()) return;
    Story* story = g_activeStory.load();
    if (!story) return;
    story->Shot("failure");
}

}  // namespace

// What cannot be set up is stored in failure and reported, not thrown, and the object stays usable
// in the sense that Run returns at once and the destructor undoes what was done.
Rig::Rig(Options options) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.options = std::move(options);
    AddListenerOnce();
    const ScreenSize screen = ChosenScreen();
    // One folder for each screen size and case, such as "1920x1080/Walk.Opens". What an earlier
    // run left there is removed, so that pictures of two runs do not mix.
    m.shotFolder = std::string(PYR_WALK_SHOTS) + "/" + std::to_string(screen.width) + "x" +
                   std::to_string(screen.height) + "/" + CaseName();
    std::error_code ignored;
    std::filesystem::remove_all(m.shotFolder, ignored);

    XDisplay& x = XDisplay::Get();
    if (!x.Failure().empty()) {
        m.failure = x.Failure();
        ADD_FAILURE() << "the walk cannot run: " << m.failure;
        return;
    }
    if (const char* h = std::getenv("HOME")) {
        m.hadHome = true;
        m.savedHome = h;
    }
    m.homeSet = true;
    setenv("HOME", m.home.Path().c_str(), 1);
    // Qt reads DISPLAY and the platform's name when the application object is made, which happens
    // in Run, so both must be in the environment before that.
    setenv("DISPLAY", x.Name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);

    // The device host as `devhost serve` runs it: the filter drivers beside the devices, and the cameras.
    const std::string socket = m.home.Path() + "/host/devhost.sock";
    m.server = std::make_unique<emu::HostServer>(m.devices, socket);
    emu::AttachDriverServices(m.devices, *m.server, m.drivers, m.recorder);
    emu::AttachCameraService(*m.server, m.cameras);
    const auto cameraProducts = emu::CameraHost::Products();
    std::vector<std::string> products;
    // A given list replaces the whole default set, the camera included; an empty list means no
    // device at all.
    if (m.options.devices) {
        products = *m.options.devices;
    } else {
        products = emu::DefaultProducts();
        products.push_back(emu::CameraHost::DefaultProduct());
    }
    // Everything is plugged in before the server starts, so the program's first scan meets the
    // full set. Cameras live in a host of their own, and the product name decides which host gets
    // it; an empty answer from Plug stops the setup.
    for (const std::string& p : products) {
        const bool camera = std::find(cameraProducts.begin(), cameraProducts.end(), p) != cameraProducts.end();
        if (camera ? m.cameras.Plug(p).empty() : m.devices.Plug(p).empty()) {
            m.failure = "the device host has no product " + p;
            ADD_FAILURE() << "the walk cannot run: " << m.failure;
            return;
        }
    }
    std::string error;
    if (!m.server->Start(&error)) {
        m.failure = "the device host does not serve: " + error;
        ADD_FAILURE() << "the walk cannot run: " << m.failure;
        return;
    }
    setenv("PYR_DEVICE_HOST", socket.c_str(), 1);
    // The HID and camera layers choose their backend once per process; each case has a host of its own.
    m.hidBackend = hid::MakeHostBackend(socket);
    // The layer is given a plain pointer while the Rig keeps the ownership, so the destructor has
    // to take it back before the backend goes.
    hid::SetBackendForTesting(m.hidBackend.get());
    m.cameraBackend = camera::MakeHostBackend(socket);
    camera::SetBackendForTesting(m.cameraBackend.get());

    // The cloud on a copy of the sample data.
    m.cloudFolder = m.home.Path() + "/cloud";
    std::filesystem::copy(PYR_SOURCE_DIR "/cloudhost/data", m.cloudFolder, std::filesystem::copy_options::recursive, ignored);
    if (!m.options.offerUpdates) {
        // Written over the copy in this case's folder, so the sample data keeps its offers for
        // other cases.
        std::ofstream(m.cloudFolder + "/updates.json", std::ios::trunc) << "{}\n";
    } else if (!OfferStandins(m)) {
        ADD_FAILURE() << "the walk cannot run: " << m.failure;
        return;
    }
    setenv("PYR_STANDIN_RECORD", StandinRecord().c_str(), 1);
    StartCloud();
    if (!m.failure.empty()) ADD_FAILURE() << "the walk cannot run: " << m.failure;
}

// The packages the run command offers: the stand-ins, signed for what updates.json offers them as with a
// key of this case alone, which the user's setting trusts.
bool Rig::OfferStandins(Impl& m) {
    const std::pair<const char*, const char*> packages[] = {{"Thalric_K5_0102.bin", WALK_STANDIN_UPDATER},
                                                            {"Lurrow_M3_0100.bin", WALK_STANDIN_UPDATER},
                                                            {"Veyra_M5_Air_0100.bin", WALK_STANDIN_UPDATER},
                                                            {"Dravik_setup.bin", WALK_STANDIN_APP}};
    std::error_code ec;
    // The copied sample data may already have a file of that name, and copy_file would fail on it
    // without the overwrite option.
    for (const auto& [name, program] : packages)
        if (!std::filesystem::copy_file(program, m.cloudFolder + "/files/" + name,
                                        std::filesystem::copy_options::overwrite_existing, ec)) {
            m.failure = std::string("the stand-in ") + program + " cannot be copied: " + ec.message();
            return false;
        }
    // The key is made after the files are in place, because signing has to see their final
    // contents. Its public half goes into the user's settings, so packages signed in another case
    // are not accepted with it.
    const cloudhost::SigningKey key = cloudhost::MakeSigningKey();
    std::string error;
    if (!cloudhost::SignPackages(m.cloudFolder, key, error)) {
        m.failure = "the stand-in packages cannot be signed: " + error;
        return false;
    }
    if (WriteSettingString(kUpdateKeySettingsKey, kUpdatePublicKeyValue, cloudhost::PublicKeyLine(key)) != ERROR_SUCCESS) {
        m.failure = "the update key cannot be trusted in the user's settings";
        return false;
    }
    return true;
}

// Does nothing while the process runs, so a story may call it after StopCloud without asking
// first. The first start leaves the choice of the port to the process; later ones pass it, for
// example "--port 41234". A failed start is left in failure.
void Rig::StartCloud() {
    Impl& m = *impl_;
    if (m.cloud && m.cloud->Pid() > 0) return;
    // Back on the port it had, so that what Dravik was pointed at answers again.
    std::vector<std::string> extra;
    if (m.cloudPort > 0) extra = {"--port", std::to_string(m.cloudPort)};
    m.cloud = std::make_unique<cloudhost::CloudHostProcess>(GetProgramFolder() + "cloudhost", m.cloudFolder, extra);
    if (m.cloud->Port() <= 0) {
        m.failure = "cloudhost did not start";
        return;
    }
    m.cloudPort = m.cloud->Port();
    setenv("PYR_CLOUD_SERVER", m.cloud->Server().c_str(), 1);
}

// The port number stays in cloudPort for the next start.
void Rig::StopCloud() {
    if (impl_->cloud) impl_->cloud->Stop();
}

// Also runs for a Rig whose constructor gave up half way, hence the null tests. The backends are
// taken from the layers before the members are destroyed, or the layers would keep pointers to
// freed objects. HOME gets its old value, is removed if there was none, or is left alone if it was
// never changed.
Rig::~Rig() {
    Impl& m = *impl_;
    if (m.cloud) m.cloud->Stop();
    if (m.server) m.server->Stop();
    hid::SetBackendForTesting(nullptr);
    camera::SetBackendForTesting(nullptr);
    unsetenv("PYR_DEVICE_HOST");
    unsetenv("PYR_CLOUD_SERVER");
    unsetenv("PYR_STANDIN_RECORD");
    if (m.hadHome)
        setenv("HOME", m.savedHome.c_str(), 1);
    else if (m.homeSet)
        unsetenv("HOME");
}

emu::DeviceHost& Rig::Devices() { return impl_->devices; }
emu::CameraHost& Rig::Cameras() { return impl_->cameras; }
emulator::FilterDrivers& Rig::Drivers() { return impl_->drivers; }

// The first plugged device of that product, in the order of the host's list; 0 when there is none.
int Rig::IdOf(const std::string& product) {
    for (const auto& d : impl_->devices.List())
        if (d.product == product) return d.id;
    return 0;
}

// A failing command fails the case, but its text is still returned, with its error output mixed
// in. The socket is added last, so the request names only the command and its own arguments.
std::string Rig::Devhost(const std::string& request) {
    std::vector<std::string> argv = {GetProgramFolder() + "devhost"};
    for (const std::string& w : SplitWords(request)) argv.push_back(w);
    argv.push_back("--socket");
    argv.push_back(impl_->server ? impl_->server->SocketPath() : "");
    std::string out;
    const int rc = RunProgram(argv, &out);
    EXPECT_EQ(rc, 0) << "devhost " << request << ": " << out;
    return out;
}

const std::string& Rig::UserFolder() const { return impl_->home.Path(); }
std::string Rig::DataFolder() const { return ::GetUserDataFolder(); }
std::string Rig::CloudFolder() const { return impl_->cloudFolder; }
std::string Rig::CloudServer() const { return impl_->cloud ? impl_->cloud->Server() : ""; }
std::string Rig::ShotFolder() const { return impl_->shotFolder; }
std::string Rig::StandinRecord() const { return impl_->home.Path() + "/standin.log"; }

// Must be called on the thread that owns the application object, since RunApplication occupies it
// until the program ends. The story therefore has a thread of its own and reaches the window's
// thread by queued calls.
void Rig::Run(const std::function<void(Story&)>& body) {
    Impl& m = *impl_;
    if (!m.failure.empty()) return;  // said in the constructor
    if (!XcbApplication()) return;
    XDisplay& x = XDisplay::Get();
    // MarkFilter compares events with this atom, so it is stored before the story's first Settle.
    g_markAtom.store(x.InternAtom("PYR_WALK_MARK"));

    Story::State state;
    state.shotFolder = m.shotFolder;
    state.markWindow = static_cast<XWindow>(g_markWindow->winId());
    Story story(*this, state);
    g_activeStory.store(&story);

    // Started with this argument the program does not show its main window, so neither its
    // visibility nor its mapping is waited for.
    const bool hidden = std::find(m.options.arguments.begin(), m.options.arguments.end(), "/F") != m.options.arguments.end();
    std::atomic<bool> storyDone{false};
    std::thread thread([&] {
        // The window takes its size and place for the monitor on a timer after its start; a story that
        // began before it met the window at its size for DPI 96, off a small screen. Its devices' opens and
        // first reports (a filter-driver mouse's stage report reloads the pages and takes the selection
        // away) are through too, so that none lands in the middle of the story's first steps.
        bool started = story.Await("Dravik's main window's start: its first device scan, the devices' opens and "
                                   "first reports, and its fit to its monitor", [&] {
            // Ends the wait at once when the program is gone; the case then fails with the true
            // reason and not after a minute of waiting.
            if (state.programEnded.load()) return true;
            CMainWnd* w = MainWindow();
            if (!w || !w->StartComplete()) return false;
            return hidden || (w->GetWidget() && w->GetWidget()->isVisible());
        }, kStartMs);
        if (started && state.programEnded.load()) {
            ADD_FAILURE() << "Dravik ended before its main window was shown";
            started = false;
            // The early end has just been reported, so the check after the story must not report
            // it a second time.
            state.endAwaited.store(true);
        }
        if (started && !hidden)
            story.AwaitHere("the main window mapped by the X server",
                            [&] { return story.Mapped(story.WindowOf("MainWnd")); }, kStartMs);
        if (started && !testing::Test::HasFatalFailure()) {
            story.Note("the story begins");
            // An exception that left the thread's function would end the whole process; caught
            // here, it fails the case and the program is still shut down in the ordinary way.
            try {
                body(story);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the story threw: " << e.what();
            }
        }
        story.Note("the story has ended; Dravik is ended as its tray's \"Exit\" does");
        if (!state.programEnded.load()) {
            // Asked on the window's thread, and with the window looked up there, since it may have
            // closed between the check above and this call.
            story.Ui([] {
                if (CMainWnd* w = MainWindow()) w->ExitProgram();
            });
        } else if (!state.endAwaited.load()) {
            ADD_FAILURE() << "Dravik ended before the story did";
        }
        const auto end = Clock::now() + std::chrono::milliseconds(kEndMs);
        while (!state.programEnded.load() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A failure alone would not help: RunApplication still holds the other thread, and Run
        // could never return. Ending the process leaves a picture and a message where the walk
        // would otherwise hang.
        if (!state.programEnded.load()) {
            story.Shot("not-ended");
            std::fprintf(stderr, "walk: Dravik has not ended %d s after it was asked to; the walk stops here\n",
                         kEndMs / 1000);
            std::abort();
        }
        // The last act of the thread: once this is true Run stops handling events, and a later
        // call to the window's thread would have no one to run it.
        storyDone.store(true);
    });

    // The argument pointers lead into these strings, so the list is complete before the first
    // pointer is taken and stays alive until RunApplication returns.
    std::vector<std::string> words = {"Dravik"};
    words.insert(words.end(), m.options.arguments.begin(), m.options.arguments.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    RunApplication(static_cast<int>(words.size()), argv.data());
    state.programEnded.store(true);
    // The story may still ask the window's thread until it has ended.
    while (!storyDone.load()) {
        // The program's own event loop is over, so queued calls from the story run only here.
        // Without it, a story that still asks something would wait until OnWindowThread aborts the
        // process.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    thread.join();
    g_activeStory.store(nullptr);

    // Hollifer restores the filter-driver mouse on this case's host once Dravik has ended, and ends.
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!RunningDaemons().empty() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A daemon left running is a child of this process and would be found again by the next case,
    // so it is killed after being reported.
    for (pid_t pid : RunningDaemons()) {
        ADD_FAILURE() << "Hollifer (process " << pid << ") has not ended 30 s after Dravik";
        ::kill(pid, SIGKILL);
    }
    if (testing::Test::HasFailure()) {
        std::lock_guard lock(state.mutex);
        std::string text;
        // With 40 steps the print starts at index 15; with 25 or fewer it starts at the first.
        const std::size_t from = state.steps.size() > kStepsShown ? state.steps.size() - kStepsShown : 0;
        for (std::size_t i = from; i < state.steps.size(); ++i) text += "  " + state.steps[i] + "\n";
        std::printf("walk: the last steps of the story:\n%swalk: screenshots in %s\n", text.c_str(), m.shotFolder.c_str());
    }
}

// ---------------------------------------------------------------------------------------------
Control::Control(std::string name, std::string window)
    : what_("\"" + name + "\" of " + window), find_([name, window]() -> DuiLib::CControlUI* {
          // The control is looked up at every use and no pointer is kept, so a Control may be made
          // before its window opens and stays usable when the window is closed and built again.
          DuiLib::CPaintManagerUI* pm = WindowNamed(window);
          return pm ? pm->FindControl(name.c_str()) : nullptr;
      }) {}

Control::Control(std::string what, std::function<DuiLib::CControlUI*()> find)
    : what_(std::move(what)), find_(std::move(find)) {}

// Copies the outer lookup and not a reference to this object, so the result outlives the Control
// it came from. If the outer control is not found, neither is the inner one.
Control Control::Sub(const std::string& name) const {
    auto outer = find_;
    return Control("\"" + name + "\" in " + what_, [outer, name]() -> DuiLib::CControlUI* {
        DuiLib::CControlUI* parent = outer();
        return parent && parent->GetManager() ? parent->GetManager()->FindSubControlByName(parent, name.c_str()) : nullptr;
    });
}

// Walks the program's live controls, so it has to run on the window's thread; the pointer should
// be used within the same call.
DuiLib::CControlUI* Control::Find() const { return find_ ? find_() : nullptr; }

// Null before the main window exists and after it has closed, which callers have to expect.
CMainWnd* MainWindow() {
    if (!mainWindowHandle || !IsWindow(mainWindowHandle)) return nullptr;
    return dynamic_cast<CMainWnd*>(DuiLib::CWindowWnd::FromHandle(mainWindowHandle));
}

// The name is compared without regard to case. With a hidden, a shown and another hidden window of
// one name the shown one is returned; with hidden ones alone, the first of them, so finding a
// window does not mean it is visible.
DuiLib::CPaintManagerUI* WindowNamed(const std::string& name) {
    DuiLib::CPaintManagerUI* found = nullptr;
    for (DuiLib::CPaintManagerUI* pm : DuiLib::CPaintManagerUI::GetPaintManagers()) {
        if (!pm || !StrEqNoCase(pm->GetName().GetData(), name.c_str())) continue;
        DuiLib::CWindowWnd* w = DuiLib::CWindowWnd::FromHandle(pm->GetPaintWindow());
        const bool shown = w && w->GetWidget() && w->GetWidget()->isVisible();
        if (shown || !found) found = pm;  // the last shown one, else any
    }
    return found;
}

// Looks at the control and its ancestors only, not at whether their window is shown; ProbeControl
// tests that on its own. Null counts as not shown.
bool Shown(DuiLib::CControlUI* control) {
    for (DuiLib::CControlUI* c = control; c; c = c->GetParent())
        if (!c->IsVisible()) return false;
    return control != nullptr;
}

// ---------------------------------------------------------------------------------------------
void Story::OnWindowThread(const std::function<void()>& f) {
    // Queuing a call to the thread one is on and then waiting for it would never end, so it runs
    // directly.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        f();
        return;
    }
    // Shared by both threads, because the waiting side can return while the other is still leaving
    // its lock; the last holder frees it. The function f is only referenced, which holds because
    // this method returns only after f has run.
    struct Call {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [call, &f] {
            f();
            std::lock_guard lock(call->mutex);
            call->done = true;
            call->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->mutex);
    // The condition is tested before the first wait too, so an answer that comes before this
    // thread gets here is not missed.
    if (call->cv.wait_for(lock, kHungAfter, [&] { return call->done; })) return;
    lock.unlock();
    Shot("hung");
    std::fprintf(stderr, "walk: the window's thread has not answered for %lld s; the walk stops here (screenshots in %s)\n",
                 static_cast<long long>(kHungAfter.count()), state_.shotFolder.c_str());
    // Returning is no way out: the queued call refers to f and to the caller's variables and might
    // still run later.
    std::abort();
}

// The condition runs on the window's thread, so it may read controls. It is tried at least once,
// even with a limit of 0, and a timeout both fails the case and returns false.
bool Story::Await(const std::string& what, const std::function<bool()>& done, int ms) {
    const auto start = Clock::now();
    while (true) {
        if (Ui(done)) return true;
        if (Elapsed(start) >= ms) {
            ADD_FAILURE() << "waited " << ms / 1000.0 << " s for " << what;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The condition runs on the calling thread, for files, atomics and the X server, and goes on
// working when the window's thread has no event loop.
bool Story::AwaitHere(const std::string& what, const std::function<bool()>& done, int ms) {
    const auto start = Clock::now();
    while (true) {
        if (done()) return true;
        if (Elapsed(start) >= ms) {
            ADD_FAILURE() << "waited " << ms / 1000.0 << " s for " << what;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool Story::AwaitShown(const Control& control, int ms) {
    return Await(control.What() + " shown", [&] { return Shown(control.Find()); }, ms);
}

bool Story::AwaitProgramEnd(int ms) {
    // Set before the wait, so that an end which has already happened or comes at once is taken as
    // expected.
    state_.endAwaited.store(true);
    return AwaitHere("Dravik's end", [&] { return state_.programEnded.load(); }, ms);
}

void Story::Note(const std::string& step) {
    std::lock_guard lock(state_.mutex);
    state_.steps.push_back(step);
}

// Two views have to agree: ProbeControl says whether the program's own layout leaves the control
// free, and the X server whether another window lies over that point. It is a single look that
// records no failure.
bool Story::TryReach(const Control& control, Point* at, std::string* why, const std::optional<Point>& part) {
    XDisplay& x = XDisplay::Get();
    const Probe p = Ui([&] { return ProbeControl(control, part); });
    *why = p.why;
    if (!p.ok) return false;
    int rx = -1, ry = -1;
    x.Translate(p.window, p.x, p.y, &rx, &ry);
    if (rx < 0 || ry < 0 || rx >= x.Width() || ry >= x.Height()) {
        *why = "its centre lies off the screen, at (" + std::to_string(rx) + "," + std::to_string(ry) + ")";
        return false;
    }
    const XWindow there = x.DeepestAt(rx, ry);
    if (there && x.IsInside(there, p.window)) {
        *at = Point{rx, ry};
        state_.reached = p.window;
        return true;
    }
    // Stays as it is when the point belongs to no client window. The loop does not stop at a
    // match, so the last matching window of the stacking list is named.
    std::string other = "the window manager's frame or the desktop";
    for (XWindow client : x.Stacking())
        if (there && x.IsInside(there, client)) other = "the window " + x.NameOf(client);
    *why = "at its place on the screen (" + std::to_string(rx) + "," + std::to_string(ry) + ") lies " + other;
    return false;
}

// Asks once, without waiting and without failing the case, for steps that depend on the answer.
bool Story::Reachable(const Control& control) {
    Point p;
    std::string why;
    return TryReach(control, &p, &why);
}

// Finds the point and waits for it, but does not move the pointer; the callers do. Looks are
// repeated until the time is up, and the reason of the last one goes into the failure.
bool Story::PointerAt(const Control& control, const char* action, Point* at, int ms, const std::optional<Point>& part) {
    const auto start = Clock::now();
    std::string why;
    // A person aims at a control that stands still: a window that the window manager is still placing
    // (mapped at one place, moved to another) is reached once two looks agree.
    const auto reachedStill = [&] {
        Point first;
        if (!TryReach(control, &first, &why, part)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (!TryReach(control, at, &why, part)) return false;
        if (at->x == first.x && at->y == first.y) return true;
        why = "it moved from (" + std::to_string(first.x) + "," + std::to_string(first.y) + ")";
        return false;
    };
    while (!reachedStill()) {
        if (Elapsed(start) >= ms) {
            Note(std::string("could not ") + action + " " + control.What() + ": " + why);
            ADD_FAILURE() << "a person cannot " << action << " " << control.What() << ": " << why;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Note(std::string(action) + " " + control.What() + " at (" + std::to_string(at->x) + "," + std::to_string(at->y) + ")");
    return true;
}

std::optional<Story::Point> Story::Where(const Control& control, int ms) {
    Point p;
    if (!PointerAt(control, "reach", &p, ms)) return std::nullopt;
    return p;
}

namespace {

// How close two presses on one window must come to make a double click.
constexpr int kDoubleClickDistance = 10;

}  // namespace

int Story::DoubleClickInterval() {
    return Ui([] { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); });
}

// One press and release of a button at a point, held as a person holds it; clicks: how many in a row.
void Story::PressButton(int button, Point at, int clicks) {
    // A press near the last one on its window waits until the window cannot take the two for a double
    // click. The interval is asked each time: the program sets it for its own windows (its mouse page).
    Story::State::Press& last = state_.lastPresses[state_.reached];
    // Squared distances avoid a root: 6 across and 8 down give 100, which is still near, while 7
    // and 8 give 113 and are not. With an interval of 400 ms a near press waits until 450 ms have
    // passed since the last.
    const int dx = at.x - last.where.x, dy = at.y - last.where.y;
    if (button == 1 && dx * dx + dy * dy <= kDoubleClickDistance * kDoubleClickDistance)
        while (Elapsed(last.at) < DoubleClickInterval() + 50) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    XDisplay& x = XDisplay::Get();
    x.Move(at.x, at.y);
    // The button is held for 40 ms and rests for 60, so the two presses of a double click are
    // about 100 ms apart.
    for (int i = 0; i < clicks; ++i) {
        if (i > 0) Pause(60);
        x.Button(button, true);
        Pause(40);
        x.Button(button, false);
    }
    // After a double click the place is set off the screen, so the next press there does not wait.
    // Other buttons leave the record as it is.
    if (button == 1) last = {Clock::now(), clicks == 2 ? Point{-100, -100} : at};
    Settle();
}

bool Story::Click(const Control& control) {
    Point p;
    if (!PointerAt(control, "click", &p)) return false;
    PressButton(1, p, 1);
    return true;
}

bool Story::ClickAt(const Control& control, int dx, int dy) {
    Point p;
    if (!PointerAt(control, "click", &p, kAwaitMs, Point{dx, dy})) return false;
    PressButton(1, p, 1);
    return true;
}

bool Story::DoubleClick(const Control& control) {
    Point p;
    if (!PointerAt(control, "double-click", &p)) return false;
    PressButton(1, p, 2);
    return true;
}

bool Story::RightClick(const Control& control) {
    Point p;
    if (!PointerAt(control, "right-click", &p)) return false;
    PressButton(3, p, 1);
    return true;
}

bool Story::Hover(const Control& control) {
    Point p;
    if (!PointerAt(control, "point at", &p)) return false;
    XDisplay::Get().Move(p.x, p.y);
    Settle();
    return true;
}

bool Story::Wheel(const Control& control, int notches) {
    Point p;
    if (!PointerAt(control, "turn the wheel over", &p)) return false;
    XDisplay& x = XDisplay::Get();
    x.Move(p.x, p.y);
    // X has no wheel events of its own at this level: a notch up is a click of button 4, a notch
    // down one of button 5. Positive notches turn up.
    const int button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
        x.Button(button, true);
        x.Button(button, false);
        Pause(25);
    }
    Settle();
    return true;
}

bool Story::ScrollIntoView(const Control& control, const Control& view, int maxNotches) {
    struct Place {
        bool found = false;
        bool inside = false;
        int towards = -1;  // the wheel's direction that brings the control nearer
        LONG top = 0;
    };
    auto place = [&] {
        // Both rectangles are read in one call, so they belong to the same moment of the layout.
        return Ui([&] {
            Place p;
            DuiLib::CControlUI* c = control.Find();
            DuiLib::CControlUI* v = view.Find();
            if (!c || !v || !Shown(c)) return p;
            const RECT r = c->GetPos(), in = v->GetPos();
            p.found = true;
            p.inside = r.top >= in.top && r.bottom <= in.bottom && r.left >= in.left && r.right <= in.right;
            // In a view from 100 to 300, a control at 60 needs the wheel turned up, 1, and one at
            // 340 needs it turned down, -1.
            p.towards = r.top < in.top ? 1 : -1;
            p.top = r.top;
            return p;
        });
    };
    Place now = place();
    int stalled = 0;
    for (int notch = 0; notch < maxNotches && now.found && !now.inside && stalled < 3; ++notch) {
        if (!Wheel(view, now.towards)) return false;
        const Place next = place();
        // Three notches in a row that leave the control where it is mean the end of the list, and
        // turning on would change nothing. Any movement starts the count again.
        stalled = next.top == now.top ? stalled + 1 : 0;
        now = next;
    }
    // A control taller than the view is never wholly inside it, so one that can be reached in its
    // visible part is enough.
    if (now.inside || Reachable(control)) return true;
    ADD_FAILURE() << "a person cannot bring " << control.What() << " into view by turning the wheel over " << view.What()
                  << (now.found ? "" : ": it is not shown");
    return false;
}

bool Story::Drag(const Control& from, const Control& to) {
    Point a, b;
    if (!PointerAt(from, "drag from", &a) || !PointerAt(to, "drag to", &b)) return false;
    // Both ends are tested first, then DragBy aims at the start once more. That also makes the
    // start's window the one last reached, under which the press is recorded.
    return DragBy(from, b.x - a.x, b.y - a.y);
}

// Only the start has to be reachable; the end is a plain distance and may lie outside the control
// or its window.
bool Story::DragBy(const Control& from, int dx, int dy) {
    Point a;
    if (!PointerAt(from, "drag", &a)) return false;
    DragBetween(a, Point{a.x + dx, a.y + dy});
    return true;
}

bool Story::DragAt(const Control& control, int fromDx, int fromDy, int toDx, int toDy) {
    Point a, b;
    if (!PointerAt(control, "drag from", &a, kAwaitMs, Point{fromDx, fromDy}) ||
        !PointerAt(control, "drag to", &b, kAwaitMs, Point{toDx, toDy}))
        return false;
    DragBetween(a, b);
    return true;
}

void Story::DragBetween(Point a, Point b) {
    XDisplay& x = XDisplay::Get();
    x.Move(a.x, a.y);
    x.Button(1, true);
    Pause(40);
    // Moved in small steps, since a single jump would give the program one motion event where a
    // hand gives many. Multiplying before dividing makes the last step land exactly on b: over 30
    // pixels the steps are 2, 5, 7 and so on to 30.
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i) {
        x.Move(a.x + (b.x - a.x) * i / kSteps, a.y + (b.y - a.y) * i / kSteps);
        Pause(15);
    }
    x.Button(1, false);
    // The press of a drag counts like a click, so that a click soon after at the same place is not
    // taken as the second of a double click.
    state_.lastPresses[state_.reached] = {Clock::now(), a};
    Settle();
}

// Does not settle, unlike Press, so that the time between two calls is set by the caller's pauses
// alone; a recorded macro depends on that. An unknown key fails the case and sends nothing.
void Story::KeyDown(const std::string& key) {
    const unsigned code = XDisplay::Get().KeycodeOf(KeyName(key));
    EXPECT_NE(code, 0u) << "the X keymap has no key " << key;
    if (code) XDisplay::Get().Key(code, true);
}

// Says nothing about an unknown key, as KeyDown has already failed the case for it.
void Story::KeyUp(const std::string& key) {
    const unsigned code = XDisplay::Get().KeycodeOf(KeyName(key));
    if (code) XDisplay::Get().Key(code, false);
}

void Story::Press(const std::string& keys, int holdMs) {
    Note("press " + keys);
    const std::vector<std::string> parts = SplitKeys(keys);
    for (const std::string& k : parts) KeyDown(k);
    Pause(holdMs);
    // Released in reverse order: "ctrl+a" is Control down, a down, a up, Control up, so the
    // modifier covers the whole stroke of the key.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) KeyUp(*it);
    Settle();
}

void Story::Type(const std::string& text, int gapMs) {
    Note("type \"" + text + "\"");
    XDisplay& x = XDisplay::Get();
    const unsigned shift = x.KeycodeOf("Shift_L");
    for (char c : text) {
        bool needsShift = false;
        const unsigned code = x.KeycodeOfChar(c, &needsShift);
        EXPECT_NE(code, 0u) << "no key types '" << c << "'";
        // A character without a key is reported and left out, and the rest of the text is still
        // typed.
        if (!code) continue;
        if (needsShift) x.Key(shift, true);
        x.Key(code, true);
        Pause(20);
        x.Key(code, false);
        if (needsShift) x.Key(shift, false);
        Pause(gapMs);
    }
    Settle();
}

void Story::Pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Story::Settle() {
    XDisplay& x = XDisplay::Get();
    const long serial = ++state_.markSerial;
    x.SendMark(state_.markWindow, g_markAtom.load(), serial);
    // Waited for on the story's thread, because the window's thread has to be free to take the
    // mark.
    AwaitHere("the program's windows to receive the input sent", [&] { return g_markSeen.load() >= serial; });
    // Once for the input's own handling, once more for what that handling posted.
    Ui([] {});
    Ui([] {});
}

// For a child window this is the top-level window around it. 0 means that there is no such window
// or that it has no X window yet, and Mapped answers false for it.
XWindow Story::WindowOf(const std::string& window) {
    return Ui([&]() -> XWindow {
        DuiLib::CPaintManagerUI* pm = WindowNamed(window);
        DuiLib::CWindowWnd* w = pm ? DuiLib::CWindowWnd::FromHandle(pm->GetPaintWindow()) : nullptr;
        QWidget* widget = w ? w->GetWidget() : nullptr;
        return widget ? static_cast<XWindow>(widget->window()->internalWinId()) : 0;
    });
}

XWindow Story::TransientFor(XWindow window) { return XDisplay::Get().TransientFor(window); }
std::vector<XWindow> Story::Stacking() { return XDisplay::Get().Stacking(); }
bool Story::Mapped(XWindow window) { return window && XDisplay::Get().Mapped(window); }
XWindow Story::Active() { return XDisplay::Get().Active(); }
std::string Story::NameOf(XWindow window) { return XDisplay::Get().NameOf(window); }
// Does not settle, so the caller has to await the effect. The name is noted first, while the
// window is sure to be asked before its closing.
void Story::WmClose(XWindow window) {
    Note("the window manager closes " + NameOf(window));
    XDisplay::Get().WmClose(window);
}
void Story::WmActivate(XWindow window) {
    Note("the window manager brings " + NameOf(window) + " to the front");
    XDisplay::Get().WmActivate(window);
}

std::string Story::Shot(const std::string& name) {
    std::string file;
    {
        // The block ends before the screenshot is noted, since Note takes the same mutex and would
        // block on it for ever.
        std::lock_guard lock(state_.mutex);
        if (name == "failure" && ++state_.failureShots > kFailureShots) return "";
        char prefix[8];
        // Numbers keep the pictures in the order they were taken. The remainder holds them to two
        // digits, so the 7th begins with "07-" and the 100th with "00-".
        std::snprintf(prefix, sizeof prefix, "%02d-", ++state_.shots % 100);
        file = state_.shotFolder + "/" + prefix + name + ".png";
    }
    std::error_code ignored;
    std::filesystem::create_directories(state_.shotFolder, ignored);
    // An empty name tells the caller that no picture was made, and no step is noted for it.
    if (!XDisplay::Get().Screenshot(file)) return "";
    Note("screenshot " + file);
    return file;
}

// ---------------------------------------------------------------------------------------------
struct KnownFault::Held {
    // Declared before the reporter, which writes into it, so that it is destroyed after it.
    testing::TestPartResultArray results;
    std::unique_ptr<testing::ScopedFakeTestPartResultReporter> reporter;
};

KnownFault::KnownFault(std::string issue, std::string fault)
    : issue_(std::move(issue)), fault_(std::move(fault)), held_(std::make_unique<Held>()) {
    // From here until the destructor, failures of all threads go into results and not into the
    // case; the story's thread and the window's thread both count.
    held_->reporter = std::make_unique<testing::ScopedFakeTestPartResultReporter>(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &held_->results);
}

KnownFault::~KnownFault() {
    // Taken away first, so that the failure added below reaches the case and is not held back with
    // the others.
    held_->reporter.reset();
    const testing::TestPartResult* first = nullptr;
    int failures = 0;
    for (int i = 0; i < held_->results.size(); ++i)
        if (held_->results.GetTestPartResult(i).failed()) {
            if (!first) first = &held_->results.GetTestPartResult(i);
            ++failures;
        }
    // A fault that no longer shows fails the case, so that a mark cannot stay behind after the
    // fault is gone.
    if (!first) {
        ADD_FAILURE() << "passes now: remove the known-fault mark (" << issue_ << ": " << fault_ << ")";
        return;
    }
    std::printf("walk: known fault still met (%s: %s); %d failure%s held back, the first:\n%s\n", issue_.c_str(),
                fault_.c_str(), failures, failures == 1 ? "" : "s", first->message());
}

}  // namespace walk
