// The walks' rig: Dravik's real windows on an X server with a window manager, driven through the X
// server as a person drives them, checked against the device host's memories, the files and what is shown.
//
//   TEST(SettingsWalk, TheSettingsWindowOpensFromTheCaption) {
//       walk::Rig rig;                                   // X server, openbox, device host, cloud, user folder
//       rig.Run([&](walk::Story& s) {                    // Dravik runs on this thread, the story on its own
//           ASSERT_TRUE(s.Click(walk::Control("setbtn")));                      // "setbtn" of "MainWnd"
//           ASSERT_TRUE(s.Await("the settings window", [] { return walk::WindowNamed("SetWnd") != nullptr; }));
//           EXPECT_EQ(s.TransientFor(s.WindowOf("SetWnd")), s.WindowOf("MainWnd"));
//           EXPECT_EQ(rig.Devices().Dump(rig.IdOf("mouse-1215"), "settings")->at(11), 0);  // the device's own
//       });
//   }
//
// A walk binary is made with pyr_add_walk (tests/walk/CMakeLists.txt): it lives in the program folder, so
// that Dravik finds its skin, data and Hollifer beside it. Files the user would have (a profile, a setting)
// are written into DataFolder() or the settings store before Run.
//
// What each piece is:
// - The X server: one private Xvfb per test process (it picks its display itself, so walks run side by
//   side), at the binary's screen size (WALK_SCREEN; 1920 x 1080 by default), DPI 96, with openbox on it.
//   A walk whose server or window manager cannot be had fails with that reason.
// - Rig: what one case starts with: a user folder of its own (HOME and the XDG folders), the device host
//   in this process on a private socket (its default set and its webcam unless Options says otherwise),
//   cloudhost on a private port (offering no update unless asked), and the test process's application
//   object on the xcb platform of that display.
// - Rig::Run: the window's thread (the test's own) runs Dravik as the program does (RunApplication: its
//   message loop, modal windows' nested loops and all); the story runs on a thread of its own once the
//   main window is shown and the first device scan done, and Dravik is ended as its tray's "Exit" does
//   once the story returns.
// - Story: input goes through the rig's own X connection with XTest, to the screen position of a control
//   found by name (its place read on the window's thread from the paint manager, the window's place from the
//   X server); a control that is hidden, cut off, covered by another control or by another window (a child
//   window of the program, such as the webcam preview over the page, included), or in a
//   window that takes no input (disabled while a modal window runs) is not clicked but fails the case,
//   saying why. Each input ends once the program's windows have
//   received it. Conditions are awaited (asked on the window's thread, or on the story's for the device
//   host and files), never slept for.
// - Screenshots of the whole screen go to <build>/walk-shots/<width>x<height>/<Suite>.<Case>/: at each
//   failure (the first few), and where the story asks (Story::Shot).
// - KnownFault marks a part of a walk that meets a fault an issue names: it fails now; the mark makes the
//   case pass while it does, and fail once it passes, so that the mend takes the mark away.
//
// Every Story call is made on the story's thread; the functions marked "window's thread" only inside Ui,
// Await or a Control's finder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class CMainWnd;
namespace DuiLib {
class CControlUI;
class CPaintManagerUI;
}  // namespace DuiLib
namespace emu {
class DeviceHost;
class CameraHost;
}  // namespace emu
namespace emulator {
class FilterDrivers;
}  // namespace emulator

namespace walk {

using XWindow = unsigned long;

// The screen of every walk of one test binary. A binary for another size says so once, at namespace
// scope in one of its files: WALK_SCREEN(1366, 768);
struct ScreenSize {
    int width = 1920;
    int height = 1080;
};
ScreenSize ChosenScreen();
struct ScreenChoice {
    ScreenChoice(int width, int height);
};
#define WALK_SCREEN(width, height) static const ::walk::ScreenChoice walkScreenChoice_{width, height}

// How long a condition is awaited unless the call says otherwise: generous, for a loaded machine and the
// sanitizers.
inline constexpr int kAwaitMs = 20000;

struct Options {
    // The device host's products plugged before Dravik starts (devhost's names: "keyboard-1205",
    // "webcam-1299", ...); unset: the default set of `devhost serve` with its webcam.
    std::optional<std::vector<std::string>> devices;
    // Whether the cloud offers the updates of its sample data (then the settings window opens at the
    // start); by default it offers none. Offered, its packages are the stand-ins the run command serves
    // (a firmware updater, an application package), signed for what they are offered as with a key of
    // the case's own that the user's setting trusts; each notes its start in StandinRecord(). A walk may
    // change a package in CloudFolder() before Run (a tampered one).
    bool offerUpdates = false;
    // Dravik's command line after its name ("/F" starts it hidden).
    std::vector<std::string> arguments;
};

class Story;

class Rig {
public:
    explicit Rig(Options options = {});
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Runs Dravik on this thread and story on a thread of its own; returns when both have ended. Fails the
    // case (and runs nothing) when the X server, the window manager or the hosts are not there. A second
    // Run starts Dravik again on the same user folder, device host and cloud: the next start of the program.
    void Run(const std::function<void(Story&)>& story);

