// Dravik's owned windows under a window manager (openbox on a private X server), on an in-process device
// host with the default set and cloudhost on loopback: each window names the main window (or the window
// that opened it) as its owner, opens above it, a click on the owner of a modal window brings the modal
// window back, and the manager's close (or another program's destruction of the window) ends its run as
// its close button does.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "app/program_values.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "cloudhost/cloudhost_process.h"
#include "device_io/json_file.h"
#include "emulator/drivers/driver_host.h"
#include "platform/duilib/tests/wm_display.h"
#include "platform/hid/host/host_backend.h"

namespace {

using wmtest::PumpUntil;
using wmtest::XWindow;

XWindow XidOf(HWND h) {
    CWindowWnd* w = CWindowWnd::FromHandle(h);
    QWidget* widget = w ? w->GetWidget() : nullptr;
    return widget ? static_cast<XWindow>(widget->window()->internalWinId()) : 0;
}

QRect FrameOf(HWND h) {
    CWindowWnd* w = CWindowWnd::FromHandle(h);
    return w && w->GetWidget() ? w->GetWidget()->frameGeometry() : QRect();
}

// The window of a class shown now, or null.
HWND ShownWindowOfClass(const char* windowClass) {
    CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager(windowClass);
    HWND h = pm ? pm->GetPaintWindow() : nullptr;
    return h && IsWindow(h) && IsWindowVisible(h) ? h : nullptr;
}

// The cloud server offers the keyboard of the default set a newer firmware.
constexpr const char* kOffer =
    "{\"BRENX_2_BX5160_THK05_1\": {\"device_id\": 2, \"name\": \"Thalric K5 firmware\", \"path\": \"/files/k5.bin\", "
    "\"version\": \"0200\", \"version_name\": \"2.00\"}}";

class OwnedWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wm.Unavailable().empty()) GTEST_SKIP() << wm.Unavailable();
        apptest::EnsureApp();
        ASSERT_TRUE(apptest::LoadMainSkin());
        setenv("PYR_DEVICE_HOST", local.SocketPath().c_str(), 1);
        backend = hid::MakeHostBackend(local.SocketPath());
        hid::SetBackendForTesting(backend.get());
        SetMessageBoxHandlerForTesting([](const char*, const char*, UINT) { return IDOK; });
        data = home.Path() + "/cloud";
        mkdir(data.c_str(), 0700);
        local.Devices().PlugDefaults();
    }
    void TearDown() override {
        apptest::CloseMainWindow(wnd);
        SetMessageBoxHandlerForTesting(nullptr);
        server.reset();
        unsetenv("PYR_CLOUD_SERVER");
    }
    void Serve(const std::string& updates) {
        home.WriteFile(data + "/updates.json", updates);
        server = std::make_unique<cloudhost::CloudHostProcess>(PYR_CLOUDHOST, data);
        ASSERT_GT(server->Port(), 0);
        setenv("PYR_CLOUD_SERVER", server->Server().c_str(), 1);
    }
    void Start() {
        wnd = new CMainWnd();
        ASSERT_NE(wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 800, 572),
                  nullptr);
        ASSERT_TRUE(PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load() != 0; }, apptest::kStartWaitMs));
        // At the size of the main window's skin, beside the popups that open over it; placed there by the
        // manager, so that clicks go where the controls are.
        ASSERT_TRUE(PumpUntil([&] { return wnd->FitCount() > 0; }));
        ::SetWindowPos(wnd->GetHWND(), nullptr, 40, 40, 1450, 900, SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(PumpUntil([&] {
            QWidget* w = wnd->GetWidget();
            const QPoint at = w->mapToGlobal(QPoint(0, 0));
            CControlUI* root = wnd->GetPaintManager()->GetRoot();
            return wnd->FitCount() > 0 && wm.Managed(XidOf(wnd->GetHWND())) &&
                   wm.Geometry(XidOf(wnd->GetHWND())) == std::vector<int>{at.x(), at.y(), w->width(), w->height()} &&
                   root && root->GetPos().right == w->width();
        }, apptest::kStartWaitMs));
    }
    // Shown, named and stacked above its owner; for a modal window a click on the owner, beside it, brings
    // it back to the front. Then the manager closes it (or another program destroys it).
    struct Seen {
        HWND window = nullptr;
        HWND owner = nullptr;
        bool transient = false, above = false, raisedByClick = false;
    };
    void Examine(HWND h, bool modal, bool destroy, Seen& seen) {
        seen.window = h;
        seen.owner = ::GetParent(h);
        const XWindow self = XidOf(h), owner = XidOf(seen.owner);
        // At a first start the window may open before its owner shows.
        PumpUntil([&] { return wm.Managed(self) && wm.Managed(owner) && (!modal || wm.Active() == self); });
        seen.transient = owner != 0 && wm.TransientFor(self) == owner;
        // The manager restacks after it maps (the owner may map after the window, at a first start).
        seen.above = PumpUntil([&] { return wm.IsAbove(self, owner); });
        if (modal) {
            const QPoint at = PointBeside(FrameOf(seen.owner), FrameOf(h));
            if (!at.isNull()) {
                const int before = presses;
                QWidget* ownerWidget = CWindowWnd::FromHandle(seen.owner)->GetWidget()->window();
                // The owner takes input once it is on the screen for Qt too.
                PumpUntil([&] { return ownerWidget->windowHandle() && ownerWidget->windowHandle()->isExposed(); });
                ownerWidget->installEventFilter(&counter);
                wm.Click(at.x(), at.y());
                PumpUntil([&] { return presses > before; });
                ownerWidget->removeEventFilter(&counter);
                seen.raisedByClick = presses > before && PumpUntil([&] {
                    return wm.Active() == self && wm.IsAbove(self, owner);
                });
            }
        }
        if (destroy) wm.Destroy(self);
        else wm.CloseByWindowManager(self);
    }
    // A point of the owner that the window does not cover, or a null point.
    static QPoint PointBeside(const QRect& owner, const QRect& window) {
        const QRect inner = owner.adjusted(6, 6, -6, -6), covered = window.adjusted(-6, -6, 6, 6);
        for (int y = inner.bottom(); y > inner.top(); y -= 4)
            for (int x = inner.left(); x < inner.right(); x += 4)
                if (!covered.contains(x, y)) return QPoint(x, y);
        return QPoint();
    }
    // Opens a window with `open` (which returns at once, or once a modal run has ended), examines it once
    // it shows, and waits until it has gone and its owner takes input again.
    Seen OpenAndClose(const char* windowClass, bool modal, const std::function<void()>& open, bool destroy = false) {
        Seen seen;
        bool opened = false, examined = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (examined) return;
            if (HWND h = ShownWindowOfClass(windowClass)) {
                examined = true;
                poll.stop();
                Examine(h, modal, destroy, seen);
            }
        });
        poll.start();
        open();
        opened = true;
        const bool gone = PumpUntil([&] {
            return examined && !IsWindow(seen.window) && (!IsWindow(seen.owner) || IsWindowEnabled(seen.owner));
        }, 30000);
        poll.stop();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(examined) << windowClass << " did not show";
        EXPECT_TRUE(gone) << windowClass << " did not close";
        // A window that stayed must not hold the next case.
        if (seen.window && IsWindow(seen.window)) ::DestroyWindow(seen.window);
        return seen;
    }
    // Clicks a control of the main window through the X server.
    void ClickControl(const char* name) {
        CControlUI* c = wnd->GetPaintManager()->FindControl(name);
        ASSERT_NE(c, nullptr) << name;
        const RECT r = c->GetPos();
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ::ClientToScreen(wnd->GetHWND(), &p);
        wm.Click(p.x, p.y);
    }
    void ExpectOwnedAndAbove(const Seen& seen, HWND owner, bool modal) {
        EXPECT_EQ(seen.owner, owner);
        EXPECT_TRUE(seen.transient) << "WM_TRANSIENT_FOR does not name the owner";
        EXPECT_TRUE(seen.above) << "not stacked above its owner";
        if (modal) {
            EXPECT_TRUE(seen.raisedByClick) << "a click on the owner did not bring it back";
        }
    }

    struct PressCounter : QObject {
        int* n;
        explicit PressCounter(int* count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            // The second of two quick presses comes as a double click.
            if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) ++*n;
            return false;
        }
    };
    int presses = 0;
    PressCounter counter{&presses};

    wmtest::WmDisplay& wm = wmtest::WmDisplay::Get();
    apptest::TempHome home;
    emu::DriverHost local;
    std::unique_ptr<hid::Backend> backend;
    std::unique_ptr<cloudhost::CloudHostProcess> server;
    std::string data;
    CMainWnd* wnd = nullptr;
};

