// The main window on a device host of its own, with devices plugged before it starts: what the layout
// tests look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "devices/device_option.h"
#include "emulator/camera/camera_host.h"
#include "emulator/device_host.h"
#include "emulator/drivers/driver_service.h"
#include "emulator/drivers/filter_drivers.h"
#include "emulator/drivers/input_recorder.h"
#include "emulator/host_server.h"
#include "emulator/products.h"
#include "pages/host_device_settings.h"
#include "platform/camera/host_backend.h"
#include "platform/hid/host/host_backend.h"

namespace layouttest {

using apptest::PumpUntil;

// Whichever case makes the application, it is made on a screen as large as the window at 144 DPI, so that
// windows centred on it or over the main window are not held in by the offscreen platform's 800 x 800. Set
// before the first case: one with a window of its own that makes the application gives its screen to every
// later case of the process.
class LayoutScreen : public ::testing::Environment {
public:
    void SetUp() override {
        if (!QCoreApplication::instance()) setenv("QT_QPA_PLATFORM", "offscreen:configfile=" PYR_LAYOUT_SCREEN, 1);
    }
};
inline ::testing::Environment* const kLayoutScreen = ::testing::AddGlobalTestEnvironment(new LayoutScreen);

class MainWindowFixture {
public:
    // Every product once (a wireless mouse brings its receiver) and every webcam.
    static std::vector<std::string> EveryProduct() {
        std::vector<std::string> all;
        for (const emu::ProductSpec& p : emu::Products())
            if (p.name.find("receiver") == std::string::npos) all.push_back(p.name);
        for (const std::string& c : emu::CameraHost::Products()) all.push_back(c);
        return all;
    }

    // Starts the host with these products and the window on it; shownRows: how many list rows to await.
    void Start(const std::vector<std::string>& products, std::size_t shownRows) {
        apptest::EnsureApp();
        HostSettings().Reset();
        ASSERT_TRUE(apptest::LoadMainSkin());
        server = std::make_unique<emu::HostServer>(devices, home.Path() + "/runtime/host.sock");
        emu::AttachDriverServices(devices, *server, drivers, recorder);
        emu::AttachCameraService(*server, cameras);
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        setenv("PYR_DEVICE_HOST", server->SocketPath().c_str(), 1);
        hid = hid::MakeHostBackend(server->SocketPath());
        hid::SetBackendForTesting(hid.get());
        cam = camera::MakeHostBackend(server->SocketPath());
        camera::SetBackendForTesting(cam.get());
        const auto cameraProducts = emu::CameraHost::Products();
        for (const std::string& p : products) {
            if (std::find(cameraProducts.begin(), cameraProducts.end(), p) != cameraProducts.end()) cameras.Plug(p);
            else ids[p] = devices.Plug(p).at(0);
        }
        wnd = new CMainWnd();
        ASSERT_NE(wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0,
                              CMainWnd::kWidth, CMainWnd::kHeight),
                  nullptr);
        // The rows come up as their devices open; a test's own fit is not undone by the start's.
        PumpUntil([&] { return ShownRows().size() >= shownRows; }, apptest::kStartWaitMs);
        ASSERT_TRUE(apptest::AwaitWindowStart(wnd));
    }
    void Stop() {
        apptest::CloseMainWindow(wnd);
        camera::SetBackendForTesting(nullptr);
        if (server) server->Stop();
    }

    // Fits the window as on a monitor whose size gives this DPI (1366 x 768, 1920 x 1080, 2560 x 1440);
    // the window's own later fits keep to that monitor.
    void FitAt(int dpi) {
        wnd->monitorForTesting = dpi <= 72 ? SIZE{1366, 768} : dpi <= 96 ? SIZE{1920, 1080} : SIZE{2560, 1440};
        wnd->FitWindowToMonitor();
        ASSERT_EQ(wnd->WindowDpi(), dpi);
    }

    CPaintManagerUI& Pm() { return *wnd->GetPaintManager(); }
    CControlUI* Find(const char* name) { return Pm().FindControl(name); }
    CContainerUI* List() { return static_cast<CContainerUI*>(Find("device_select_layout")); }
    CDeviceOptionUI* Row(int i) { return static_cast<CDeviceOptionUI*>(List()->GetItemAt(i)); }
    std::vector<int> ShownRows() {
        std::vector<int> rows;
        if (CContainerUI* list = List())
            for (int i = 0; i < list->GetCount(); ++i)
                if (Row(i)->IsShown()) rows.push_back(i);
        return rows;
    }
    std::string RowName(int row) {
        CControlUI* name = Pm().FindSubControlByName(Row(row), "device_select_name");
        return name ? name->GetText().GetData() : "row " + std::to_string(row);
    }
    // Lets the window's timers and queued work run a little, then lays it out.
    void Settle(int ms = 100) {
        PumpUntil([] { return false; }, ms);
        Pm().Render();
    }
    // Mouse input as the window gets it, at the middle of a control (client coordinates). A person points at
    // what the window shows: a control just made visible is pointed at once the window has placed it (before
    // that its place is empty, and a click there met nothing).
    void MouseTo(CControlUI* c) {
        const auto placed = [c] {
            const RECT r = c->GetPos();
            return r.right > r.left && r.bottom > r.top;
        };
        if (!PumpUntil(placed, apptest::kStartWaitMs)) ADD_FAILURE() << c->GetName().GetData() << " is never placed";
        const RECT r = c->GetPos();
        ::SendMessage(wnd->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    }
    void Click(CControlUI* c) {
        MouseTo(c);
        const RECT r = c->GetPos();
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ::SendMessage(wnd->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::SendMessage(wnd->GetHWND(), WM_LBUTTONUP, 0, at);
    }
    void Wheel(CControlUI* c, int notches) {
        MouseTo(c);
        for (int i = 0; i < std::abs(notches); ++i)
            ::SendMessage(wnd->GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, notches < 0 ? -120 : 120), 0);
    }

    apptest::TempHome home;
    emu::DeviceHost devices;
    emulator::FilterDrivers drivers;
    emulator::InputRecorder recorder;
    emu::CameraHost cameras;
    std::unique_ptr<emu::HostServer> server;
    std::unique_ptr<hid::Backend> hid;
    std::unique_ptr<camera::Backend> cam;
    std::map<std::string, int> ids;
    CMainWnd* wnd = nullptr;
};

}  // namespace layouttest