    // The device host (thread-safe: from the story's thread too): memories, plugs, faults, cameras.
    emu::DeviceHost& Devices();
    emu::CameraHost& Cameras();
    emulator::FilterDrivers& Drivers();
    // The id of the first device of that product ("mouse-1253"; a wireless mouse's receiver is its own
    // product, "receiver-1254"); 0 when none is plugged.
    int IdOf(const std::string& product);
    // One request of the devhost program against this host ("stats 3", "fault c1 xu-fail"): its output.
    // Fails the case when the request fails.
    std::string Devhost(const std::string& request);

    const std::string& UserFolder() const;  // HOME; the XDG folders lie inside
    std::string DataFolder() const;         // Dravik's own folder of the user's files, with a trailing "/"
    std::string CloudFolder() const;        // cloudhost's data folder
    std::string CloudServer() const;        // what Dravik is pointed at: "http://127.0.0.1:PORT"
    std::string ShotFolder() const;         // where this case's screenshots go
    std::string StandinRecord() const;      // the file the stand-in packages note their start in

    // The cloud server stopped (as a server gone midway) and started again on the same port and data.
    void StopCloud();
    void StartCloud();

private:
    friend class Story;
    struct Impl;
    bool OfferStandins(Impl& m);
    std::unique_ptr<Impl> impl_;
};

// A control of one of the program's windows, looked up on the window's thread each time it is used.
class Control {
public:
    // The control of that name in the window whose paint manager bears that name: the window's class
    // name ("MainWnd", "DeviceSetWnd", "MsgWnd", "SetWnd", "CloudWnd", ...; menus are "menu").
    Control(std::string name, std::string window = "MainWnd");
    Control(const char* name, const char* window = "MainWnd") : Control(std::string(name), std::string(window)) {}
    // Any control: find runs on the window's thread and returns it or nullptr.
    Control(std::string what, std::function<DuiLib::CControlUI*()> find);
    // The control of that name inside this one (names repeat between device pages and list rows).
    Control Sub(const std::string& name) const;

    const std::string& What() const { return what_; }
    DuiLib::CControlUI* Find() const;  // window's thread

private:
    std::string what_;
    std::function<DuiLib::CControlUI*()> find_;
};

// Window's thread: the program's main window (nullptr before it is made and once it is gone), and the
// paint manager of a window by its name, shown or not (nullptr when no such window exists).
CMainWnd* MainWindow();
DuiLib::CPaintManagerUI* WindowNamed(const std::string& name);
// Window's thread: whether a control and every container above it are visible.
bool Shown(DuiLib::CControlUI* control);

class Story {
public:
    // ---- The window's thread
    // Runs f on the window's thread and gives back what it returns. A window's thread that does not answer
    // within a minute is hung: the case ends there (the process aborts with a screenshot taken).
    template <class F>
    auto Ui(F&& f) {
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            OnWindowThread([&] { f(); });
        } else {
            std::optional<R> out;
            OnWindowThread([&] { out.emplace(f()); });
            return out ? std::move(*out) : R{};
        }
    }
    // Asks done on the window's thread until it holds; fails the case naming what when ms pass first.
    bool Await(const std::string& what, const std::function<bool()>& done, int ms = kAwaitMs);
    // The same for a condition asked on the story's thread (the device host, files).
    bool AwaitHere(const std::string& what, const std::function<bool()>& done, int ms = kAwaitMs);
    // Awaits the control shown (itself and its containers).
    bool AwaitShown(const Control& control, int ms = kAwaitMs);