class FirstStartTest : public OwnedWindowsTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Closes, FirstStartTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "DestroyedByAnotherProgram" : "ClosedByTheWindowManager";
                         });

// At the first start the server offers an update: the settings window opens by itself, in front.
TEST_P(FirstStartTest, TheSettingsWindowOfAnOfferOpensInFrontAndItsCloseEndsItsRun) {
    Serve(kOffer);
    // It may open while the start is still awaited.
    const Seen seen = OpenAndClose("SetWnd", true, [&] { Start(); }, GetParam());
    ASSERT_NE(wnd, nullptr);
    ExpectOwnedAndAbove(seen, wnd->GetHWND(), true);
    EXPECT_EQ(wnd->SettingsWindowHandle(), nullptr);
    // The main window takes clicks again: its caption button opens the settings window anew.
    const Seen again = OpenAndClose("SetWnd", true, [&] { ClickControl("setbtn"); });
    ExpectOwnedAndAbove(again, wnd->GetHWND(), true);
}

TEST_F(OwnedWindowsTest, EveryOwnedWindowNamesItsOwnerAndOpensAboveIt) {
    Serve("{}");
    Start();
    HWND main = wnd->GetHWND();
    struct Case {
        const char* what;
        const char* windowClass;
        bool modal;
        std::function<void()> open;
    };
    CControlUI addTile;
    addTile.SetName("brenx_gm_add");
    const Case cases[] = {
        {"cloud", "CloudWnd", true, [&] { ClickControl("cloudbtn"); }},
        {"Razov Iriz", "SmartEyesWnd", true, [&] { ClickControl("smarteyesbtn"); }},
        {"settings", "SetWnd", true, [&] { ClickControl("setbtn"); }},
        {"message box", "MsgWnd", true, [&] { ShowMessageBox(main, "Title", "Text", 96, false, 1); }},
        {"device settings", "DeviceSetWnd", true, [&] {
             const std::uint8_t flags[1] = {0};
             wnd->OpenHostDeviceSetWindow(flags, 1, 1, 0, 1);
         }},
        {"calibration", "BrenxMoueseCorrectWnd", true, [&] { wnd->OpenMouseCorrectWnd(); }},
        {"game-mode editor", "GMEditWnd", true, [&] { wnd->OnGameModeAdd(&addTile); }},
        {"light synchronisation", "SynchroLightWnd", false, [&] {
             wnd->OpenLightSyncWindow(Json::Value(Json::objectValue), "", 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Seen seen = OpenAndClose(c.windowClass, c.modal, c.open);
        ExpectOwnedAndAbove(seen, main, c.modal);
    }
}

// A message box of the settings window belongs to the settings window, which the main window owns.
TEST_F(OwnedWindowsTest, AMessageBoxOverTheSettingsWindowNamesTheSettingsWindow) {
    Serve("{}");
    Start();
    HWND settings = nullptr;
    QTimer ask;
    ask.setInterval(20);
    QObject::connect(&ask, &QTimer::timeout, [&] {
        if ((settings = ShownWindowOfClass("SetWnd")) != nullptr) {
            ask.stop();
            ShowMessageBox(settings, "Title", "Text", 96, false, 0);
            // The settings window's run holds the test's until it closes too.
            wm.CloseByWindowManager(XidOf(settings));
        }
    });
    ask.start();
    const Seen seen = OpenAndClose("MsgWnd", true, [&] { ClickControl("setbtn"); });
    ASSERT_NE(settings, nullptr);
    ExpectOwnedAndAbove(seen, settings, true);
    EXPECT_TRUE(PumpUntil([&] { return !wnd->SettingsWindowHandle() && IsWindowEnabled(wnd->GetHWND()); }));
}

}  // namespace