    // ---- Input through the X server. Each pointer call first awaits the control where a person could
    // reach it (shown, within its window and its containers, not covered), then acts at the centre of its
    // visible part; false (and the case failed, saying why) when it never was.
    bool Click(const Control& control);
    // A click at a part of the control that is no control of its own (a tile's edit or remove box): dx, dy
    // pixels from its left and top edges, negative from its right and bottom edges. That point must be
    // reachable as the centre is for Click.
    bool ClickAt(const Control& control, int dx, int dy);
    bool DoubleClick(const Control& control);
    bool RightClick(const Control& control);
    bool Hover(const Control& control);
    // Wheel notches over the control: positive away from the person (scrolling up), negative towards.
    bool Wheel(const Control& control, int notches);
    // Turns the wheel over view, as a person does to find something in a list or a page, until the control
    // lies wholly inside view or view stops moving (then the control must show at least in part).
    bool ScrollIntoView(const Control& control, const Control& view, int maxNotches = 60);
    // Presses on from, moves there in steps and releases on to (or dx, dy pixels away).
    bool Drag(const Control& from, const Control& to);
    bool DragBy(const Control& from, int dx, int dy);
    // A drag inside one control between two of its parts (a rubber band over a picture's keys, started
    // where no key lies): the points as for ClickAt, both reachable.
    bool DragAt(const Control& control, int fromDx, int fromDy, int toDx, int toDy);
    // Keys by their X names, modifiers joined with "+": "Return", "Escape", "F1", "ctrl+a", "shift+Tab".
    // holdMs: how long the last key is held.
    void Press(const std::string& keys, int holdMs = 40);
    void KeyDown(const std::string& key);
    void KeyUp(const std::string& key);
    // Types ASCII text, one key after the other, gapMs apart.
    void Type(const std::string& text, int gapMs = 30);
    // A person's pause between inputs (a macro's delays are recorded from them). Never for waiting on the
    // program: that is Await.
    void Pause(int ms);
    // Returns once the program's windows have received every input sent so far and handled what it posted.
    void Settle();

    // ---- The screen
    struct Point {
        int x = 0, y = 0;
    };
    // The screen point where the control can be reached, awaited as the pointer calls do.
    std::optional<Point> Where(const Control& control, int ms = kAwaitMs);
    // Whether a person could reach the control now (asked once, nothing awaited, nothing failed).
    bool Reachable(const Control& control);

    // ---- What the X server says
    // The X window of the window whose paint manager bears that name (0 when there is none).
    XWindow WindowOf(const std::string& window);
    XWindow TransientFor(XWindow window);
    std::vector<XWindow> Stacking();  // the managed windows, bottom to top (_NET_CLIENT_LIST_STACKING)
    bool Mapped(XWindow window);
    XWindow Active();  // _NET_ACTIVE_WINDOW
    std::string NameOf(XWindow window);
    // Asks the window manager to close the window, as its close button or a pager does.
    void WmClose(XWindow window);
    // Asks the window manager to bring the window to the front, as a person does through the task bar or
    // alt-tab when a window lies behind another.
    void WmActivate(XWindow window);

    // The whole screen as PNG into the case's shot folder; returns the file's path (empty on failure).
    std::string Shot(const std::string& name);

    // Awaits the program's end by itself (a walk that ends it through its own controls).
    bool AwaitProgramEnd(int ms = kAwaitMs);

    Rig& rig;

private:
    friend class Rig;
    struct State;
    Story(Rig& r, State& s) : rig(r), state_(s) {}
    void OnWindowThread(const std::function<void()>& f);
    bool TryReach(const Control& control, Point* at, std::string* why, const std::optional<Point>& part = std::nullopt);
    bool PointerAt(const Control& control, const char* action, Point* at, int ms = kAwaitMs,
                   const std::optional<Point>& part = std::nullopt);
    void Note(const std::string& step);
    int DoubleClickInterval();
    void PressButton(int button, Point at, int clicks);
    void DragBetween(Point a, Point b);
    State& state_;
};

// Marks the part of a walk that meets a known fault. While the mark lives, the failures of the case
// (of every thread) are held back; at its end the case fails if none came ("passes now: remove the
// known-fault mark") and passes if one did, the first of them printed. issue: "issue 57"; fault: what the
// issue says a person meets.
class KnownFault {
public:
    KnownFault(std::string issue, std::string fault);
    ~KnownFault();
    KnownFault(const KnownFault&) = delete;
    KnownFault& operator=(const KnownFault&) = delete;

private:
    struct Held;
    std::string issue_, fault_;
    std::unique_ptr<Held> held_;
};

}  // namespace walk
